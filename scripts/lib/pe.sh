# What windows-check and package-windows read of a Windows module (a DLL or
# an executable) with the MinGW-w64 binutils of $triplet. Sourced, not run:
#   triplet=i686-w64-mingw32; . scripts/lib/pe.sh

# The exports of Quorvane.dll: JsonToXml and the C entry, sorted.
c_entry_exports="JsonToXml QuorvaneCheckDocument QuorvaneFree QuorvaneJsonToXml QuorvaneJsonToXmlEx QuorvaneVersion"

# pe_exports MODULE: the names in its export table, sorted, on one line.
pe_exports() {
  "${triplet:?}-objdump" -p "$1" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# pe_imports MODULE: the DLLs it imports, one a line.
pe_imports() {
  "${triplet:?}-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}
