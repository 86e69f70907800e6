// Run-log pruning over the platform's listing, deletion and file times
// (FindFirstFileW, DeleteFileW, SHFileOperationW on Windows), called
// directly; the same rows hold on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "platform/platform.h"
#include "run_log/dir_walk.h"
#include "support/directory_at.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& path) { return fs::path(path).wstring(); }

// The clock stands where a row puts it; everything else is the real system.
class ClockPlatform : public platform::PlatformWrapper {
 public:
  ClockPlatform() : PlatformWrapper(platform::Platform::Default()) {}
  int64_t Now() override { return now_; }
  void set_now(int64_t now) { now_ = now; }

 private:
  int64_t now_ = 0;
};

// `dir` with '/' separators and a closing one, like "./log/": the walk's
// pattern then has no backslash and the filter gets bare names.
std::wstring SlashDirectory(const std::string& dir) {
  std::wstring w = Wide(dir);
  std::replace(w.begin(), w.end(), L'\\', L'/');
  return w + L"/";
}

// The creation time the platform reports for `name` in `dir`; -1 if absent.
int64_t CreationTime(const std::wstring& dir, const std::wstring& name) {
  int64_t created = -1;
  platform::Platform::Default()->ListDirectory(
      JoinPath(dir, L"*.*"), [&](const platform::DirEntry& e) -> uint32_t {
        if (e.name == name) created = e.creation_time;
        return 0;
      });
  return created;
}

// A name of the log component's own form, and names it never writes.
const char kOwnLog[] = "host_Main_202401010000_000001_000.log";
const char* const kForeign[] = {"notes.txt", "myproduct-2026-12-01.log",
                                "host_Main_202401010000_000001_000.LOG.bak"};

TEST(RmOldFilesTest, DeletesOwnFilesOfTwoWholeDaysByCreationTime) {
  struct Row {
    const char* what;
    int64_t age;  // seconds from the file's creation to now
    bool deleted;
  };
  const Row rows[] = {
      {"47 hours", 47 * 3600, false},
      {"a second short of 48 hours", 48 * 3600 - 1, false},
      {"48 hours", 48 * 3600, true},
      {"a week", 7 * 24 * 3600, true},
      {"created in the future", -3600, false},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.Write(std::string("log/") + kOwnLog, "old");
    for (const char* name : kForeign)
      dir.Write(std::string("log/") + name, "x");
    dir.Write(std::string("log/sub/") + kOwnLog, "inner");
    const std::wstring log = SlashDirectory(dir.Sub("log"));
    const int64_t created = CreationTime(log, Wide(kOwnLog));
    ASSERT_GT(created, 0) << row.what;

    ClockPlatform clock;
    clock.set_now(created + row.age);
    platform::ScopedPlatform scoped(&clock);
    {
      RmOldFiles old_files;
      EXPECT_EQ(ForEachFile(JoinPath(log, L"*.*"), &old_files), 0u) << row.what;
      EXPECT_TRUE(fs::exists(dir.Sub(std::string("log/") + kOwnLog)))
          << row.what << ": deleted before the filter went";
    }
    EXPECT_EQ(!fs::exists(dir.Sub(std::string("log/") + kOwnLog)), row.deleted)
        << row.what;
    // Other programs' files stay, whatever their age.
    for (const char* name : kForeign) {
      EXPECT_TRUE(fs::exists(dir.Sub(std::string("log/") + name)))
          << row.what << ": " << name;
    }
    // Directories are skipped, and the walk does not go below them.
    EXPECT_TRUE(fs::exists(dir.Sub(std::string("log/sub/") + kOwnLog)))
        << row.what;
  }
}

TEST(RmOldFilesTest, MissingDirectoryIsReportedAndDeletesNothing) {
  TempDir dir;
  dir.Write(kOwnLog, "x");
  const std::wstring log = SlashDirectory(dir.Sub("log"));
  ClockPlatform clock;
  clock.set_now(INT64_MAX / 2);
  platform::ScopedPlatform scoped(&clock);
  {
    RmOldFiles old_files;
    EXPECT_EQ(ForEachFile(JoinPath(log, L"*.*"), &old_files),
              platform::kErrorPathNotFound);
  }
  EXPECT_TRUE(fs::exists(dir.Sub(kOwnLog)));
}

// The directory Log/ as a path joined onto an executable directory ending
// in the platform's separator: <dir>/Log/, with the run-log directory
// Quorvane in it.
std::wstring LogDirectory(const TempDir& dir) {
  return JoinPath(
      Wide(dir.path()) + static_cast<wchar_t>(fs::path::preferred_separator),
      L"/Log/");
}
std::wstring RunLogDirectory(const TempDir& dir) {
  return LogDirectory(dir) + L"Quorvane";
}

