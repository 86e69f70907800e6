#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

namespace {
std::atomic<Platform*> g_override{nullptr};

// Plain storage with no destructor of its own: the unload runs it, in
// whatever order the static objects go.
std::atomic<void (*)()> g_unload_releases[kMaxUnloadReleases];
std::atomic<int> g_unload_release_count{0};
}  // namespace

bool AtUnload(void (*release)()) {
  ArmUnloadReleases();
  const int at = g_unload_release_count.fetch_add(1, std::memory_order_acq_rel);
  // The eighth registration gets index 7; a ninth gets 8, takes its count back and is refused.
  if (at >= kMaxUnloadReleases) {
    g_unload_release_count.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  g_unload_releases[at].store(release, std::memory_order_release);
  return true;
}

void RunUnloadReleases() {
  int count = g_unload_release_count.exchange(0, std::memory_order_acq_rel);
  // A registration being refused can hold the count above the table size for a moment.
  if (count > kMaxUnloadReleases) count = kMaxUnloadReleases;
  for (int i = count - 1; i >= 0; --i) {
    void (*release)() =
        g_unload_releases[i].exchange(nullptr, std::memory_order_acq_rel);
    if (release != nullptr) release();
  }
}

Platform* Current() {
  Platform* p = g_override.load(std::memory_order_acquire);
  return p != nullptr ? p : Platform::Default();
}

bool ReadRegularFile(Platform* platform, const std::wstring& path,
                     uint64_t max_bytes, std::string* bytes,
                     std::string* reason) {
  std::FILE* file = platform->OpenFile(path, FileMode::kReadRegular, reason);
  if (file == nullptr) return false;
  bytes->clear();
  // On the heap: a host thread's stack may be small.
  std::vector<char> chunk(16384);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (bytes->size() + n > max_bytes) {
      if (reason != nullptr)
        *reason = "larger than " + std::to_string(max_bytes) + " bytes";
      ok = false;
      break;
    }
    bytes->append(chunk.data(), n);
    if (n < chunk.size()) {
      if (std::ferror(file)) {
        if (reason != nullptr) *reason = "read error";
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  return ok;
}

std::shared_ptr<Directory> MakeDirectories(Platform* platform,
                                           const std::wstring& base,
                                           const std::wstring& below,
                                           uint32_t* error,
                                           std::wstring* failed) {
  std::shared_ptr<Directory> dir = platform->OpenDirectory(base, error);
  if (dir == nullptr && failed != nullptr) failed->clear();
  size_t start = 0;
  while (dir != nullptr && start < below.size()) {
    size_t end = below.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = below.size();
    if (end > start) {
      dir = platform->OpenSubdirectory(dir, below.substr(start, end - start),
                                       /*make=*/true, error);
      if (dir == nullptr && failed != nullptr) *failed = below.substr(0, end);
    }
    start = end + 1;
  }
  return dir;
}

std::string DirectoryErrorText(uint32_t error) {
  switch (error) {
    case kErrorReparsePoint:
      return "is a link or reparse point";
    case kErrorNotADirectory:
      return "is not a directory";
    case kErrorAccessDenied:
      return "cannot be made or opened (access denied)";
    case kErrorMountPoint:
      return "is a mount point";
    default:
      return "cannot be opened or made (" + ErrorCodeText(error) + ")";
  }
}

std::shared_ptr<Directory> OpenMadeDirectory(Platform* platform,
                                             const std::wstring& path,
                                             uint32_t* error) {
  std::shared_ptr<Directory> dir = platform->OpenDirectory(path, error);
  if (dir != nullptr ||
      (*error != kErrorPathNotFound && *error != kErrorFileNotFound)) {
    return dir;
  }
  const size_t end = path.find_last_not_of(L"/\\");
  if (end == std::wstring::npos) return nullptr;
  const size_t slash = path.find_last_of(L"/\\", end);
  if (slash == std::wstring::npos) return nullptr;  // a missing drive
  // The parent keeps the separator of a root: "/" and "C:\" are the roots.
  const bool root = slash == 0 || (slash == 2 && path[1] == L':');
  std::shared_ptr<Directory> parent = OpenMadeDirectory(
      platform, path.substr(0, root ? slash + 1 : slash), error);
  if (parent == nullptr) return nullptr;
  return platform->OpenSubdirectory(parent, path.substr(slash + 1, end - slash),
                                    /*make=*/true, error);
}

// Nested scopes must end in reverse order, since each puts back what it replaced.
ScopedPlatform::ScopedPlatform(Platform* p)
    : previous_(g_override.exchange(p, std::memory_order_acq_rel)) {}

ScopedPlatform::~ScopedPlatform() {
  g_override.store(previous_, std::memory_order_release);
}

}  // namespace platform
