// The library's C++ entry, for hosts built with the library's own compiler
// and C++ runtime: the std::string is the caller's. Every other host calls
// the C entry of include/quorvane.h, which runs the same (entry.h).
#ifndef QUORVANE_EXPORTS_JSON_TO_XML_H_
#define QUORVANE_EXPORTS_JSON_TO_XML_H_

#include <string>

#include "exports/export.h"

// Builds the XML declaration document of the VAT return `sbbId` of report
// type `bbtype` (only "10" is served), fetching its tables with `token`.
// Returns 1 with the document (GBK) in *out, or 0 with the failure message
// "获取报文方式错误" (GBK) in *out; the reason is in the run log. *out is
// replaced, never appended to. Nothing is thrown. Calls are serialised: a
// second thread waits for the first call to end. A null `out` returns 0 and
// writes nothing; a null text argument is a failure. The same as
// RunEntry(token, sbbId, bbtype, EntryOptions(), out): test.ini and Lib/
// in the host executable's directory, the run log below its Log/Quorvane/.
extern "C" QUORVANE_API bool JsonToXml(const char* token, const char* sbbId,
                                       const char* bbtype, std::string* out);

#endif  // QUORVANE_EXPORTS_JSON_TO_XML_H_
