// Fuzz target: the template loader. The input is a template file; the
// sample return's eight tables are written into it the way ZZS_DoHandle
// does after loading it (root element, then "zzsybsbSbbdxxVO" below it, then
// the converters in the driver's order, the first false ending the run).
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
#include <string>

#include "declaration/converters.h"
#include "fuzz_support.h"
#include "report/tax_reques.h"
#include "text.h"

namespace {

using TableConverter = bool (*)(tinyxml2::XMLElement*, const Json::Value&);

constexpr TableConverter kConverters[6] = {
    ZZS_FillMainTable, ZZS_FillSchedule1, ZZS_FillSchedule2,
    ZZS_FillSchedule3, ZZS_FillSchedule4, ZZS_FillSchedule5};

// The sample return's tables, by the driver's order.
Json::Value* g_tables = nullptr;

bool Fill(tinyxml2::XMLDocument* document) {
  tinyxml2::XMLElement* root = document->FirstChildElement();
  tinyxml2::XMLElement* declaration =
      root != nullptr ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;
  for (size_t step = 0; step < 6; ++step) {
    if (!kConverters[step](declaration, g_tables[step])) return false;
  }
  return ZZS_FillReliefDetail(declaration, g_tables[6], g_tables[7], document);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_tables = new Json::Value[8];
  for (size_t i = 0; i < 8; ++i) {
    const std::string text = fuzz::SourceFile(
        std::string(fuzz::kSampleReturnDir) + fuzz::kTableCodes[i] + ".json");
    FUZZ_CHECK(ParseReplyJson(text, &g_tables[i]));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tinyxml2::XMLDocument document;
  if (document.Parse(reinterpret_cast<const char*>(data), size) !=
      tinyxml2::XML_SUCCESS) {
    return 0;  // the driver's "template failed to load"
  }
  const std::string unfilled = fuzz::PrintDocument(&document);
  const bool reparses = fuzz::Reparses(unfilled);
  const bool xml_characters = fuzz::IsXmlCharacterText(unfilled);

  // The sample return is all of the right types: nothing is caught, a
  // throw is a finding.
  if (!Fill(&document)) return 0;  // a grid the template lacks

  const std::string printed = fuzz::PrintDocument(&document);
  if (reparses) FUZZ_CHECK(fuzz::Reparses(printed));
  if (xml_characters) FUZZ_CHECK(fuzz::IsXmlCharacterText(printed));
  Utf8ToAnsi(printed);
  return 0;
}
