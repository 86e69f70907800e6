// The run log: the log files of a call's run, written by the logging
// component in src/base/log4z.h, in the run-log directory: by default
// <home>/Log/<name>/, the library's own directory below the call's home;
// or a directory the host names; or, when neither takes the files, the
// user's own directory (platform::Platform::PerUserLogDirectory).
#ifndef QUORVANE_RUN_LOG_RUN_LOG_H_
#define QUORVANE_RUN_LOG_RUN_LOG_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/failure.h"

// Most log files a run-log directory keeps: the newest ones by their time
// of modification, the running call's included.
constexpr uint32_t kMaxRunLogFiles = 20;

// Where a call's run log is to go.
struct RunLogPlace {
  // The call's home, ending in its separator: the default run-log directory
  // is <home>/Log/<name>. In the platform's lossless path form.
  std::wstring home;
  // The host's directory for the log files (absolute), made when missing;
  // empty: the default. The library writes and deletes only its own log
  // files there.
  std::wstring log_dir;
  // Asked while old files are deleted: true ends the deleting there (the
  // call's deadline has come). May be empty.
  std::function<bool()> time_up;
  // Whether the age pass of "./log/" runs (test.ini's prunelog).
  bool prune_old_files = true;
};

class AppModule {
 public:
  // Starts the run log of a call:
  //  1. unless place.prune_old_files is false, deletes the files of the log
  //     component's names (log4z::IsLogFileName, whatever program wrote
  //     them) two or more days old directly in "./log/" (relative to the
  //     current directory);
  //  2. opens the run's log file in the run-log directory `place` names,
  //     made when missing (a link, or anything but a directory, at Log or
  //     Log/<name> is refused, as at every directory the library makes);
  //     when it cannot be made or written there (a read-only host
  //     directory, a Log that is a file), or Windows virtualises the
  //     host's writes, in the per-user directory
  //     <PerUserLogDirectory>/<ProcessName()>; when that cannot be had
  //     either, the run goes on without a run log and the reason goes to
  //     the debugger output and standard error (ReportWithoutRunLog);
  //  3. when the directory holds more than kMaxRunLogFiles files, keeps its
  //     newest kMaxRunLogFiles log files of the component's own names
  //     (log4z::IsLogFileName) and deletes the older ones; in the library's
  //     own directories (the default and the per-user one) also everything
  //     else in it, in a host's directory nothing else. A file another
  //     process holds stays (platform::FileMode::kAppendHeld);
  //  4. starts the component; when the run log is not where `place` names,
  //     the first line, and the debugger output, say where it is and why.
  static void StartLog(const std::wstring& name, const RunLogPlace& place);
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
// GBK as Utf8ToLogText gives it (what GBK lacks as escapes): the label's
// marker, CR LF and the cause, control characters of the cause escaped (it
// may hold the web service's text or names from files); without a label
// the cause alone, escaped.
//   {"主表获取失败", "令牌无效"} logs Marker("主表获取失败") + "\r\n令牌无效"
// Throws nothing: a text that cannot be converted is written as it stands.
void LogRunFailure(const Failure& failure) noexcept;

#endif  // QUORVANE_RUN_LOG_RUN_LOG_H_
