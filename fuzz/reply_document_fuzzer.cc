// Fuzz target: the web service's replies of one run into the shipped
// template, in process and without the network, through the run's own
// conversion (ZZS_FillDeclaration) with the replies read as
// TaxReques::Query reads them.
//
// Input: the eight reply texts of a run in the table order
// (DeclarationTableCodes: zzs102000, zzs102010, ..., zzs102050, zzs101020,
// zzs101021), separated by NUL bytes. The query reads a reply as
// NUL-terminated text, so a NUL is never part of one. A reply the input
// lacks is empty, which is not JSON: a failed fetch, as the service would
// give it. Bytes after the eighth reply are ignored.
//
// Each reply is read as the query reads it (ReadReply: an object whose
// "code" is the string "200" gives its "data"; otherwise the failure text
// goes through the conversions the run log uses). A reply that parses
// holds no more values than CountJsonValues counted in it. A fill may end
// with a failed fetch, a main table without data, a member of the wrong
// type or too many relief rows, never for want of a grid (the shipped
// template has every one); anything thrown is a finding. A run that
// reaches the end prints the document, which must parse again and hold
// only characters XML allows, and converts it to GBK.
#include <json/json.h>
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "declaration/fill_declaration.h"
#include "fuzz_support.h"
#include "report/tax_reques.h"

namespace {

std::string* g_template = nullptr;

// The values of `value`, itself included.
uint64_t CountValues(const Json::Value& value) {
  uint64_t count = 1;
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& child : value) count += CountValues(child);
  }
  return count;
}

// The replies of one run as the conversion's table source: the i-th reply
// answers the i-th table of the table order.
class ReplyTables : public CTableSource {
 public:
  explicit ReplyTables(const std::vector<std::string>& replies) {
    const std::vector<std::string> codes = DeclarationTableCodes();
    for (size_t i = 0; i < codes.size(); ++i) replies_[codes[i]] = replies[i];
  }

  bool Fetch(const char* code, const std::string&, Json::Value* data,
             std::string* cause) override {
    const std::string& reply = replies_[code];
    Json::Value parsed;
    if (ParseReplyJson(reply, &parsed)) {
      FUZZ_CHECK(CountValues(parsed) <= CountJsonValues(reply));
    }
    std::string utf8;
    if (ReadReply(reply, data, &utf8)) return true;
    refused_ = true;
    // Through the query's wide message, as the run's failure takes it.
    *cause = WideToUtf8(Utf8ToWide(utf8));
    FUZZ_CHECK(cause->find('\0') == std::string::npos);
    return false;
  }

  bool refused() const { return refused_; }

 private:
  std::map<std::string, std::string> replies_;
  bool refused_ = false;
};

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
  ReplyTables tables(replies);
  Failure failure;
  if (!ZZS_FillDeclaration(&document, L"template.xml", &tables, &failure)) {
    FUZZ_CHECK(!failure.label.empty());
    // A failed fetch is a refused reply (its cause the reply's own text,
    // which may start with anything) or a main table without data; a
    // failed conversion is never for want of the template's grid.
    const bool fetch = failure.label.find("获取失败") != std::string::npos;
    FUZZ_CHECK(!fetch || tables.refused() ||
               failure.cause.find("holds no data") != std::string::npos);
    FUZZ_CHECK(fetch || failure.cause.rfind("template ", 0) != 0);
    return false;
  }

  const std::string printed = ZZS_PrintDeclarationUtf8(&document);
  FUZZ_CHECK(fuzz::Reparses(printed));
  FUZZ_CHECK(fuzz::IsXmlCharacterText(printed));
  // The conversion ZZS_PrintDeclaration makes of the same print.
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
  Run(SplitReplies(data, size));
  return 0;
}
