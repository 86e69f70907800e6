// The run log: one set of log files per host, under <exe dir>/Log/<name>/,
// written by the logging component in src/base/log4z/.
#ifndef QUORVANE_RUN_LOG_H_
#define QUORVANE_RUN_LOG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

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

// Collects the regular files directly in a directory that have the log
// component's own names (qlog::IsLogFileName) and are two or more whole
// days old; deletes them when destroyed, through the directory that listed
// them, so that a name swapped for a link meanwhile reaches nothing
// outside it. Every other file stays.
class RmOldFiles : public DirFilter {
 public:
  explicit RmOldFiles(std::wstring directory);
  ~RmOldFiles() override;
  uint32_t OnFile(const std::wstring& path, uintptr_t context,
                  const platform::DirEntry& entry) override;
  bool OnDirectory(const std::wstring&) override { return true; }

 private:
  struct OldFile {
    std::wstring path;  // JoinPath(directory, path), for people
    platform::DirEntry entry;
  };
  std::vector<OldFile> files_;
  std::wstring directory_;
};

// Visits each entry matching `pattern` ("dir/*.*"), "." and ".." included.
// The filter gets the part of `pattern` before its last backslash joined
// with the entry's name, or the bare name when `pattern` has no backslash;
// an entry whose path would exceed 260 characters is passed over. A link
// where the directory should be is not listed (kErrorReparsePoint).
// Returns 0 when all were visited, the filter's nonzero result when it
// stopped the walk, or the system error code when the listing fails.
uint32_t ForEachFile(const std::wstring& pattern, DirFilter* filter);
// Number of entries that are not directories anywhere below `dir`, up to
// `limit` (the count stops there); 0 for an empty or missing `dir` and for
// a link at `dir`. Links count as entries and are never followed, nor is
// another device or mount entered. An entry whose path below `dir` would
// exceed 260 characters is neither counted nor entered, wherever `dir`
// itself lies. Walks by handles, each directory read once.
uint32_t CountFiles(const std::wstring& dir, uint32_t limit = UINT32_MAX);
// The same for the open directory `dir`.
uint32_t CountFiles(const std::shared_ptr<platform::Directory>& dir,
                    uint32_t limit = UINT32_MAX);
// Deletes `dir` with everything below it (Platform::RemoveTree): links are
// never followed, and nothing is deleted when `dir` itself is one. A log
// file that another process is writing is kept, with the directories
// above it, and so is what lies on another device or mount; everything
// else goes. True when nothing of `dir` is left.
bool DeleteDirectory(const std::wstring& dir);
// The same for the directory `name` in the open directory `parent`.
bool DeleteDirectory(const std::shared_ptr<platform::Directory>& parent,
                     const std::wstring& name);

#endif  // QUORVANE_RUN_LOG_H_
