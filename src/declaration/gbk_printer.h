// Printing a document straight into GBK text.
#ifndef QUORVANE_DECLARATION_GBK_PRINTER_H_
#define QUORVANE_DECLARATION_GBK_PRINTER_H_

#include <cstddef>
#include <string>

#include <tinyxml2.h>

#include "text.h"

// tinyxml2's printer (memory output, not compact, depth 0) whose text is
// converted from UTF-8 to GBK as it comes, so that the UTF-8 text is never
// held whole (a printer's own buffer grows to up to twice the text):
//   std::string gbk;
//   CGbkPrinter printer(&gbk);
//   document.Print(&printer);
//   printer.Finish();  // gbk == Utf8ToAnsi(what XMLPrinter would hold)
// CStr() stays empty. REQUIRES: *out outlives the printer.
class CGbkPrinter : public tinyxml2::XMLPrinter {
 public:
  explicit CGbkPrinter(std::string* out);
  // Converts what is held back; call it once the document is printed.
  void Finish();

 protected:
  void Write(const char* data, size_t size) override;
  void Putc(char ch) override;
  void Print(const char* format, ...) override;

 private:
  CUtf8ToAnsiWriter writer_;
};

#endif  // QUORVANE_DECLARATION_GBK_PRINTER_H_
