// The conversion driver: one VAT return into the filled declaration
// document, its tables fetched from the web service.
#ifndef QUORVANE_ENTRY_ZZS_DO_HANDLE_H_
#define QUORVANE_ENTRY_ZZS_DO_HANDLE_H_

#include <string>

#include "base/failure.h"
#include "entry/call_control.h"
#include "http/proxy.h"
#include "settings/settings.h"

// What a run is made with: the call's settings, its home (where Lib\ lies),
// its control (the deadline and the host's progress function), the proxy of
// its queries and whether the document is wanted in UTF-8, as printed,
// instead of GBK.
struct RunContext {
  const Settings& settings;
  const std::wstring& home;
  CCallControl* control;
  // The proxy of the queries, chosen from the settings.
  const curl::ProxyInForce& proxy;
  bool utf8 = false;
};

// Loads the template <home>Lib\增值税报表一般纳税人.xml, fetches the return's
// eight report tables in their fixed order and writes each into the
// template (ZZS_FillDeclaration), as run.settings say, telling run.control
// how far it has come. On success stores the printed document in *result
// (GBK; under run.utf8 the UTF-8 print itself, every character of the
// replies kept, its declaration still the template's) and returns true. On
// failure stores why in *failure
// ("备份配置文件丢失" and the others of the template, the fill's, or the
// control's end: EndFailure()), leaves *result untouched and returns false;
// the first failed fetch or conversion ends the run, and so does the
// control (nothing is queried once it has ended). Logs its start and each
// table's marker; the failure is the caller's to log.
// Errors of the JSON library for a member of the wrong type propagate.
// REQUIRES: sbbId and token point to NUL-terminated text; the run log is
// started; run.control and failure are not null.
bool ZZS_DoHandle(const char* sbbId, std::string& result, const char* token,
                  const RunContext& run, Failure* failure);

#endif  // QUORVANE_ENTRY_ZZS_DO_HANDLE_H_
