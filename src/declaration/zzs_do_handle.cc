#include "declaration/zzs_do_handle.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "declaration/converters.h"
#include "platform/platform.h"
#include "report/tax_reques.h"
#include "run_log.h"
#include "settings.h"
#include "text.h"

namespace {

using TableConverter = bool (*)(tinyxml2::XMLElement*, const Json::Value&);

// What a step does with its table once fetched.
enum class StepKind {
  kConvert,        // write it with the step's converter
  kHoldReduction,  // keep it for the relief step
  kConvertRelief,  // write it with the held reduction table
};

// One step of the run: the table's marker, its report table code, what is
// done with it and the failure labels. Labels are UTF-8 here and go to the
// log as GBK.
struct TableStep {
  const char* label;
  const char* code;
  StepKind kind;
  TableConverter convert;
  const char* fetch_failure;
  const char* convert_failure;
};

constexpr TableStep kTableSequence[] = {
    {"主表", "zzs102000", StepKind::kConvert, ZZS_FillMainTable, "主表获取失败",
     "主表转化失败"},
    {"附表一", "zzs102010", StepKind::kConvert, ZZS_FillSchedule1,
     "附表一获取失败", "附表一转化失败"},
    {"附表二", "zzs102020", StepKind::kConvert, ZZS_FillSchedule2,
     "附表二获取失败", "附表二转化失败"},
    {"附表三", "zzs102030", StepKind::kConvert, ZZS_FillSchedule3,
     "附表三获取失败", "附表三转化失败"},
    {"附表四", "zzs102040", StepKind::kConvert, ZZS_FillSchedule4,
     "附表四获取失败", "附表四转化失败"},
    {"附表五（附加税）", "zzs102050", StepKind::kConvert, ZZS_FillSchedule5,
     "附表五（附加税）获取失败", "附表五（附加税）转化失败"},
    {"减税", "zzs101020", StepKind::kHoldReduction, nullptr, "减税获取失败",
     nullptr},
    {"免税", "zzs101021", StepKind::kConvertRelief, nullptr, "免税获取失败",
     "减税、免税转化失败"},
};

const wchar_t kTemplateRelativePath[] = L"Lib\\增值税报表一般纳税人.xml";

std::string GbkMarker(const char* utf8_label) {
  return Marker(Utf8ToAnsi(utf8_label));
}

// Logs the failure text of `utf8_label`: its marker, CR LF and `cause`. The
// cause may hold the web service's text and names from files: its control
// characters are escaped, so that it cannot add lines of its own to the run
// log or reach a terminal as commands.
bool Fail(const char* utf8_label, const std::string& cause) {
  LogRunFailure(
      (GbkMarker(utf8_label) + "\r\n" + EscapeControls(cause)).c_str());
  return false;
}

// "template <path>: <what>", the path as people read it.
std::string TemplateCause(const std::wstring& path, const std::string& what) {
  return "template " + PathForLog(path) + ": " + what;
}

}  // namespace

bool ZZS_DoHandle(const char* sbbId, std::string& result, const char* token) {
  WriteAppLog(Marker("ZZS_DoHandle"));
  // One reading of the settings serves the whole run.
  const Settings settings = CurrentSettings();

  tinyxml2::XMLDocument document;
  const std::wstring path = JoinPath(GetExeDir(), kTemplateRelativePath);
  platform::Platform* os = platform::Current();
  if (!os->GetAttributes(path, nullptr)) {
    return Fail("备份配置文件丢失", TemplateCause(path, "no such file"));
  }
  // Opened by the seam with the wide path (no narrow path is read in the
  // ANSI code page); a directory or FIFO there is refused without waiting.
  std::string reason;
  std::FILE* file =
      os->OpenFile(path, platform::FileMode::kReadRegular, &reason);
  if (file == nullptr) {
    return Fail("备份配置文件异常", TemplateCause(path, reason));
  }
  const tinyxml2::XMLError loaded = document.LoadFile(file);
  std::fclose(file);
  if (loaded != tinyxml2::XML_SUCCESS) {
    // tinyxml2's text names the error and its line.
    return Fail("备份配置文件异常", TemplateCause(path, document.ErrorStr()));
  }
  tinyxml2::XMLElement* root = document.FirstChildElement();
  tinyxml2::XMLElement* declaration =
      root != nullptr ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;

  TaxReques request(settings);
  request.token = token;
  request.sbbId = sbbId;

  if (settings.parallel) {
    // All eight at once; their replies are still read in the table order
    // below, and those after a failure are dropped with the request.
    std::vector<std::string> codes;
    for (const TableStep& step : kTableSequence) codes.emplace_back(step.code);
    request.StartAll(codes);
  }

  Json::Value reduction;
  for (const TableStep& step : kTableSequence) {
    WriteAppLog(GbkMarker(step.label));
    if (!request.Query(step.code)) {
      return Fail(step.fetch_failure, WideToAnsi(request.message));
    }
    bool converted = true;
    switch (step.kind) {
      case StepKind::kConvert:
        converted = step.convert(declaration, request.data);
        break;
      case StepKind::kHoldReduction:
        // The next query replaces the request's data; keep this table.
        reduction = std::move(request.data);
        request.data = Json::Value();
        break;
      case StepKind::kConvertRelief:
        converted = ZZS_FillReliefDetail(declaration, reduction, request.data,
                                         &document);
        reduction = Json::Value();
        break;
    }
    // The table is in the document now; its JSON need not wait for the
    // next query to go.
    if (step.kind != StepKind::kHoldReduction) request.data = Json::Value();
    if (!converted) {
      return Fail(
          step.convert_failure,
          TemplateCause(path, declaration == nullptr
                                  ? "no element zzsybsbSbbdxxVO "
                                    "below its root"
                                  : "the table's elements are missing"));
    }
  }

  // The tables' JSON is gone; what it took must not stay resident beside
  // the printer's buffer (for a large return, hundreds of megabytes).
  os->ReleaseFreeMemory();

  // A template saved with a byte-order mark must not lead the document with
  // it: the GBK text would begin with a stray '?'.
  document.SetBOM(false);
  tinyxml2::XMLPrinter printer(nullptr, false, 0);
  document.Print(&printer);
  // The printed text is all that is needed from here on: the DOM (many
  // times the text's size for a large return) goes before the GBK copy is
  // made, and the text is converted where the printer holds it.
  document.Clear();
  result =
      Utf8ToAnsi(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
  return true;
}
