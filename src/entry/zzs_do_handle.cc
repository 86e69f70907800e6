#include "entry/zzs_do_handle.h"

#include <tinyxml2.h>

#include <cstdio>
#include <string>

#include "base/text.h"
#include "declaration/fill_declaration.h"
#include "platform/platform.h"
#include "report/tax_reques.h"
#include "run_log/run_log.h"
#include "settings/settings.h"

namespace {

const wchar_t kTemplateRelativePath[] = L"Lib\\增值税报表一般纳税人.xml";

// The web service as the conversion's table source: each table is
// announced in the run log by its marker, then fetched by the run's query.
class WebTables : public CTableSource {
 public:
  explicit WebTables(TaxReques* request) : request_(request) {}

  bool Fetch(const char* code, const std::string& label, Json::Value* data,
             std::string* cause) override {
    WriteAppLog(Marker(Utf8ToAnsi(label)));
    if (!request_->Query(code)) {
      *cause = WideToUtf8(request_->message);
      return false;
    }
    // Handed over, not copied: the query keeps nothing of it.
    data->swap(request_->data);
    return true;
  }

 private:
  TaxReques* request_;
};

}  // namespace

bool ZZS_DoHandle(const char* sbbId, std::string& result, const char* token,
                  Failure* failure) {
  WriteAppLog(Marker("ZZS_DoHandle"));
  // One reading of the settings serves the whole run.
  const Settings settings = CurrentSettings();

  tinyxml2::XMLDocument document;
  const std::wstring path = JoinPath(GetExeDir(), kTemplateRelativePath);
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

  TaxReques request(settings);
  request.token = token;
  request.sbbId = sbbId;
  if (settings.parallel) {
    // All eight at once; the fill still reads their replies in the table
    // order, and those after a failure are dropped with the request.
    request.StartAll(DeclarationTableCodes());
  }
  WebTables tables(&request);
  if (!ZZS_FillDeclaration(&document, path, &tables, failure)) return false;

  // The tables' JSON is gone; what it took must not stay resident beside
  // the printer's buffer (for a large return, hundreds of megabytes).
  os->ReleaseFreeMemory();
  result = ZZS_PrintDeclaration(&document);
  return true;
}
