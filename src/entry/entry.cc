#include "entry/entry.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/xml_declaration.h"
#include "declaration/check_declaration.h"
#include "entry/version.h"
#include "entry/zzs_do_handle.h"
#include "http/http_client.h"
#include "platform/unicode.h"
#include "run_log/run_log.h"
#include "settings/settings.h"

namespace {

// The settings and the log component are process-wide: one call at a time.
std::mutex g_call_mutex;

// Failure labels of the call itself; the driver's are its own.
const char kCallLabel[] = "调用参数无效";
const char kReportTypeLabel[] = "报表类型不受支持";
const char kHostDirectoryLabel[] = "宿主程序目录未知";
const char kSettingsLabel[] = "配置文件无法读取";

// One input of a call in the GBK form the run takes. Under kEntryUtf8 it
// is converted; `refused` then says why it cannot be taken (UTF-8), if it
// cannot.
struct Input {
  Input(const char* name, const char* text, bool utf8) {
    if (text == nullptr) return;
    if (!utf8) {
      gbk = text;
      return;
    }
    const std::wstring wide = Utf8ToWide(text);
    gbk = WideToAnsi(wide);
    if (!platform::IsWellFormedUtf8(text)) {
      refused = std::string(name) + " 不是有效的 UTF-8";
    } else if (AnsiToWide(gbk) != wide) {
      // A character GBK lacks became '?', which decodes back otherwise.
      refused = std::string(name) + " 含有 GBK 没有的字符";
    }
  }

