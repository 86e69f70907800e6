// Helpers shared by the fuzz targets: the source tree's files and the checks
// every printed document must pass.
#ifndef QUORVANE_FUZZ_FUZZ_SUPPORT_H_
#define QUORVANE_FUZZ_FUZZ_SUPPORT_H_

#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/unicode.h"

// Ends the run as a finding (libFuzzer saves the input) when `condition`
// fails.
#define FUZZ_CHECK(condition)                                               \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                             \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

namespace fuzz {

// The bytes of `relative` below the source tree; aborts when it cannot be
// read, since every target needs its data to mean anything.
inline std::string SourceFile(const std::string& relative) {
  const std::string path = std::string(QUORVANE_SOURCE_DIR) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

inline const char kTemplatePath[] = "data/Lib/增值税报表一般纳税人.xml";
inline const char kSampleReturnDir[] = "tools/sandbox/returns/SAMPLE-2026-11/";

// True when `text` parses as a document again.
inline bool Reparses(const std::string& text) {
  tinyxml2::XMLDocument again;
  return again.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

// True when `text` is well-formed UTF-8 holding only characters XML 1.0
// allows (tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF).
// tinyxml2 reads control characters without complaint; other XML readers
// refuse the whole document for one.
inline bool IsXmlCharacterText(const std::string& text) {
  const std::wstring wide = platform::Utf8ToWideText(text);
  // Ill-formed UTF-8 decodes to U+FFFD, which encodes to other bytes.
  if (platform::WideToUtf8Text(wide) != text) return false;
  for (wchar_t c : wide) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) return false;
    if (u == 0xFFFE || u == 0xFFFF) return false;
  }
  return true;
}

}  // namespace fuzz

#endif  // QUORVANE_FUZZ_FUZZ_SUPPORT_H_
