// Fuzz target: the web service's replies of one run into the shipped
// template, in process and without the network, the way ZZS_DoHandle and
// TaxReques::Query take them.
//
// Input: the eight reply texts of a run in the driver's table order
// (zzs102000, zzs102010, ..., zzs102050, zzs101020, zzs101021), separated by
// NUL bytes. The query reads a reply as NUL-terminated text, so a NUL is
// never part of one. A reply the input lacks is empty, which is not JSON: a
// failed fetch, as the service would give it. Bytes after the eighth reply
// are ignored.
//
// Each reply is read as the query reads it (ParseReplyJson, an object whose
// "code" is the string "200" gives its "data"; otherwise the failure text
// goes through the conversions the run log uses), and the data goes to the
// converters in the driver's order, the reduction table held for the relief
// step. Json::Exception and AmountError are the expected ends of a run with
// data of the wrong type; anything else thrown is a finding. A run that
// reaches the end prints the document, which must parse again and hold only
// characters XML allows, and converts it to GBK.
#include <json/json.h>
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "declaration/cells.h"
#include "declaration/converters.h"
#include "fuzz_support.h"
#include "report/tax_reques.h"
#include "text.h"

namespace {

using TableConverter = bool (*)(tinyxml2::XMLElement*, const Json::Value&);

// The converters of the driver's steps 1 to 6; steps 7 and 8 go to the
// relief converter together.
constexpr TableConverter kConverters[6] = {
    ZZS_FillMainTable, ZZS_FillSchedule1, ZZS_FillSchedule2,
    ZZS_FillSchedule3, ZZS_FillSchedule4, ZZS_FillSchedule5};

std::string* g_template = nullptr;

// The failure text of a reply, through the conversions it takes on its way
// to the run log; only its making is under test.
void MakeFailureText(const std::string& utf8) {
  const std::string gbk = WideToAnsi(Utf8ToWide(utf8));
  FUZZ_CHECK(gbk.find('\0') == std::string::npos);
}

// What TaxReques::Query does with a status-200 reply `text`: true with the
// reply's "data" in *data, false for a failed fetch.
bool ReadReplyAsQuery(const std::string& text, Json::Value* data) {
  std::string failure;
  if (ReadReply(text, data, &failure)) return true;
  MakeFailureText(failure);
  return false;
}

// The eight replies of the input (see the head of this file).
std::vector<std::string> SplitReplies(const uint8_t* bytes, size_t size) {
  std::vector<std::string> replies;
  const char* p = reinterpret_cast<const char*>(bytes);
  const char* end = p + size;
  while (replies.size() < 8) {
    const char* nul = p;
    while (nul < end && *nul != '\0') ++nul;
    replies.emplace_back(p, nul);
    p = nul < end ? nul + 1 : end;
  }
  return replies;
}

// One run; false when it ended before the document was printed.
bool Run(const std::vector<std::string>& replies) {
  tinyxml2::XMLDocument document;
  FUZZ_CHECK(document.Parse(g_template->data(), g_template->size()) ==
             tinyxml2::XML_SUCCESS);
  tinyxml2::XMLElement* root = document.FirstChildElement();
  tinyxml2::XMLElement* declaration =
      root != nullptr ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;
  FUZZ_CHECK(declaration != nullptr);

  for (size_t step = 0; step < 6; ++step) {
    Json::Value data;
    if (!ReadReplyAsQuery(replies[step], &data)) return false;
    // The shipped template has every grid: a converter never says false.
    FUZZ_CHECK(kConverters[step](declaration, data));
  }
  Json::Value reduction;
  Json::Value exemption;
  if (!ReadReplyAsQuery(replies[6], &reduction)) return false;
  if (!ReadReplyAsQuery(replies[7], &exemption)) return false;
  FUZZ_CHECK(
      ZZS_FillReliefDetail(declaration, reduction, exemption, &document));

  const std::string printed = fuzz::PrintDocument(&document);
  FUZZ_CHECK(fuzz::Reparses(printed));
  FUZZ_CHECK(fuzz::IsXmlCharacterText(printed));
  const std::string gbk = Utf8ToAnsi(printed);
  FUZZ_CHECK(gbk.compare(0, 5, "<?xml") == 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_template = new std::string(fuzz::SourceFile(fuzz::kTemplatePath));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> replies = SplitReplies(data, size);
  try {
    Run(replies);
  } catch (const Json::Exception&) {
    // A member of the wrong type: the exported function's failure result.
  } catch (const AmountError&) {
    // A non-finite amount: the same.
  }
  return 0;
}
