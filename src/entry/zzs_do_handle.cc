#include "entry/zzs_do_handle.h"

#include <tinyxml2.h>

#include <cstdio>
#include <string>

#include "base/text.h"
#include "declaration/fill_declaration.h"
#include "platform/platform.h"
#include "report/tax_reques.h"
#include "run_log/run_log.h"

namespace {

const wchar_t kTemplateRelativePath[] = L"Lib\\增值税报表一般纳税人.xml";

// The web service as the conversion's table source: each table is
// announced in the run log by its marker, then fetched by the run's query;
// the call's control hears how far the conversion has come and may end it.
class WebTables : public CTableSource {
 public:
  WebTables(TaxReques* request, CCallControl* control)
      : request_(request), control_(control) {}

  bool Fetch(const char* code, const std::string& label, Json::Value* data,
             std::string* cause) override {
    control_->Enter(label);
    // Nothing is queried once the call is to end; the caller gives the
    // control's reason instead of this one.
    if (control_->Ended()) {
      *cause = "not queried";
      return false;
    }
    WriteAppLog(Marker(Utf8ToAnsi(label)));
    if (!request_->Query(code)) {
      *cause = WideToUtf8(request_->message);
      return false;
    }
    // Handed over, not copied: the query keeps nothing of it.
    data->swap(request_->data);
    return true;
  }

  bool Progress(size_t done, size_t total, const std::string& label,
                const std::string& next, Failure* failure) override {
    if (control_->Report(done, total, label, next)) return true;
    *failure = control_->EndFailure();
    return false;
  }

 private:
  TaxReques* request_;
  CCallControl* control_;
};

}  // namespace

bool ZZS_DoHandle(const char* sbbId, std::string& result, const char* token,
                  const RunContext& run, Failure* failure) {
  WriteAppLog(Marker("ZZS_DoHandle"));
  const Settings& settings = run.settings;
  run.control->Enter("读取模板");

  tinyxml2::XMLDocument document;
  const std::wstring path = JoinPath(run.home, kTemplateRelativePath);
  platform::Platform* os = platform::Current();
  if (!os->GetAttributes(path, nullptr)) {
    return Fail("备份配置文件丢失", TemplateCause(path, "no such file"),
                failure);
  }
  // Opened by the seam with the wide path (no narrow path is read in the
  // ANSI code page); a directory or FIFO there is refused without waiting.
  std::string reason;
  std::FILE* file =
      os->OpenFile(path, platform::FileMode::kReadRegular, &reason);
  if (file == nullptr) {
    return Fail("备份配置文件异常", TemplateCause(path, reason), failure);
  }
  const tinyxml2::XMLError loaded = document.LoadFile(file);
  std::fclose(file);
  if (loaded != tinyxml2::XML_SUCCESS) {
    // tinyxml2's text names the error and its line.
    return Fail("备份配置文件异常", TemplateCause(path, document.ErrorStr()),
                failure);
  }

  TaxReques request(settings, run.control->Watches() ? run.control : nullptr,
                    run.proxy);
  request.token = token;
  request.sbbId = sbbId;
  if (settings.parallel && !run.control->Ended()) {
    // All eight at once; the fill still reads their replies in the table
    // order, and those after a failure are dropped with the request.
    request.StartAll(DeclarationTableCodes());
  }
  WebTables tables(&request, run.control);
  if (!ZZS_FillDeclaration(&document, path, &tables, failure)) {
    // A transfer the control cut short failed for its reason, not libcurl's.
    if (run.control->Ended()) *failure = run.control->EndFailure();
    return false;
  }

  // The tables' JSON is gone; what it took must not stay resident beside
  // the printer's buffer (for a large return, hundreds of megabytes).
  os->ReleaseFreeMemory();
  result = run.utf8 ? ZZS_PrintDeclarationUtf8(&document)
                    : ZZS_PrintDeclaration(&document);
  return true;
}
