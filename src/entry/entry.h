// The run behind the exported entries: JsonToXml (json_to_xml.cc) and the C
// entry QuorvaneJsonToXml and QuorvaneJsonToXmlEx (quorvane_c.cc,
// include/quorvane.h).
#ifndef QUORVANE_ENTRY_ENTRY_H_
#define QUORVANE_ENTRY_ENTRY_H_

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "entry/call_control.h"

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

// The failure label of a call the entry refuses before it runs.
inline constexpr char kCallLabel[] = "调用参数无效";

// How one call is made; the defaults are JsonToXml's.
struct EntryOptions {
  unsigned int flags = 0;  // kEntryUtf8 | kEntryReason
  // Directory of test.ini and Lib\, absolute, in the inputs' encoding;
  // null or "": the host executable's directory (GetExeDir()).
  const char* home = nullptr;
  // Directory of the run-log files, absolute, in the inputs' encoding;
  // null or "": <home>/Log/Quorvane.
  const char* log_dir = nullptr;
  // Bound of the whole call in milliseconds; 0: test.ini's deadline.
  uint32_t deadline_ms = 0;
  // Told how far the call has come, on the calling thread; may cancel it.
  ProgressFunction progress;
};

// One call, as `options` say: reads the settings of the home, waits for
// another thread's call to end (calls are serialised) while the deadline
// allows, starts the run log, logs the inputs, builds the document of the
// return `sbbId` of report type `bbtype` (only "10") with `token`, stops
// the log.
// Returns true with the document in *answer, or false with the failure
// message in *answer, followed by "\n" and the run's failure reason
// (Failure::Reason, the failure the run log names) under kEntryReason
// (FailureAnswer). Both are GBK, or UTF-8 under kEntryUtf8: then the
// inputs are UTF-8 and are taken in their GBK form, the document's
// declaration names UTF-8, and the reason keeps the characters GBK lacks
// (a web service's message). A null input, a flag not in kEntryFlags or
// an input that kEntryUtf8 cannot take fails the run with a run-log line
// that says why. Fails before any file is touched, without a run log:
// a home or log directory that is not absolute, a home that is no
// directory, a call from inside a call's progress function (answered at
// once, nothing waits), and a deadline that passes while another call
// runs. *answer is replaced.
// Throws only when *answer cannot be made (std::bad_alloc); the run's own
// errors end in the failure answer.
// REQUIRES: answer is not null.
bool RunEntry(const char* token, const char* sbbId, const char* bbtype,
              const EntryOptions& options, std::string* answer);

// What a failed call answers: the failure message and, under kEntryReason,
// "\n" and the reason of `failure` on one line, in GBK or, under
// kEntryUtf8, UTF-8. Throws only std::bad_alloc.
std::string FailureAnswer(const Failure& failure, unsigned int flags);

// Why an entry refuses the bits of `flags` outside kEntryFlags, in UTF-8:
//   UndefinedFlags(5) -> "未定义的标志位 0x4"
// Empty when there are none.
std::string UndefinedFlags(unsigned int flags);

#endif  // QUORVANE_ENTRY_ENTRY_H_
