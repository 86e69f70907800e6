#include "run_log/dir_walk.h"

#include "base/log4z.h"
#include "base/text.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kOldAfterDays = 2;
constexpr size_t kMaxPath = 260;  // characters of a walk's entry path

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// `dir` split into the directory above it and its last name: "a/Log/" gives
// "a" and "Log", "tree" gives "." and "tree", "/x" gives "/" and "x". False
// when `dir` has no last name (empty, a root, "." or "..").
bool SplitLastName(const std::wstring& dir, std::wstring* parent,
                   std::wstring* name) {
  std::wstring path = dir;
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  const size_t last = path.find_last_of(L"/\\");
  *name = last == std::wstring::npos ? path : path.substr(last + 1);
  if (name->empty() || *name == L"." || *name == L".." ||
      name->back() == L':') {
    return false;
  }
  if (last == std::wstring::npos) {
    *parent = L".";
  } else {
    *parent = path.substr(0, last);
    // "/x" and "C:\x": the parent is the root itself.
    if (parent->empty() || parent->back() == L':')
      *parent = path.substr(0, last + 1);
  }
  return true;
}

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
  const int64_t days =
      (platform::Current()->Now() - entry.creation_time) / kSecondsPerDay;
  if (days >= kOldAfterDays) files_.push_back(entry);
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
                    uint32_t limit) {
  uint32_t count = 0;
  if (dir == nullptr || limit == 0) return 0;
  platform::Current()->WalkTree(
      dir, [&](const std::wstring& path, const platform::DirEntry& entry) {
        // What Windows cannot list within MAX_PATH is not counted. Measured
        // from the directory counted, so that where the host lies does not
        // decide whether its run log is ever pruned.
        if (path.size() > kMaxPath) return platform::WalkStep::kNext;
        if (entry.is_directory && !entry.is_link) {
          return platform::WalkStep::kEnter;
        }
        return ++count >= limit ? platform::WalkStep::kStop
                                : platform::WalkStep::kNext;
      });
  return count;
}

uint32_t CountFiles(const std::wstring& dir, uint32_t limit) {
  if (dir.empty()) return 0;
  platform::Platform* p = platform::Current();
  std::wstring parent, name;
  uint32_t error = 0;
  if (!SplitLastName(dir, &parent, &name)) {
    return CountFiles(p->OpenDirectory(dir, &error), limit);
  }
  const std::shared_ptr<platform::Directory> above =
      p->OpenDirectory(parent, &error);
  if (above == nullptr) return 0;
  return CountFiles(p->OpenSubdirectory(above, name, /*make=*/false, &error),
                    limit);
}

bool DeleteDirectory(const std::shared_ptr<platform::Directory>& parent,
                     const std::wstring& name) {
  return parent != nullptr && platform::Current()->RemoveTree(parent, name);
}

bool DeleteDirectory(const std::wstring& dir) {
  std::wstring parent, name;
  if (!SplitLastName(dir, &parent, &name)) return false;
  uint32_t error = 0;
  return DeleteDirectory(platform::Current()->OpenDirectory(parent, &error),
                         name);
}
