#include "json_to_xml.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "declaration/zzs_do_handle.h"
#include "http/http_client.h"
#include "run_log.h"
#include "settings.h"
#include "text.h"
#include "version.h"

namespace {

// "获取报文方式错误" in GBK, spelled out so that the failure path needs no
// conversion that could itself fail.
const char kFailureMessage[] =
    "\xbb\xf1\xc8\xa1\xb1\xa8\xce\xc4\xb7\xbd\xca\xbd\xb4\xed\xce\xf3";

// The settings and the log component are process-wide: one call at a time.
std::mutex g_call_mutex;

// One run up to the stop of the run log. True with the document in
// *document; false when the report type is not served or the conversion
// failed (the reason is logged).
bool Run(const char* token, const char* sbbId, const char* bbtype,
         std::string* document) {
  LoadSettings();
  AppModule::StartLog(L"Quorvane");

  // The token is a secret: the log shows that it came, never what it is.
  WriteAppLog(Marker("token"));
  WriteAppLog(token == nullptr ? "(null)" : "********");
  WriteAppLog(Marker("sbbId"));
  // Shown escaped, so that an input cannot add lines of its own; the web
  // service gets it unchanged.
  WriteAppLog(sbbId == nullptr ? "(null)" : EscapeControls(sbbId));
  WriteAppLog(Marker("bbtype"));
  WriteAppLog(bbtype == nullptr ? "(null)" : EscapeControls(bbtype));
  // What this run works with: the version and the settings in force.
  WriteAppLog(std::string("Quorvane ") + kLibraryVersion);
  if (!g_strSettingsFailure.empty()) {
    // A test.ini that is there but unreadable is no call for the defaults.
    LogRunFailure(g_strSettingsFailure.c_str());
    return false;
  }
  for (const std::string& line :
       SettingsInForce(curl::LoggedUrl(curl::RequestUrl(g_strHostUrl)))) {
    WriteAppLog(line);
  }
  if (token == nullptr || sbbId == nullptr || bbtype == nullptr) {
    LogRunFailure("null argument");
    return false;
  }

  if (std::strcmp(bbtype, "10") != 0) return false;

  std::string result;
  if (!ZZS_DoHandle(sbbId, result, token)) return false;
  WriteAppLog(Marker("end data"));
  WriteAppLog(result);
  WriteAppLog(Marker("end stop"));
  *document = std::move(result);
  return true;
}

}  // namespace

extern "C" QUORVANE_API bool JsonToXml(const char* token, const char* sbbId,
                                       const char* bbtype, std::string* out) {
  if (out == nullptr) return false;
  try {
    std::lock_guard<std::mutex> lock(g_call_mutex);
    std::string document;
    bool ok = false;
    try {
      ok = Run(token, sbbId, bbtype, &document);
    } catch (const std::exception& e) {
      LogRunFailure(e.what());
    } catch (...) {
      LogRunFailure("unknown error");
    }
    // Every queued line is on disk before the caller sees the answer.
    AppModule::StopLog();
    if (ok) {
      out->swap(document);
    } else {
      out->assign(kFailureMessage);
    }
    return ok;
  } catch (...) {
    // Only a failed lock or an allocation of the answer can get here.
    return false;
  }
}
