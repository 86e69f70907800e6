#include "run_log/dir_walk.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/log4z.h"
#include "base/text.h"

namespace {

// A file of the log component is old two whole days after it was made.
constexpr std::chrono::hours kOldAfter{48};
constexpr size_t kMaxPath = 260;  // characters of a walk's entry path

}  // namespace

RmOldFiles::~RmOldFiles() {
  platform::Platform* p = platform::Current();
  for (const platform::DirEntry& entry : files_) p->RemoveListedFile(entry);
}

uint32_t RmOldFiles::OnFile(const std::wstring& /*path*/,
                            const platform::DirEntry& entry) {
  // ./log/ is also where hosts keep logs of their own: only the log
  // component's own files go, and only regular ones.
  if (!entry.is_regular || !log4z::IsLogFileName(entry.name)) return 0;
  const std::chrono::seconds age{platform::Current()->Now() -
                                 entry.creation_time};
  if (age >= kOldAfter) files_.push_back(entry);
  return 0;
}

uint32_t ForEachFile(const std::wstring& pattern, DirFilter* filter) {
  const size_t last_backslash = pattern.rfind(L'\\');
  const std::wstring base = last_backslash == std::wstring::npos
                                ? std::wstring()
                                : pattern.substr(0, last_backslash);
  return platform::Current()->ListDirectory(
      pattern, [&](const platform::DirEntry& entry) -> uint32_t {
        std::wstring path =
            base.empty() ? entry.name : JoinPath(base, entry.name);
        // A path cut to the buffer would name another file; such an entry
        // is passed over.
        if (path.size() > kMaxPath) return 0;
        return filter != nullptr ? filter->OnFile(path, entry) : 0;
      });
}

uint32_t CountFiles(const std::shared_ptr<platform::Directory>& dir,
                    uint32_t limit, const std::function<bool()>& stop) {
  uint32_t count = 0;
  if (dir == nullptr || limit == 0) return 0;
  platform::Current()->WalkTree(
      dir, platform::WalkLimits(),
      [&](const platform::DirEntry& entry, size_t path_length) {
        if (stop && stop()) return platform::WalkStep::kStop;
        // What Windows cannot list within MAX_PATH is not counted. Measured
        // from the directory counted, so that where the host lies does not
        // decide whether its run log is ever pruned.
        if (path_length > kMaxPath) return platform::WalkStep::kNext;
        if (entry.is_directory && !entry.is_link) {
          return platform::WalkStep::kEnter;
        }
        return ++count >= limit ? platform::WalkStep::kStop
                                : platform::WalkStep::kNext;
      });
  return count;
}

bool DeleteDirectory(const std::shared_ptr<platform::Directory>& parent,
                     const std::wstring& name,
                     const std::function<bool()>& stop) {
  return parent != nullptr && platform::Current()->RemoveTree(
                                  parent, name, platform::WalkLimits(), stop);
}

uint32_t KeepNewestLogs(const std::shared_ptr<platform::Directory>& dir,
                        uint32_t keep, LogDirectoryOwner owner,
                        const std::function<bool()>& stop) {
  if (dir == nullptr) return 0;
  platform::Platform* p = platform::Current();
  std::vector<platform::DirEntry> logs;
  std::vector<platform::DirEntry> others;
  p->WalkTree(dir, platform::WalkLimits(),
              [&](const platform::DirEntry& entry, size_t) {
                // Listed in `dir` itself (nothing is entered): deleted through
                // it.
                platform::DirEntry listed = entry;
                listed.directory = dir;
                if (entry.is_regular && log4z::IsLogFileName(entry.name)) {
                  logs.push_back(std::move(listed));
                } else if (owner == LogDirectoryOwner::kLibrary) {
                  others.push_back(std::move(listed));
                }
                return platform::WalkStep::kNext;
              });
  std::sort(logs.begin(), logs.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) {
              if (a.modification_time != b.modification_time)
                return a.modification_time > b.modification_time;
              return a.name > b.name;
            });
  if (logs.size() > keep) {
    others.insert(others.end(), logs.begin() + keep, logs.end());
  }
  uint32_t deleted = 0;
  for (const platform::DirEntry& entry : others) {
    if (stop && stop()) break;
    const bool gone = entry.is_directory && !entry.is_link
                          ? DeleteDirectory(dir, entry.name, stop)
                          : p->RemoveListedFile(entry);
    if (gone) ++deleted;
  }
  return deleted;
}