TEST(RunLogDirectoryTest, FilesAreCountedThroughSubdirectories) {
  struct Row {
    int files;  // spread over three levels
    uint32_t counted;
  };
  const Row rows[] = {{0, 0}, {1, 1}, {20, 20}, {21, 21}};
  for (const Row& row : rows) {
    TempDir dir;
    fs::create_directories(dir.Sub("Log/Quorvane/empty/deeper"));
    for (int i = 0; i < row.files; ++i) {
      const char* level = i % 3 == 0 ? "" : i % 3 == 1 ? "a/" : "a/b/";
      dir.Write("Log/Quorvane/" + std::string(level) + "f" + std::to_string(i) +
                    ".log",
                "x");
    }
    EXPECT_EQ(CountFiles(DirectoryAt(RunLogDirectory(dir))), row.counted)
        << row.files;
  }
  TempDir dir;
  EXPECT_EQ(CountFiles(DirectoryAt(RunLogDirectory(dir))), 0u);  // missing
  EXPECT_EQ(CountFiles(nullptr), 0u);
}

TEST(RunLogDirectoryTest, DeleteDirectoryRemovesTheWholeTree) {
  TempDir dir;
  for (int i = 0; i < 21; ++i) {
    dir.Write("Log/Quorvane/" + std::string(i < 10 ? "" : "sub/deeper/") + "f" +
                  std::to_string(i) + ".log",
              "x");
  }
  dir.Write("Log/Other/keep.log", "x");
  ASSERT_EQ(CountFiles(DirectoryAt(RunLogDirectory(dir))), 21u);
  const std::shared_ptr<platform::Directory> log =
      DirectoryAt(LogDirectory(dir));
  EXPECT_TRUE(DeleteDirectory(log, L"Quorvane"));
  EXPECT_FALSE(fs::exists(dir.Sub("Log/Quorvane")));
  EXPECT_TRUE(fs::exists(dir.Sub("Log/Other/keep.log")));
  EXPECT_FALSE(DeleteDirectory(log, L"Quorvane"));  // nothing left to delete
  EXPECT_FALSE(DeleteDirectory(nullptr, L"Quorvane"));
}

// The system with the walks' limits lowered, so that a tree beyond them
// is made in a moment (the real ones are 4,096 levels and 2^20 entries).
class LowWalkLimits : public platform::PlatformWrapper {
 public:
  explicit LowWalkLimits(platform::WalkLimits limits)
      : PlatformWrapper(platform::Platform::Default()), limits_(limits) {}
  void WalkTree(const std::shared_ptr<platform::Directory>& top,
                const platform::WalkLimits&,
                const std::function<platform::WalkStep(
                    const platform::DirEntry&, size_t)>& visit) override {
    target()->WalkTree(top, limits_, visit);
  }
  bool RemoveTree(const std::shared_ptr<platform::Directory>& parent,
                  const std::wstring& name, const platform::WalkLimits&,
                  const std::function<bool()>& stop) override {
    return target()->RemoveTree(parent, name, limits_, stop);
  }

 private:
  platform::WalkLimits limits_;
};

// A tree deeper or larger than a walk takes is counted and deleted as far
// as the limits reach; what lies beyond them stays, with the directories
// above it, and the delete says that it was not complete.
TEST(RunLogDirectoryTest, WalksEndAtTheirLimits) {
  {
    TempDir dir;
    dir.Write("Log/Quorvane/top.log", "x");
    std::string level = "Log/Quorvane";
    for (int i = 1; i <= 5; ++i) {
      level += "/d";
      dir.Write(level + "/f.log", "x");
    }
    platform::WalkLimits limits;
    limits.depth = 3;
    LowWalkLimits low(limits);
    platform::ScopedPlatform scoped(&low);
    // The files of the top and of the three levels it enters.
    EXPECT_EQ(CountFiles(DirectoryAt(RunLogDirectory(dir))), 4u);
    EXPECT_FALSE(DeleteDirectory(DirectoryAt(LogDirectory(dir)), L"Quorvane"));
    EXPECT_FALSE(fs::exists(dir.Sub("Log/Quorvane/top.log")));
    EXPECT_FALSE(fs::exists(dir.Sub("Log/Quorvane/d/d/d/f.log")));
    EXPECT_TRUE(fs::exists(dir.Sub("Log/Quorvane/d/d/d/d/f.log")));
    EXPECT_TRUE(fs::exists(dir.Sub("Log/Quorvane/d/d/d/d/d/f.log")));
  }
  {
    TempDir dir;
    for (int i = 0; i < 30; ++i) {
      dir.Write("Log/Quorvane/f" + std::to_string(i) + ".log", "x");
    }
    platform::WalkLimits limits;
    limits.entries = 10;
    LowWalkLimits low(limits);
    platform::ScopedPlatform scoped(&low);
    EXPECT_EQ(CountFiles(DirectoryAt(RunLogDirectory(dir))), 10u);
    EXPECT_FALSE(DeleteDirectory(DirectoryAt(LogDirectory(dir)), L"Quorvane"));
    EXPECT_EQ(FileNames(dir.Sub("Log/Quorvane")).size(), 20u);
  }
}

}  // namespace
