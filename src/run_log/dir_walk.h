// The walks of the run log's pruning: the age pass over "./log/"
// (RmOldFiles through ForEachFile), and the count and delete of the
// run-log directory. Every walk goes through the platform's directory
// handles and never follows a link.
#ifndef QUORVANE_RUN_LOG_DIR_WALK_H_
#define QUORVANE_RUN_LOG_DIR_WALK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// Receives the entries of a ForEachFile walk.
class DirFilter {
 public:
  virtual ~DirFilter() = default;
  // Returns 0 to go on, anything else to stop the walk with that value.
  virtual uint32_t OnFile(const std::wstring& path,
                          const platform::DirEntry& entry) = 0;
};

// Collects the regular files directly in the directory a ForEachFile walk
// lists that have the log component's own names (log4z::IsLogFileName) and
// are two or more whole days old; deletes them when destroyed, through the
// directory that listed them (each entry holds it), so that a name swapped
// for a link meanwhile reaches nothing outside it. Every other file stays.
class RmOldFiles : public DirFilter {
 public:
  RmOldFiles() = default;
  ~RmOldFiles() override;
  RmOldFiles(const RmOldFiles&) = delete;
  RmOldFiles& operator=(const RmOldFiles&) = delete;
  uint32_t OnFile(const std::wstring& path,
                  const platform::DirEntry& entry) override;

 private:
  std::vector<platform::DirEntry> files_;
};

// Visits each entry matching `pattern` ("dir/*.*"), "." and ".." included.
// The filter gets the part of `pattern` before its last backslash joined
// with the entry's name, or the bare name when `pattern` has no backslash;
// an entry whose path would exceed 260 characters is passed over. A link
// where the directory should be is not listed (kErrorReparsePoint).
// Returns 0 when all were visited, the filter's nonzero result when it
// stopped the walk, or the system error code when the listing fails.
uint32_t ForEachFile(const std::wstring& pattern, DirFilter* filter);
// Number of entries that are not directories anywhere below the open
// directory `dir`, up to `limit` (the count stops there); 0 for a null
// `dir`. Links count as entries and are never followed, nor is another
// device or mount entered. An entry whose path below `dir` would exceed
// 260 characters is neither counted nor entered, wherever `dir` itself
// lies. Walks by handles, each directory read once. `stop`, when given,
// is asked before each entry: true ends the count there.
uint32_t CountFiles(const std::shared_ptr<platform::Directory>& dir,
                    uint32_t limit = UINT32_MAX,
                    const std::function<bool()>& stop = nullptr);
// Deletes the directory `name` in the open directory `parent` with
// everything below it (Platform::RemoveTree): links are never followed,
// and nothing is deleted when `name` itself is one. A log file that
// another process is writing is kept, with the directories above it, and
// so is what lies on another device or mount; everything else goes. True
// when nothing of `name` is left; false for a null `parent`. `stop` as
// for CountFiles: what is left when it answers true stays.
bool DeleteDirectory(const std::shared_ptr<platform::Directory>& parent,
                     const std::wstring& name,
                     const std::function<bool()>& stop = nullptr);

// Whose directory KeepNewestLogs cleans.
enum class LogDirectoryOwner {
  kLibrary,  // the library's own: what is not a log of its own goes too
  kHost,     // a host's: only the library's own log files are touched
};

// Keeps the `keep` newest log files directly in the open directory `dir`
// (regular files of the log component's names, log4z::IsLogFileName) by
// modification time, the greater name first at a tie, and deletes the
// older ones; for kLibrary also every other entry directly in `dir`, a
// directory with what it holds (DeleteDirectory), anything else as
// RemoveListedFile deletes it. A file that a writer holds stays. `stop` as
// for CountFiles. Returns the number of entries deleted.
uint32_t KeepNewestLogs(const std::shared_ptr<platform::Directory>& dir,
                        uint32_t keep, LogDirectoryOwner owner,
                        const std::function<bool()>& stop = nullptr);

#endif  // QUORVANE_RUN_LOG_DIR_WALK_H_
