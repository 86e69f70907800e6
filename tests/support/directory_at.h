// The directory at a path, held open, for the walks of run_log/dir_walk.h,
// which take open directories only, as the library opens them.
//   CountFiles(DirectoryAt(L"/tmp/x/Log/Quorvane"))
//   DeleteDirectory(DirectoryAt(L"/tmp/x/Log"), L"Quorvane")
// Header only: the seam tests, also built for Windows, include it.
#ifndef QUORVANE_TESTS_SUPPORT_DIRECTORY_AT_H_
#define QUORVANE_TESTS_SUPPORT_DIRECTORY_AT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

// The directory at `path` as the system resolves it (a link at its end
// followed), opened by the current platform; null when it cannot be opened.
inline std::shared_ptr<platform::Directory> DirectoryAt(
    const std::wstring& path) {
  uint32_t error = 0;
  return platform::Current()->OpenDirectory(path, &error);
}

#endif  // QUORVANE_TESTS_SUPPORT_DIRECTORY_AT_H_
