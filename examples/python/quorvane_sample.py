"""quorvane_sample.py: a Python caller of the Quorvane library (ctypes).

    python quorvane_sample.py [--utf8] [--reason] [--library PATH] TOKEN SBBID [BBTYPE]

Calls QuorvaneJsonToXml once and writes what the library handed back to
standard output: the declaration document (exit status 0) or the failure
message (exit status 1), in GBK, or in UTF-8 with --utf8; with --reason a
failure message is followed by a line feed and the reason. Exit status 2: a
usage error.

A document is then checked with QuorvaneCheckDocument: each relation of the
form that it breaks goes to standard error as a line, in the document's
encoding. For the sample web service's return BROKEN-2026-11 (with --utf8):

主表 第34栏 本期应补(退)税额 一般项目本月数：24-28-29 = 31123.83，表中为 31223.83
主表 第14栏 进项税额转出 一般项目本月数+即征即退项目本月数：附表二第13栏税额 = 980.00，表中为 960.00

The library reads test.ini and Lib\\ beside the host program's executable,
which for a Python program is the interpreter (python.exe): put them beside
it, or use a copy of the interpreter in a directory of its own. The library
is loaded from PATH, by default Quorvane.dll (libQuorvane.so) beside the
interpreter. On Windows it needs a 32-bit Python.
"""
import ctypes
import os
import sys

QUORVANE_UTF8 = 1
QUORVANE_REASON = 2


def load(path):
    # WinDLL: __stdcall, as the library's C entry is on 32-bit Windows.
    lib = ctypes.WinDLL(path) if os.name == "nt" else ctypes.CDLL(path)
    lib.QuorvaneJsonToXml.argtypes = [
        ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint,
        ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
    lib.QuorvaneJsonToXml.restype = ctypes.c_int
    lib.QuorvaneCheckDocument.argtypes = [
        ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
        ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
    lib.QuorvaneCheckDocument.restype = ctypes.c_int
    lib.QuorvaneFree.argtypes = [ctypes.c_void_p]
    lib.QuorvaneFree.restype = None
    lib.QuorvaneVersion.argtypes = []
    lib.QuorvaneVersion.restype = ctypes.c_char_p
    return lib


def take(lib, buffer, length):
    """The bytes of a buffer of the library, which goes back to it."""
    try:
        return ctypes.string_at(buffer, length.value)
    finally:
        lib.QuorvaneFree(buffer)


def json_to_xml(lib, token, sbb_id, bbtype="10", flags=0):
    """Returns (ok, bytes): True with the document, False with the message."""
    encoding = "utf-8" if flags & QUORVANE_UTF8 else "gbk"
    buffer = ctypes.c_void_p()
    length = ctypes.c_size_t()
    ok = lib.QuorvaneJsonToXml(token.encode(encoding), sbb_id.encode(encoding),
                               bbtype.encode(encoding), flags,
                               ctypes.byref(buffer), ctypes.byref(length))
    return ok == 1, take(lib, buffer, length)


def check_document(lib, document, flags=0):
    """Returns (result, bytes): 1 when every relation holds, 0 with a line
    for each that fails, -1 with the reason the document cannot be read."""
    buffer = ctypes.c_void_p()
    length = ctypes.c_size_t()
    result = lib.QuorvaneCheckDocument(document, len(document),
                                       flags & QUORVANE_UTF8,
                                       ctypes.byref(buffer),
                                       ctypes.byref(length))
    return result, take(lib, buffer, length)


def main(argv):
    flags = 0
    name = "Quorvane.dll" if os.name == "nt" else "libQuorvane.so"
    library = os.path.join(os.path.dirname(sys.executable), name)
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--utf8":
            flags |= QUORVANE_UTF8
        elif argv[i] == "--reason":
            flags |= QUORVANE_REASON
        elif argv[i] == "--library" and i + 1 < len(argv):
            i += 1
            library = argv[i]
        else:
            args.append(argv[i])
        i += 1
    if len(args) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    lib = load(library)
    ok, answer = json_to_xml(lib, *args, flags=flags)
    sys.stdout.buffer.write(answer)
    sys.stdout.buffer.flush()
    if ok:
        _, lines = check_document(lib, answer, flags)
        sys.stderr.buffer.write(lines)
        sys.stderr.buffer.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
