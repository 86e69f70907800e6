// The run log: one set of log files per host, under <exe dir>/Log/<name>/,
// written by the logging component in src/base/log4z/.
#ifndef QUORVANE_RUN_LOG_H_
#define QUORVANE_RUN_LOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

class AppModule {
 public:
  // Prunes files older than two days directly in "./log/" (relative to the
  // current directory), deletes <exe dir>/Log/<name> when it holds more
  // than 20 files, points the main logger there and starts the component.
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

// A marker line's text: `label` (GBK) between two runs of 44 asterisks,
// e.g. Marker("token") gives "****...****token****...****".
std::string Marker(const std::string& label);
// Logs that a run failed: the marker of "增值税转换异常", then `reason`
// (GBK, NUL-terminated, not null) as a line of its own. Needs no code-page
// conversion, so it serves the paths where a conversion has just failed; throws
// nothing, not even when no memory is left (the reason is taken as it stands).
void LogRunFailure(const char* reason) noexcept;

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

// Receives the entries of a ForEachFile walk.
class DirFilter {
 public:
  virtual ~DirFilter() = default;
  // Returns 0 to go on, anything else to stop the walk with that value.
  virtual uint32_t OnFile(const std::wstring& path, uintptr_t context,
                          const platform::DirEntry& entry) = 0;
  // Never called by ForEachFile.
  virtual bool OnDirectory(const std::wstring& path) = 0;
};

// Collects the files directly in a directory that are two or more whole
// days old; deletes them when destroyed.
class RmOldFiles : public DirFilter {
 public:
  explicit RmOldFiles(std::wstring directory);
  ~RmOldFiles() override;
  uint32_t OnFile(const std::wstring& path, uintptr_t context,
                  const platform::DirEntry& entry) override;
  bool OnDirectory(const std::wstring&) override { return true; }

 private:
  std::vector<std::wstring> paths_;
  std::wstring directory_;
};

// Visits each entry matching `pattern` ("dir/*.*"), "." and ".." included.
// The filter gets the part of `pattern` before its last backslash joined
// with the entry's name, or the bare name when `pattern` has no backslash;
// an entry whose path would exceed 260 characters is passed over. Returns 0
// when all were visited, the filter's nonzero result when it stopped the
// walk, or the system error code when the listing fails.
uint32_t ForEachFile(const std::wstring& pattern, DirFilter* filter);
// Number of entries that are not directories anywhere below `dir`; 0 for an
// empty or missing `dir`. Links count as entries and are never followed;
// an entry whose path would exceed 260 characters is neither counted nor
// entered, as on Windows. Walks with an explicit stack, so any depth is
// safe on a small thread stack.
uint32_t CountFiles(const std::wstring& dir);
// Deletes `dir` with everything below it, links not followed. A log file
// that another process is writing is kept, with the directories above it;
// everything else goes. True when nothing of `dir` is left.
bool DeleteDirectory(const std::wstring& dir);

#endif  // QUORVANE_RUN_LOG_H_
