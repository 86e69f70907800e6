// The run log: one set of log files per host, under <exe dir>/Log/<name>/,
// written by the logging component in src/base/log4z.h.
#ifndef QUORVANE_RUN_LOG_RUN_LOG_H_
#define QUORVANE_RUN_LOG_RUN_LOG_H_

#include <string>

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
// Logs that a run failed: the marker of "增值税转换异常", then `reason`
// (GBK, NUL-terminated, not null) as a line of its own. Needs no code-page
// conversion, so it serves the paths where a conversion has just failed; throws
// nothing, not even when no memory is left (the reason is taken as it stands).
void LogRunFailure(const char* reason) noexcept;
// Logs the failure of the step `label` (GBK) as the run's failure reason:
// the label's marker, CR LF and `cause` (GBK) with its control characters
// escaped, for it may hold the web service's text or names from files.
//   LogRunFailure("主表获取失败", "令牌无效") logs Marker("主表获取失败")
//   + "\r\n令牌无效"
// Throws nothing.
void LogRunFailure(const std::string& label, const std::string& cause) noexcept;

// While it lives, keeps the reason of the first failure that LogRunFailure
// logs (on any thread), as FailureReason gives it, for the caller of the
// run; what LogRunFailure writes is not changed by it. Kept even when the
// log is stopped.
// REQUIRES: one at a time (the entry makes it under its lock).
class CRunFailureCapture {
 public:
  CRunFailureCapture();
  ~CRunFailureCapture();
  CRunFailureCapture(const CRunFailureCapture&) = delete;
  CRunFailureCapture& operator=(const CRunFailureCapture&) = delete;

  // The reason (GBK), empty while nothing failed.
  std::string reason() const;

 private:
  std::string reason_;
};

// A failure text as LogRunFailure logs it, made one line for a host: a
// marker's label without its asterisks, then, when text follows its CR LF,
// a full-width colon and that text; a text not in marker form stays whole.
// Control characters are escaped as EscapeControls escapes them.
//   Marker("主表获取失败") + "\r\n令牌无效" -> "主表获取失败：令牌无效"
//   Marker("备份配置文件丢失")              -> "备份配置文件丢失"
//   "bad\nvalue"                          -> "bad\\nvalue"
std::string FailureReason(const std::string& failure_text);

#endif  // QUORVANE_RUN_LOG_RUN_LOG_H_
