"""Files of the Windows package that scripts/package-windows makes.

    package_files.py notices PREFIX GCC_COPYRIGHT MINGW_COPYRIGHT > THIRD-PARTY-NOTICES.txt
    package_files.py zip DIRECTORY ZIP
    package_files.py check-zip ZIP

notices: the licence texts of everything linked into the binaries, each
naming the binaries it is in, taken from where they are stated: the sources
of curl, jsoncpp, tinyxml2, OpenSSL and cpp-httplib (their licence file and
Debian's copyright file, kept in PREFIX/share/licenses/ by
scripts/install-deps), the GCC Runtime Library Exception from the copyright
file of Debian's MinGW-w64 g++ (libstdc++, libgcc), and from that of
mingw-w64's development files the licences of winpthreads and of the C
runtime's number conversions (gdtoa, and mingw_pformat, which uses it).

zip: writes DIRECTORY (its last component as the top folder) into ZIP, each
name that is not ASCII stored as UTF-8 with the UTF-8 flag (bit 11 of the
general-purpose flags) set, so that Windows Explorer does not read it in
the OEM code page.

check-zip: prints each entry whose name is not ASCII and lacks that flag;
exit status 1 when there is one.
"""
import os
import sys
import zipfile

UTF8_FLAG = 0x800


def paragraphs(path):
    """The paragraphs of a Debian copyright file, as lists of lines."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [p.splitlines() for p in text.split("\n\n") if p.strip()]


def field(paragraph, name):
    """The value of field NAME (with its continuation lines), or None."""
    for i, line in enumerate(paragraph):
        if line.startswith(name + ":"):
            value = [line[len(name) + 1:].strip()]
            for more in paragraph[i + 1:]:
                if not more.startswith((" ", "\t")):
                    break
                value.append(more.strip())
            return value
    return None


def licence_text(paragraphs_, name):
    """The text of licence NAME: in the stanza that names it, or in the
    stand-alone paragraph of that licence."""
    for p in paragraphs_:
        value = field(p, "License")
        if value and value[0] == name and len(value) > 1:
            return "\n".join("" if l == "." else l for l in value[1:])
    return None


def copyright_of(path, files_prefix):
    """Copyright lines and licences of the stanzas whose Files start with
    FILES_PREFIX ("*" for the whole package)."""
    paras = paragraphs(path)
    out = []
    for p in paras:
        files = field(p, "Files")
        if not files or not " ".join(files).startswith(files_prefix):
            continue
        if "/tests" in " ".join(files):
            continue  # test programs: not part of the library
        lines = ["Files: " + " ".join(files)]
        for c in field(p, "Copyright") or []:
            lines.append("Copyright: " + c)
        name = field(p, "License")[0]
        lines.append("License: " + name)
        text = licence_text(paras, name)
        if text:
            lines.append("")
            lines.append(text)
        out.append("\n".join(lines))
    return out


def gcc_exception(path):
    """The GCC Runtime Library Exception as the copyright file holds it."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = next(i for i in range(start, len(lines))
               if "requirements of the license of GCC." in lines[i])
    return "\n".join(lines[start:end + 1])


def section(title, body):
    rule = "=" * 76
    return "%s\n%s\n%s\n\n%s\n" % (rule, title, rule, body.strip("\n"))


LIBRARIES = "Quorvane.dll and QuorvaneCore.dll"
SANDBOX = "sandbox\\quorvane-sandbox.exe"
EVERY_BINARY = "Quorvane.dll, QuorvaneCore.dll, quorvane.exe and " + SANDBOX


def notices(prefix, gcc_copyright, mingw_copyright):
    licenses = os.path.join(prefix, "share", "licenses")
    parts = [
        "The binaries of this package contain the following software, linked\n"
        "in statically. Its licences require these notices.\n"
    ]
    for lib, title, licence_file, binaries in (
            ("curl", "libcurl", "COPYING", LIBRARIES),
            ("jsoncpp", "jsoncpp", "LICENSE",
             "Quorvane.dll, QuorvaneCore.dll and " + SANDBOX),
            ("tinyxml2", "TinyXML-2", "LICENSE.txt", LIBRARIES),
            ("openssl", "OpenSSL", "LICENSE.txt", SANDBOX),
            ("cpp-httplib", "cpp-httplib", "LICENSE", SANDBOX)):
        directory = os.path.join(licenses, lib)
        with open(os.path.join(directory, licence_file), encoding="utf-8") as f:
            licence = f.read()
        header = [c for stanza in copyright_of(
            os.path.join(directory, "debian-copyright"), "*")
            for c in stanza.splitlines() if c.startswith("Copyright: ")]
        parts.append(section("%s (in %s)" % (title, binaries),
                             "\n".join(header) + "\n\n" + licence))
    parts.append(section(
        "libstdc++ and libgcc (GCC), in %s: GNU General Public\nLicense "
        "version 3 with the GCC Runtime Library Exception, version 3.1"
        % EVERY_BINARY,
        gcc_exception(gcc_copyright)))
    parts.append(section(
        "winpthreads (mingw-w64), in " + EVERY_BINARY,
        "\n\n".join(copyright_of(mingw_copyright,
                                 "mingw-w64-libraries/winpthreads/"))))
    parts.append(section(
        "The number conversions of the mingw-w64 C runtime (gdtoa, and\n"
        "mingw_pformat, which uses it), in " + EVERY_BINARY,
        "\n\n".join(copyright_of(mingw_copyright, "mingw-w64-crt/gdtoa/"))))
    return "\n".join(parts)


def write_zip(directory, out):
    directory = os.path.abspath(directory)
    base = os.path.dirname(directory)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in os.walk(directory):
            dirs.sort()
            z.write(root, os.path.relpath(root, base) + "/")
            for name in sorted(files):
                path = os.path.join(root, name)
                # zipfile stores a name that is not ASCII as UTF-8 and sets
                # the UTF-8 flag for it.
                z.write(path, os.path.relpath(path, base))


def unflagged(zip_path):
    bad = []
    for info in zipfile.ZipFile(zip_path).infolist():
        if not info.filename.isascii() and not info.flag_bits & UTF8_FLAG:
            bad.append(info.filename)
    return bad


def main(argv):
    if len(argv) == 4 and argv[0] == "notices":
        sys.stdout.write(notices(*argv[1:]))
        return 0
    if len(argv) == 3 and argv[0] == "zip":
        write_zip(argv[1], argv[2])
        return 0
    if len(argv) == 2 and argv[0] == "check-zip":
        bad = unflagged(argv[1])
        for name in bad:
            print("no UTF-8 flag: " + name)
        return 1 if bad else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
