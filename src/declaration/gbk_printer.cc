/*
 * Streams tinyxml2's output into a UTF-8 to GBK writer: the overrides pass their bytes to writer_
 * as they come, and Finish must follow the last of them.
 */
#include "declaration/gbk_printer.h"

#include <cstdarg>
#include <cstdio>

CGbkPrinter::CGbkPrinter(std::string* out) : XMLPrinter(nullptr, false, 0), writer_(out) {}

void CGbkPrinter::Finish() { writer_.Finish(); }

void CGbkPrinter::Write(const char* data, size_t size) { writer_.Append(data, size); }

void CGbkPrinter::Putc(char ch) { writer_.Append(&ch, 1); }

void CGbkPrinter::Print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args; a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  // n leaves out the terminating null: 255 bytes fit in small, 256 do not.
  if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
    writer_.Append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&large[0], large.size(), format, again);
    writer_.Append(large.data(), static_cast<size_t>(n));
  }
  va_end(again);
}
