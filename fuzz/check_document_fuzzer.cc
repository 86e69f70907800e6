// Fuzz target: QuorvaneCheckDocument. The input is a document, checked
// once with GBK lines and once with UTF-8 lines.
//
// Checks: the result is 1, 0 or -1; the buffer is the library's,
// NUL-terminated at its length; 1 comes with no text, -1 with one line,
// 0 with at least one, every line ending in a line feed and holding no
// other control character; the UTF-8 lines are well-formed UTF-8, and the
// GBK lines are their GBK form. A throw or a crash is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "fuzz_support.h"
#include "quorvane.h"

namespace {

struct Answer {
  int result;
  std::string text;
};

Answer Check(const uint8_t* data, size_t size, unsigned int flags) {
  char* buffer = nullptr;
  size_t length = 0;
  Answer answer;
  answer.result = QuorvaneCheckDocument(reinterpret_cast<const char*>(data),
                                        size, flags, &buffer, &length);
  FUZZ_CHECK(buffer != nullptr);
  FUZZ_CHECK(buffer[length] == '\0');
  answer.text.assign(buffer, length);
  QuorvaneFree(buffer);
  return answer;
}

// The number of lines of `text`, each ending in a line feed and holding no
// other control character; -1 when it is not so.
int Lines(const std::string& text) {
  int lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++lines;
    } else if (c < 0x20 || c == 0x7F) {
      return -1;
    }
  }
  return !text.empty() && text.back() != '\n' ? -1 : lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Answer gbk = Check(data, size, 0);
  const Answer utf8 = Check(data, size, QUORVANE_UTF8);
  FUZZ_CHECK(gbk.result == utf8.result);
  const int lines = Lines(utf8.text);
  switch (utf8.result) {
    case 1:
      FUZZ_CHECK(lines == 0);
      break;
    case 0:
      FUZZ_CHECK(lines >= 1);
      break;
    case -1:
      FUZZ_CHECK(lines == 1);
      break;
    default:
      FUZZ_CHECK(!"a result other than 1, 0 and -1");
  }
  FUZZ_CHECK(fuzz::IsXmlCharacterText(utf8.text));
  FUZZ_CHECK(Utf8ToAnsi(utf8.text) == gbk.text);
  return 0;
}
