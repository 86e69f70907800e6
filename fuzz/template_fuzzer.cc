// Fuzz target: the template loader. The input is a template file; the
// sample return's eight tables are written into it by the run's own
// conversion (ZZS_FillDeclaration), the way ZZS_DoHandle does after loading
// it.
//
// The document is loaded from memory with the same parser LoadFile uses.
// Checks: a template that the printer and the parser carry through
// unchanged in form (its printed text parses again, and holds only
// characters XML allows) must still do so once filled. Templates tinyxml2
// itself cannot carry through are the parser's business, not ours.
#include <json/json.h>
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/text.h"
#include "declaration/fill_declaration.h"
#include "fuzz_support.h"
#include "report/tax_reques.h"

namespace {

// The sample return's tables, by table code.
std::map<std::string, Json::Value>* g_tables = nullptr;

// The sample return as the conversion's table source.
class SampleTables : public CTableSource {
 public:
  bool Fetch(const char* code, const std::string&, Json::Value* data,
             std::string*) override {
    *data = g_tables->at(code);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_tables = new std::map<std::string, Json::Value>;
  for (const std::string& code : DeclarationTableCodes()) {
    const std::string text =
        fuzz::SourceFile(std::string(fuzz::kSampleReturnDir) + code + ".json");
    FUZZ_CHECK(ParseReplyJson(text, &(*g_tables)[code]));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  tinyxml2::XMLDocument document;
  if (document.Parse(text, size) != tinyxml2::XML_SUCCESS) {
    return 0;  // the driver's "template failed to load"
  }
  const std::string unfilled = ZZS_PrintDeclarationUtf8(&document);
  const bool reparses = fuzz::Reparses(unfilled);
  const bool xml_characters = fuzz::IsXmlCharacterText(unfilled);
  // The print emptied the document: the fill gets the template afresh.
  FUZZ_CHECK(document.Parse(text, size) == tinyxml2::XML_SUCCESS);

  // The sample return is all of the right types: nothing is caught, a
  // throw is a finding.
  SampleTables tables;
  Failure failure;
  if (!ZZS_FillDeclaration(&document, L"template.xml", &tables, &failure)) {
    return 0;  // a grid the template lacks
  }

  const std::string printed = ZZS_PrintDeclarationUtf8(&document);
  if (reparses) FUZZ_CHECK(fuzz::Reparses(printed));
  if (xml_characters) FUZZ_CHECK(fuzz::IsXmlCharacterText(printed));
  // The conversion ZZS_PrintDeclaration makes of the same print.
  Utf8ToAnsi(printed);
  return 0;
}
