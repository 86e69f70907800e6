// The run log: one set of log files per host, under <exe dir>/Log/<name>/,
// written by the logging component in src/base/log4z.h.
#ifndef QUORVANE_RUN_LOG_RUN_LOG_H_
#define QUORVANE_RUN_LOG_RUN_LOG_H_

#include <string>

#include "base/failure.h"

class AppModule {
 public:
  // Prunes the log component's own files older than two days directly in
  // "./log/" (relative to the current directory), deletes <exe dir>/Log/
  // <name> when it holds more than 20 files, points the main logger there
  // and starts the component. A link at Log or Log/<name> (or anything but
  // a directory) is neither counted, deleted nor written into: the run
  // goes on without a run log, and the reason goes to the debugger output
  // and standard error (ReportWithoutRunLog).
  static void StartLog(const std::wstring& name);
  // Stops the component: every queued line is written and the files are
  // closed when this returns. A no-op when not started; the next StartLog
  // logs again.
  static void StopLog();
};

// Writes `text` (GBK) as one line of the main logger; a text longer than
// the line buffer leaves is cut, and only what fits is copied (a whole
// document passed here is not). Dropped silently when the log is stopped.
void WriteAppLog(const std::string& text);
// Writes WideToAnsi(text) like WriteAppLog, then sends text + CR LF to the
// debugger output, whether or not the line was written.
void WriteAppLogW(const std::wstring& text);

// Sends `text` + CR LF to the debugger output and, as GBK, to standard
// error (Platform::WriteStandardErrorLine: never waiting, never a
// broken-pipe signal): for what must be said where no run log can say it.
// Throws nothing.
void ReportWithoutRunLog(const std::wstring& text) noexcept;

// A marker line's text: `label` (GBK) between two runs of 44 asterisks,
// e.g. Marker("token") gives "****...****token****...****".
std::string Marker(const std::string& label);

// Logs that the run failed, the one place its failure is written: the
// marker of "增值税转换异常", then the failure as a line of its own, in
// GBK: the label's marker, CR LF and the cause, control characters of the
// cause escaped (it may hold the web service's text or names from files);
// without a label the cause alone, escaped.
//   {"主表获取失败", "令牌无效"} logs Marker("主表获取失败") + "\r\n令牌无效"
// Throws nothing: a text that cannot be converted is written as it stands.
void LogRunFailure(const Failure& failure) noexcept;

#endif  // QUORVANE_RUN_LOG_RUN_LOG_H_
