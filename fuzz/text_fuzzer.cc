// Fuzz target: the text and path helpers of text.h (SplitString, JoinPath)
// and the code-page conversions under them, the run log's form of a text
// (Utf8ToLogText) among them.
//
// Input: byte 0 sets the delimiter's length for SplitString (byte 0 % 3:
// none, one or two bytes), which the next bytes give; the rest is the text
// to split. For JoinPath everything after byte 0 is split at its first NUL
// into the two parts, read as UTF-8. The conversions take the whole input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "platform/unicode.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

void CheckSplit(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  pieces.push_back("left by the caller");
  SplitString(text, delimiter, pieces);
  FUZZ_CHECK(pieces.front() == "left by the caller");  // appended, not replaced
  pieces.erase(pieces.begin());
  if (delimiter.empty()) {
    FUZZ_CHECK(pieces.size() == 1 && pieces[0] == text);
    return;
  }
  // n delimiters give n + 1 pieces, none holding the delimiter, and the
  // pieces joined with it give the text back.
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    FUZZ_CHECK(pieces[i].find(delimiter) == std::string::npos);
    if (i > 0) joined += delimiter;
    joined += pieces[i];
  }
  FUZZ_CHECK(joined == text);
  if (delimiter.size() == 1) {
    size_t count = 0;
    for (char c : text) count += c == delimiter[0] ? 1 : 0;
    FUZZ_CHECK(pieces.size() == count + 1);
  }
}

void CheckJoin(const std::wstring& first, const std::wstring& second) {
  const std::wstring joined = JoinPath(first, second);
  if (second.empty()) {
    FUZZ_CHECK(joined == first);
    return;
  }
  // `second` comes whole at the end, each '/' of it a '\' after a verbatim
  // `first` ("\\?\..."), where '/' would be part of a name; before it,
  // `first` as it was, less a trailing separator when `second` brings one,
  // or plus a backslash when neither has one.
  std::wstring tail = second;
  if (first.compare(0, 4, L"\\\\?\\") == 0) {
    std::replace(tail.begin(), tail.end(), L'/', L'\\');
  }
  FUZZ_CHECK(joined.size() >= tail.size());
  FUZZ_CHECK(joined.compare(joined.size() - tail.size(), tail.size(), tail) ==
             0);
  const std::wstring head = joined.substr(0, joined.size() - tail.size());
  const bool first_ends = !first.empty() && IsSeparator(first.back());
  if (IsSeparator(second.front())) {
    FUZZ_CHECK(head ==
               (first_ends ? first.substr(0, first.size() - 1) : first));
  } else if (first_ends) {
    FUZZ_CHECK(head == first);
  } else {
    FUZZ_CHECK(head == first + L"\\");
  }
}

void CheckConversions(const std::string& bytes) {
  // UTF-8: decoding and encoding reach a fixed point after one round.
  const std::wstring wide = platform::Utf8ToWideText(bytes);
  const std::string utf8 = platform::WideToUtf8Text(wide);
  FUZZ_CHECK(platform::Utf8ToWideText(utf8) == wide);

  // The conversions of text.h stop at the first NUL.
  const std::string upto(bytes.c_str());
  FUZZ_CHECK(Utf8ToWide(bytes) == platform::Utf8ToWideText(upto));
  // GBK: the result of one round holds no NUL and goes through a second
  // round unchanged.
  const std::string gbk = WideToAnsi(AnsiToWide(bytes));
  FUZZ_CHECK(gbk.find('\0') == std::string::npos);
  FUZZ_CHECK(WideToAnsi(AnsiToWide(gbk)) == gbk);
  const std::string from_utf8 = Utf8ToAnsi(bytes);
  FUZZ_CHECK(from_utf8 == WideToAnsi(Utf8ToWide(bytes)));
  // The run log's form loses nothing to '?': every '?' in it was one.
  const std::string logged = Utf8ToLogText(bytes);
  FUZZ_CHECK(std::count(logged.begin(), logged.end(), '?') ==
             std::count(bytes.begin(), bytes.end(), '?'));
  AnsiToUtf8(bytes);
  WideToAnsi(wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string rest = input.substr(1);

  const size_t delimiter_length = std::min<size_t>(data[0] % 3, rest.size());
  CheckSplit(rest.substr(delimiter_length), rest.substr(0, delimiter_length));

  const size_t nul = rest.find('\0');
  const std::string first = rest.substr(0, nul);
  const std::string second =
      nul == std::string::npos ? "" : rest.substr(nul + 1);
  CheckJoin(platform::Utf8ToWideText(first), platform::Utf8ToWideText(second));

  CheckConversions(input);
  return 0;
}
