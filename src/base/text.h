// Small text and path helpers shared by the whole library.
// Narrow text is GBK ("ANSI") unless a name says UTF-8.
#ifndef QUORVANE_BASE_TEXT_H_
#define QUORVANE_BASE_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

// Directory of the host process's executable (not of this library), ending
// in its separator: a host C:\Host\app.exe gives C:\Host\, a host
// /opt/host/app gives /opt/host/. In the platform's lossless path form:
// join it with JoinPath and hand it to the platform, never through GBK.
std::wstring GetExeDir();

// Joins two path parts with exactly one separator ('/' or '\') between them.
// A separator that begins `second` is kept; otherwise '\' is added.
//   C:\Host\ + test.ini -> C:\Host\test.ini    C:\Host\ + /Log/ -> C:\Host/Log/
//   ./log/ + *.*        -> ./log/*.*           C:\Host + name   -> C:\Host\name
// An empty `second` returns `first` unchanged. A `first` in Windows'
// verbatim form ("\\?\C:\Host\", as a host started through such a path
// has it) takes '\' alone: there '/' would be part of a name, so each '/'
// of `second` becomes '\'.
//   \\?\C:\Host\ + /Log/ -> \\?\C:\Host\Log\ (not ...\Host/Log/)
std::wstring JoinPath(const std::wstring& first, const std::wstring& second);

// `path` (the lossless form above) as people read it, in UTF-8: the
// system's name for it (on POSIX its very bytes, which need not be
// well-formed UTF-8). For texts only, never to be opened.
//   C:\Host\ + Lib\a.xml shows as C:\Host\Lib\a.xml; /opt/h/ + Lib\a.xml
//   as /opt/h/Lib/a.xml
std::string PathUtf8(const std::wstring& path);
// The same as the run log shows it, Utf8ToLogText of it: a character GBK
// lacks, or a byte of a name that is not UTF-8, as an escape that keeps it.
//   /opt/j\u00f6rg/test.ini, /opt/\xd6\xd0/test.ini
std::string PathForLog(const std::wstring& path);

// `text` (UTF-8) in GBK as a run-log line shows it, nothing of it lost to
// a '?': each character GBK lacks as "\u" and four lower-case hex digits
// ("\U" and eight above U+FFFF), each byte of an ill-formed sequence as
// "\x" and two. The rest, controls included, as Utf8ToAnsi gives it.
//   "j\xC3\xB6rg \xF0\x9F\x98\x80 \xFF 中" -> "j\u00f6rg \U0001f600 \xff " +
//   GBK 中
// Throws platform::ConversionError when the system refuses.
std::string Utf8ToLogText(const std::string& text);

// Conversions; each reads its input up to the first NUL. A character GBK
// lacks becomes '?'; invalid UTF-8 is decoded as U+FFFD (so it becomes '?'
// in GBK). Throws platform::ConversionError when the system refuses.
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
// The same for `size` bytes at `text` (a printer's buffer, say), without a
// copy of them. A large text is converted piece by piece, so that the wide
// text in between never holds more than a piece.
std::string Utf8ToAnsi(const char* text, size_t size);
std::string AnsiToUtf8(const std::string& text);
// The same for `size` bytes at `text`, piece by piece as Utf8ToAnsi.
std::string AnsiToUtf8(const char* text, size_t size);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Appends to `pieces` the parts of `text` between occurrences of
// `delimiter`: n delimiters always give n + 1 pieces.
//   "a-b" -> a, b    "a--b" -> a, "", b    "" -> ""    "-a" -> "", a
void SplitString(const std::string& text, const std::string& delimiter,
                 std::vector<std::string>& pieces);

// `text` as a log line shows it: each C0 control character and DEL as an
// escape ("\r", "\n", "\t", the others "\x1b" style, two lower-case hex
// digits), so that it cannot begin a line of its own; every other byte is
// kept. Safe for GBK: the bytes of a two-byte character are all 0x40 or
// above and never 0x7F.
std::string EscapeControls(const std::string& text);

// Appends the `size` bytes at `bytes` to *out as two lower-case hex digits
// each.   {0x1b, 0xff} -> "1bff"
void AppendHex(const void* bytes, size_t size, std::string* out);

#endif  // QUORVANE_BASE_TEXT_H_
