// The conversion driver: one VAT return into the filled declaration
// document, its tables fetched from the web service.
#ifndef QUORVANE_ENTRY_ZZS_DO_HANDLE_H_
#define QUORVANE_ENTRY_ZZS_DO_HANDLE_H_

#include <string>

#include "base/failure.h"

// Loads the template GetExeDir() + "Lib\增值税报表一般纳税人.xml", fetches the
// return's eight report tables in their fixed order and writes each into the
// template (ZZS_FillDeclaration), as the settings LoadSettings read say. On
// success stores the printed document (GBK) in *result and returns true. On
// failure stores why in *failure ("备份配置文件丢失" and the others of the
// template, or the fill's), leaves *result untouched and returns false; the
// first failed fetch or conversion ends the run. Logs its start and each
// table's marker; the failure is the caller's to log.
// Errors of the JSON library for a member of the wrong type propagate.
// REQUIRES: sbbId and token point to NUL-terminated text; the run log is
// started; failure is not null.
bool ZZS_DoHandle(const char* sbbId, std::string& result, const char* token,
                  Failure* failure);

#endif  // QUORVANE_ENTRY_ZZS_DO_HANDLE_H_
