// The run behind both exported entries: JsonToXml (json_to_xml.cc) and the
// C entry QuorvaneJsonToXml (quorvane_c.cc, include/quorvane.h).
#ifndef QUORVANE_ENTRY_ENTRY_H_
#define QUORVANE_ENTRY_ENTRY_H_

#include <string>

// Flags of the C entry, as include/quorvane.h defines them (the exports
// module, which includes both, checks that they agree).
constexpr unsigned int kEntryUtf8 = 1u;
constexpr unsigned int kEntryReason = 2u;
constexpr unsigned int kEntryFlags = kEntryUtf8 | kEntryReason;

// "获取报文方式错误", the failure message, in GBK and in UTF-8, spelled out
// so that the failure path needs no conversion that could itself fail.
inline constexpr char kGbkFailureMessage[] =
    "\xbb\xf1\xc8\xa1\xb1\xa8\xce\xc4\xb7\xbd\xca\xbd\xb4\xed\xce\xf3";
inline constexpr char kUtf8FailureMessage[] =
    "\xe8\x8e\xb7\xe5\x8f\x96\xe6\x8a\xa5\xe6\x96\x87\xe6\x96\xb9\xe5\xbc\x8f"
    "\xe9\x94\x99\xe8\xaf\xaf";

// One call: reads the settings, starts the run log, logs the inputs, builds
// the document of the return `sbbId` of report type `bbtype` (only "10")
// with `token`, stops the log. Calls are serialised: a second thread waits
// for the first call to end.
// Returns true with the document in *answer, or false with the failure
// message in *answer, followed by "\n" and the run's failure reason
// (Failure::Reason, the failure the run log names) under kEntryReason.
// Both are GBK, or UTF-8 under kEntryUtf8: then the inputs are UTF-8 and
// are taken in their GBK form, the document's declaration names UTF-8, and
// the reason keeps the characters GBK lacks (a web service's message). A
// null input, a flag not in kEntryFlags or an input that kEntryUtf8 cannot
// take fails the run with a run-log line that says why. *answer is
// replaced.
// Throws only when *answer cannot be made (std::bad_alloc, or a lock that
// cannot be taken); the run's own errors end in the failure answer.
// REQUIRES: answer is not null.
bool RunEntry(const char* token, const char* sbbId, const char* bbtype,
              unsigned int flags, std::string* answer);

// Why an entry refuses the bits of `flags` outside kEntryFlags, in UTF-8:
//   UndefinedFlags(5) -> "未定义的标志位 0x4"
// Empty when there are none.
std::string UndefinedFlags(unsigned int flags);

#endif  // QUORVANE_ENTRY_ENTRY_H_
