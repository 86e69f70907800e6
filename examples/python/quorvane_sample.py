"""quorvane_sample.py: a Python caller of the Quorvane library (ctypes).

    python quorvane_sample.py [--utf8] [--reason] [--library PATH]
        [--home DIR] [--log-dir DIR] [--deadline MS] [--progress]
        [--cancel-at N] TOKEN SBBID [BBTYPE]

Calls QuorvaneJsonToXmlEx once and writes what the library handed back to
standard output: the declaration document (exit status 0) or the failure
message (exit status 1), in GBK, or in UTF-8 with --utf8; with --reason a
failure message is followed by a line feed and the reason. Exit status 2: a
usage error.

A document is then checked with QuorvaneCheckDocument: each relation of the
form that it breaks goes to standard error as a line, in the document's
encoding. For the sample web service's return BROKEN-2026-11 (with --utf8):

主表 第34栏 本期应补(退)税额 一般项目本月数：24-28-29 = 31123.83，表中为 31223.83
主表 第14栏 进项税额转出 一般项目本月数+即征即退项目本月数：附表二第13栏税额 = 980.00，表中为 960.00

The executable of a Python program is the interpreter (python.exe, or the
base interpreter of a venv), so the sample names its home itself: test.ini
and Lib\\ lie in the directory of this script, or in --home DIR. The run log
goes to Log\\Quorvane\\ there, or to --log-dir DIR. --deadline bounds the
call in milliseconds. --progress writes each progress call to standard error
("progress 3/8 <label>"), and --cancel-at N sets the cancel flag once N
tables are done, as a Cancel button would. The library is loaded from PATH,
by default Quorvane.dll (libQuorvane.so) beside this script. On Windows it
needs a 32-bit Python.
"""
import ctypes
import os
import sys

QUORVANE_UTF8 = 1
QUORVANE_REASON = 2

# __stdcall on 32-bit Windows, as the library's C entry is.
CALLBACK = ctypes.WINFUNCTYPE if os.name == "nt" else ctypes.CFUNCTYPE
QuorvaneProgress = CALLBACK(ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                            ctypes.c_int, ctypes.c_char_p)


class QuorvaneOptions(ctypes.Structure):
    """struct QuorvaneOptions of include/quorvane.h, member for member."""
    _fields_ = [("size", ctypes.c_uint),
                ("flags", ctypes.c_uint),
                ("home", ctypes.c_char_p),
                ("logDir", ctypes.c_char_p),
                ("deadlineMs", ctypes.c_uint),
                ("progress", QuorvaneProgress),
                ("context", ctypes.c_void_p)]


def load(path):
    # WinDLL: __stdcall, as the library's C entry is on 32-bit Windows.
    lib = ctypes.WinDLL(path) if os.name == "nt" else ctypes.CDLL(path)
    lib.QuorvaneJsonToXmlEx.argtypes = [
        ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
        ctypes.POINTER(QuorvaneOptions),
        ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
    lib.QuorvaneJsonToXmlEx.restype = ctypes.c_int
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


def json_to_xml(lib, token, sbb_id, bbtype="10", flags=0, home=None,
                log_dir=None, deadline_ms=0, progress=None):
    """Returns (ok, bytes): True with the document, False with the message.
    `progress(done, total, label)` is called on this thread; a true result
    cancels the call. It must not raise: ctypes would print the error and
    answer 0."""
    encoding = "utf-8" if flags & QUORVANE_UTF8 else "gbk"

    def on_progress(context, done, total, label):
        return 1 if progress(done, total, label.decode(encoding)) else 0

    options = QuorvaneOptions()
    options.size = ctypes.sizeof(QuorvaneOptions)
    options.flags = flags
    options.home = home.encode(encoding) if home else None
    options.logDir = log_dir.encode(encoding) if log_dir else None
    options.deadlineMs = deadline_ms
    # Kept alive for the call: the library calls it until it returns.
    callback = QuorvaneProgress(on_progress) if progress else QuorvaneProgress()
    options.progress = callback
    buffer = ctypes.c_void_p()
    length = ctypes.c_size_t()
    ok = lib.QuorvaneJsonToXmlEx(token.encode(encoding),
                                 sbb_id.encode(encoding),
                                 bbtype.encode(encoding), ctypes.byref(options),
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


class Progress:
    """The host's side of the progress: shows it, and holds the cancel flag
    that a Cancel button would set."""

    def __init__(self, show, cancel_at):
        self.show = show
        self.cancel_at = cancel_at
        self.cancel = False

    def __call__(self, done, total, label):
        if self.show:
            sys.stderr.write("progress %d/%d %s\n" % (done, total, label))
            sys.stderr.flush()
        if done == self.cancel_at:
            self.cancel = True
        return self.cancel


def main(argv):
    flags = 0
    here = os.path.dirname(os.path.abspath(__file__))
    name = "Quorvane.dll" if os.name == "nt" else "libQuorvane.so"
    library = os.path.join(here, name)
    home = here
    log_dir = None
    deadline_ms = 0
    show = False
    cancel_at = None
    args = []
    valued = ("--library", "--home", "--log-dir", "--deadline", "--cancel-at")
    i = 0
    while i < len(argv):
        if argv[i] == "--utf8":
            flags |= QUORVANE_UTF8
        elif argv[i] == "--reason":
            flags |= QUORVANE_REASON
        elif argv[i] == "--progress":
            show = True
        elif argv[i] in valued and i + 1 < len(argv):
            option, value = argv[i], argv[i + 1]
            i += 1
            if option == "--library":
                library = value
            elif option == "--home":
                home = value
            elif option == "--log-dir":
                log_dir = value
            elif option == "--deadline":
                deadline_ms = int(value)
            else:
                cancel_at = int(value)
        else:
            args.append(argv[i])
        i += 1
    if len(args) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    lib = load(library)
    ok, answer = json_to_xml(lib, *args, flags=flags, home=home,
                             log_dir=log_dir, deadline_ms=deadline_ms,
                             progress=Progress(show, cancel_at))
    sys.stdout.buffer.write(answer)
    sys.stdout.buffer.flush()
    if ok:
        _, lines = check_document(lib, answer, flags)
        sys.stderr.buffer.write(lines)
        sys.stderr.buffer.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
