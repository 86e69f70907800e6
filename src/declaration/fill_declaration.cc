#include "declaration/fill_declaration.h"

#include <json/json.h>

#include <string>
#include <utility>

#include "base/text.h"
#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

using TableConverter = bool (*)(tinyxml2::XMLElement*, const Json::Value&);

// What a step does with its table once fetched.
enum class StepKind {
  kConvert,        // write it with the step's converter
  kHoldReduction,  // keep it for the relief step
  kConvertRelief,  // write it with the held reduction table
};

// One step of the conversion: the table's label, its report table code,
// what is done with it, whether it must hold data, and the failure labels.
struct TableStep {
  const char* label;
  const char* code;
  StepKind kind;
  TableConverter convert;
  bool needs_data;  // no data (null) fails the fetch
  const char* fetch_failure;
  const char* convert_failure;
};

// Only the main table must have data: without it the document holds
// zeros where the return's figures belong. The other tables may be nil.
constexpr TableStep kTableSequence[] = {
    {"主表", "zzs102000", StepKind::kConvert, ZZS_FillMainTable, true,
     "主表获取失败", "主表转化失败"},
    {"附表一", "zzs102010", StepKind::kConvert, ZZS_FillSchedule1, false,
     "附表一获取失败", "附表一转化失败"},
    {"附表二", "zzs102020", StepKind::kConvert, ZZS_FillSchedule2, false,
     "附表二获取失败", "附表二转化失败"},
    {"附表三", "zzs102030", StepKind::kConvert, ZZS_FillSchedule3, false,
     "附表三获取失败", "附表三转化失败"},
    {"附表四", "zzs102040", StepKind::kConvert, ZZS_FillSchedule4, false,
     "附表四获取失败", "附表四转化失败"},
    {"附表五（附加税）", "zzs102050", StepKind::kConvert, ZZS_FillSchedule5,
     false, "附表五（附加税）获取失败", "附表五（附加税）转化失败"},
    {"减税", "zzs101020", StepKind::kHoldReduction, nullptr, false,
     "减税获取失败", nullptr},
    {"免税", "zzs101021", StepKind::kConvertRelief, nullptr, false,
     "免税获取失败", "减税、免税转化失败"},
};

}  // namespace

bool CTableSource::Progress(size_t, size_t, const std::string&,
                            const std::string&, Failure*) {
  return true;
}

std::vector<std::string> DeclarationTableCodes() {
  std::vector<std::string> codes;
  for (const TableStep& step : kTableSequence) codes.emplace_back(step.code);
  return codes;
}

bool ZZS_FillDeclaration(tinyxml2::XMLDocument* document,
                         const std::wstring& template_path,
                         CTableSource* source, Failure* failure,
                         size_t max_relief_rows) {
  tinyxml2::XMLElement* root = document->FirstChildElement();
  tinyxml2::XMLElement* declaration =
      root != nullptr ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;
  Json::Value reduction;
  constexpr size_t kTotal = sizeof kTableSequence / sizeof kTableSequence[0];
  if (!source->Progress(0, kTotal, kTableSequence[0].label,
                        kTableSequence[0].label, failure)) {
    return false;
  }
  for (size_t done = 0; done < kTotal; ++done) {
    const TableStep& step = kTableSequence[done];
    // A table lives for its step only: its JSON does not wait for the next
    // fetch to go.
    Json::Value data;
    std::string cause;
    if (!source->Fetch(step.code, step.label, &data, &cause)) {
      return Fail(step.fetch_failure, std::move(cause), failure);
    }
    if (step.needs_data && data.isNull()) {
      return Fail(step.fetch_failure,
                  "the reply of code \"200\" holds no data (missing or null)",
                  failure);
    }
    // An empty array or object is a nil table, whichever of the two the
    // table's converter reads: converted as no data.
    if (data.empty()) data = Json::Value();
    bool converted = true;
    try {
      switch (step.kind) {
        case StepKind::kConvert:
          converted = step.convert(declaration, data);
          break;
        case StepKind::kHoldReduction:
          reduction.swap(data);
          break;
        case StepKind::kConvertRelief: {
          // Counted before a row is made: the DOM of the rows is what a
          // large return costs most.
          const size_t rows = ZZS_ReliefDetailRows(reduction, data);
          if (rows > max_relief_rows) {
            return Fail(step.convert_failure,
                        "the relief tables hold " + std::to_string(rows) +
                            " rows, more than the " +
                            std::to_string(max_relief_rows) +
                            " a document takes",
                        failure);
          }
          converted =
              ZZS_FillReliefDetail(declaration, reduction, data, document);
          reduction = Json::Value();
          break;
        }
      }
    } catch (const Json::Exception& e) {
      // A member of the wrong type: the table whose conversion met it.
      return Fail(step.convert_failure, e.what(), failure);
    } catch (const AmountError& e) {
      return Fail(step.convert_failure, e.what(), failure);
    }
    if (!converted) {
      return Fail(
          step.convert_failure,
          TemplateCause(template_path,
                        declaration == nullptr
                            ? "no element zzsybsbSbbdxxVO below its root"
                            : "the table's elements are missing"),
          failure);
    }
    if (!source->Progress(
            done + 1, kTotal, step.label,
            done + 1 < kTotal ? kTableSequence[done + 1].label : "", failure)) {
      return false;
    }
  }
  return true;
}

std::string TemplateCause(const std::wstring& template_path,
                          const std::string& what) {
  return "template " + PathUtf8(template_path) + ": " + what;
}

namespace {

// Prints `document` into `printer` as the library hands it on, then empties
// it: the printed text is all that is needed from there on, and the DOM
// (many times the text's size for a large return) goes before any copy of
// the text is made.
void PrintAndClear(tinyxml2::XMLDocument* document,
                   tinyxml2::XMLPrinter* printer) {
  // A template saved with a byte-order mark must not lead the document with
  // it: the GBK text would begin with a stray '?'.
  document->SetBOM(false);
  document->Print(printer);
  document->Clear();
}

}  // namespace

std::string ZZS_PrintDeclaration(tinyxml2::XMLDocument* document) {
  tinyxml2::XMLPrinter printer(nullptr, false, 0);
  PrintAndClear(document, &printer);
  // Converted where the printer holds it.
  return Utf8ToAnsi(printer.CStr(),
                    static_cast<size_t>(printer.CStrSize() - 1));
}

std::string ZZS_PrintDeclarationUtf8(tinyxml2::XMLDocument* document) {
  tinyxml2::XMLPrinter printer(nullptr, false, 0);
  PrintAndClear(document, &printer);
  return std::string(printer.CStr(),
                     static_cast<size_t>(printer.CStrSize() - 1));
}
