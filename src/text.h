// Small text and path helpers shared by the whole library.
// Narrow text is GBK ("ANSI") unless a name says UTF-8.
#ifndef QUORVANE_TEXT_H_
#define QUORVANE_TEXT_H_

#include <string>
#include <vector>

// Directory of the host process's executable (not of this library), ending
// in its separator: a host C:\Host\app.exe gives C:\Host\, a host
// /opt/host/app gives /opt/host/.
std::wstring GetExeDir();

// Joins two path parts with exactly one separator ('/' or '\') between them.
// A separator that begins `second` is kept; otherwise '\' is added.
//   C:\Host\ + test.ini -> C:\Host\test.ini    C:\Host\ + /Log/ -> C:\Host/Log/
//   ./log/ + *.*        -> ./log/*.*           C:\Host + name   -> C:\Host\name
// An empty `second` returns `first` unchanged.
std::wstring JoinPath(const std::wstring& first, const std::wstring& second);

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

// Utf8ToAnsi for a text that comes in parts: appends to *out what
// Utf8ToAnsi gives for all the parts joined, holding back at most a piece
// of UTF-8 (and its wide copy) at a time.
//   std::string gbk;
//   CUtf8ToAnsiWriter writer(&gbk);
//   writer.Append("\xE4\xB8", 2); writer.Append("\xAD", 1); writer.Finish();
//   // gbk == "\xD6\xD0" (中)
// REQUIRES: *out outlives the writer.
class CUtf8ToAnsiWriter {
 public:
  explicit CUtf8ToAnsiWriter(std::string* out) : out_(out) {}
  void Append(const char* text, size_t size);
  // Converts what is held back, a character cut short at the end included.
  void Finish();

 private:
  std::string* out_;
  std::string pending_;   // UTF-8 not converted yet
  bool ended_ = false;    // a NUL came: the rest is not converted
};
std::string AnsiToUtf8(const std::string& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Appends to `pieces` the parts of `text` between occurrences of
// `delimiter`: n delimiters always give n + 1 pieces.
//   "a-b" -> a, b    "a--b" -> a, "", b    "" -> ""    "-a" -> "", a
void SplitString(const std::string& text, const std::string& delimiter,
                 std::vector<std::string>& pieces);

#endif  // QUORVANE_TEXT_H_
