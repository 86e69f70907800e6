#!/bin/sh
# The shared library's dynamic symbol table defines the names that the
# version script exports (the global: list of src/exports/quorvane.map:
# JsonToXml and the C entry of include/quorvane.h) and nothing else; with a
# third argument, the library's SONAME is that one. readelf reads the ELF
# files of every machine, an arm64 build's too.
# Usage: check_exports.sh LIBRARY MAP [SONAME]
set -eu
lib=$1
map=$2
words() { LC_ALL=C sort -u | tr '\n' ' '; }
expected=$(sed -n '/global:/,/local:/s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' "$map" | words)
[ -n "$expected" ] || { echo "no exported name in $map"; exit 1; }
# Defined (not UND) global and weak symbols, without a version suffix.
symbols=$(readelf --dyn-syms -W "$lib" |
  awk '($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' | words)
[ "$symbols" = "$expected" ] ||
  { echo "unexpected exports of $lib: $symbols (expected $expected, from $map)"; exit 1; }
echo "$lib exports: $symbols"
if [ $# -ge 3 ]; then
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
  [ "$soname" = "$3" ] || { echo "the SONAME of $lib is \"$soname\", not \"$3\""; exit 1; }
  echo "$lib has the SONAME $soname"
fi