  std::string gbk;
  std::string refused;
};

// Logs what the check of the run's `document` finds, one "校验提示：" line
// for each failing relation (or the reason it cannot be checked). The
// call's result and document do not depend on it.
void LogDocumentCheck(const std::string& document) {
  try {
    std::vector<std::string> lines;
    ZZS_CheckDeclaration(document.data(), document.size(), &lines);
    for (const std::string& line : lines) {
      WriteAppLog(EscapeControls(Utf8ToAnsi("校验提示：" + line)));
    }
  } catch (const std::exception& e) {
    WriteAppLog(Utf8ToAnsi("校验提示：校验未完成：") + e.what());
  }
}

// One run up to the stop of the run log. True with the document in
// *document (UTF-8 under kEntryUtf8); false with *failure set when the
// call is refused, the report type is not served or the conversion
// failed.
bool Run(const char* token, const char* sbbId, const char* bbtype,
         unsigned int flags, std::string* document, Failure* failure) {
  // Every file of a run lies beside the host program; without its
  // directory every path would start at the root of the file system, so
  // the run ends before any file is read, written or deleted. There is no
  // run log to say so: the debugger output and standard error do, and the
  // caller of the reason gets it as well.
  if (GetExeDir().empty()) {
    ReportWithoutRunLog(
        L"Quorvane: the host program's directory cannot be found; no file "
        L"is read, written or deleted");
    return Fail(kHostDirectoryLabel, "没有读写或删除任何文件", failure);
  }
  LoadSettings();
  AppModule::StartLog(L"Quorvane");

  const bool utf8 = (flags & kEntryUtf8) != 0;
  const Input inputs[] = {
      {"token", token, utf8}, {"sbbId", sbbId, utf8}, {"bbtype", bbtype, utf8}};
  const Input& id = inputs[1];
  const Input& type = inputs[2];
  // The token is a secret: the log shows that it came, never what it is.
  WriteAppLog(Marker("token"));
  WriteAppLog(token == nullptr ? "(null)" : "********");
  WriteAppLog(Marker("sbbId"));
  // Shown escaped, so that an input cannot add lines of its own; the web
  // service gets it unchanged.
  WriteAppLog(sbbId == nullptr ? "(null)" : EscapeControls(id.gbk));
  WriteAppLog(Marker("bbtype"));
  WriteAppLog(bbtype == nullptr ? "(null)" : EscapeControls(type.gbk));
  // What this run works with: the version and the settings in force.
  WriteAppLog(std::string("Quorvane ") + kLibraryVersion);
  if (!g_strSettingsFailure.empty()) {
    // A test.ini that is there but unreadable is no call for the defaults.
    return Fail(kSettingsLabel, g_strSettingsFailure, failure);
  }
  for (const std::string& line :
       SettingsInForce(curl::LoggedUrl(curl::RequestUrl(g_strHostUrl)))) {
    WriteAppLog(line);
  }
  if (token == nullptr || sbbId == nullptr || bbtype == nullptr) {
    return Fail("", "null argument", failure);
  }
  const std::string undefined = UndefinedFlags(flags);
  if (!undefined.empty()) return Fail(kCallLabel, undefined, failure);
  for (const Input& input : inputs) {
    if (!input.refused.empty()) return Fail(kCallLabel, input.refused, failure);
  }

  if (type.gbk != "10") {
    return Fail(kReportTypeLabel,
                "\"" + AnsiToUtf8(type.gbk) + "\"，只支持 \"10\"", failure);
  }

  std::string result;
  if (!ZZS_DoHandle(id.gbk.c_str(), result, inputs[0].gbk.c_str(), failure)) {
    return false;
  }
  // Converted before the log says the run ended well: a conversion that
  // fails is the run's failure.
  std::string answer = utf8 ? DeclareUtf8(AnsiToUtf8(result)) : std::string();
  WriteAppLog(Marker("end data"));
  WriteAppLog(result);
  if (g_bChecks) LogDocumentCheck(result);
  WriteAppLog(Marker("end stop"));
  if (utf8) {
    document->swap(answer);
  } else {
    document->swap(result);
  }
  return true;
}

// An error raised inside the run as its failure: no step names it, its
// text is the cause. Throws nothing: without memory for the text the cause
// stays empty, and the log is still stopped.
void RaisedFailure(const char* what, Failure* failure) noexcept {
  failure->label.clear();
  failure->cause.clear();
  try {
    failure->cause = what;
  } catch (...) {
  }
}

// The answer's reason: the failure on one line, in GBK, or in UTF-8 (well
// formed: a path's stray bytes as U+FFFD) under kEntryUtf8. Empty when
// the system cannot convert it: a reason is left out, not half-given.
std::string AnswerReason(const Failure& failure, bool utf8) noexcept {
  try {
    const std::string reason = failure.Reason();
    return utf8 ? WideToUtf8(Utf8ToWide(reason)) : Utf8ToAnsi(reason);
  } catch (...) {
    return std::string();
  }
}

}  // namespace

std::string UndefinedFlags(unsigned int flags) {
  if ((flags & ~kEntryFlags) == 0) return std::string();
  char bits[16];
  std::snprintf(bits, sizeof bits, "0x%x", flags & ~kEntryFlags);
  return std::string("未定义的标志位 ") + bits;
}

bool RunEntry(const char* token, const char* sbbId, const char* bbtype,
              unsigned int flags, std::string* answer) {
  std::lock_guard<std::mutex> lock(g_call_mutex);
  std::string document;
  Failure failure;
  bool ok = false;
  try {
    ok = Run(token, sbbId, bbtype, flags, &document, &failure);
  } catch (const std::exception& e) {
    RaisedFailure(e.what(), &failure);
  } catch (...) {
    RaisedFailure("unknown error", &failure);
  }
  if (!ok) LogRunFailure(failure);
  // Every queued line is on disk before the caller sees the answer.
  AppModule::StopLog();
  if (ok) {
    answer->swap(document);
    return true;
  }
  const bool utf8 = (flags & kEntryUtf8) != 0;
  std::string message = utf8 ? kUtf8FailureMessage : kGbkFailureMessage;
  if ((flags & kEntryReason) != 0) {
    message += "\n" + AnswerReason(failure, utf8);
  }
  answer->swap(message);
  return false;
}
