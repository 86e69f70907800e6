// Paths on POSIX, where a name is any bytes but '/' and NUL: names holding
// '\', bytes that are not UTF-8 or GBK bytes, read from real directories,
// must name the very same entries when they go back to the system. Also the
// walks on deep and self-similar trees, the log file's open, and the delete
// beside another process that writes a log.
#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "run_log/dir_walk.h"
#include "support/directory_at.h"
#include "support/held_log.h"
#include "support/small_stack.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

platform::Platform* Os() { return platform::Platform::Default(); }
std::wstring PathOf(const std::string& bytes) {
  return Os()->PathFromNative(bytes);
}
bool Exists(const std::string& bytes) {
  struct stat st;
  return lstat(bytes.c_str(), &st) == 0;
}

// Names a POSIX directory may hold that text conversions used to change.
const char* const kAwkwardNames[] = {
    "..\\victim.txt",  // '\' is no separator in a name
    "sub\\inner.txt",
    ".\\",
    "\xD6\xD0\xCE\xC4.log",          // GBK bytes, not UTF-8
    "\xEF\xBF\xBD\xEF\xBF\xBD.log",  // U+FFFD U+FFFD as UTF-8
    "j\xC3\xB6rg",                   // outside GBK
    "\xED\xA0\x80",                  // an encoded surrogate
    "\xFF\xFE",
    "\xF0\x9F\x98\x80",  // an emoji
};

TEST(PosixPathTest, SystemBytesComeBackUnchanged) {
  for (const char* name : kAwkwardNames) {
    EXPECT_EQ(Os()->NativePath(PathOf(name)), name) << name;
  }
  // The library's own '\' is a separator.
  EXPECT_EQ(Os()->NativePath(L"Lib\\x.xml"), "Lib/x.xml");
  EXPECT_EQ(Os()->NativePath(PathOf("/h\\d/") + L"Lib\\x.xml"),
            "/h\\d/Lib/x.xml");
}

TEST(PosixPathTest, ListedNamesNameTheSameEntries) {
  TempDir dir;
  for (const char* name : kAwkwardNames) dir.Write(name, name);
  std::set<std::string> found;
  const std::wstring base = PathOf(dir.path() + "/");
  Os()->ListDirectory(
      base + L"*.*", [&](const platform::DirEntry& e) -> uint32_t {
        if (e.name == L"." || e.name == L"..") return 0;
        const std::string native = Os()->NativePath(JoinPath(base, e.name));
        EXPECT_EQ(ReadFileBytes(native), Os()->NativePath(e.name)) << native;
        found.insert(Os()->NativePath(e.name));
        return 0;
      });
  EXPECT_EQ(found, std::set<std::string>(std::begin(kAwkwardNames),
                                         std::end(kAwkwardNames)));
}

// The real system, except that the files a row calls old were created long
// ago.
class AgedPlatform : public platform::PlatformWrapper {
 public:
  explicit AgedPlatform(std::set<std::wstring> old)
      : PlatformWrapper(platform::Platform::Default()), old_(std::move(old)) {}
  uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const platform::DirEntry&)>& visit)
      override {
    return target()->ListDirectory(
        pattern, [&](const platform::DirEntry& e) -> uint32_t {
          platform::DirEntry aged = e;
          if (old_.count(e.name) != 0) aged.creation_time = 0;
          return visit(aged);
        });
  }

 private:
  std::set<std::wstring> old_;
};

TEST(PosixPathTest, PruningDeletesTheOldFilesThemselves) {
  // The log component's own form after each name.
#define OWN "_Main_202401010000_000001_000.log"
  struct Row {
    const char* file;  // below the test directory
    bool old;          // in log/, two days old
    bool kept;
  };
  const Row rows[] = {
      {"log/..\\victim" OWN, true, false},
      {"victim" OWN, false, true},
      {"log/sub\\inner" OWN, true, false},
      {"log/sub/inner" OWN, false, true},
      {"log/\xD6\xD0" OWN, true, false},
      {"log/\xEF\xBF\xBD\xEF\xBF\xBD" OWN, false, true},
      {"log/new" OWN, false, true},
  };
#undef OWN
  TempDir dir;
  std::set<std::wstring> old;
  for (const Row& row : rows) {
    dir.Write(row.file, "x");
    if (row.old) old.insert(PathOf(fs::path(row.file).filename().string()));
  }
  AgedPlatform aged(old);
  platform::ScopedPlatform scoped(&aged);
  const std::wstring log = PathOf(dir.Sub("log/"));
  {
    RmOldFiles old_files;
    ForEachFile(JoinPath(log, L"*.*"), &old_files);
  }
  for (const Row& row : rows) {
    EXPECT_EQ(Exists(dir.Sub(row.file)), row.kept) << row.file;
  }
}

// A directory of its own name with '\' (".\") once made the count walk into
// itself until the stack ran out.
TEST(PosixPathTest, CountOfSelfLookingDirectoriesOnASmallStack) {
  TempDir dir;
  dir.Write("Log/Quorvane/.\\/a.log", "x");
  dir.Write("Log/Quorvane/.\\\\/b.log", "x");
  dir.Write("Log/Quorvane/..\\c.log", "x");
  dir.Write("Log/Quorvane/d.log", "x");
  uint32_t count = 0;
  OnThreadWithStack(kSmallStack, [&] {
    count = CountFiles(DirectoryAt(PathOf(dir.Sub("Log/Quorvane"))));
  });
  EXPECT_EQ(count, 4u);
}

// A chain of `depth` directories "d" below `root` with a file every 100
// levels; made through descriptors, as the path soon exceeds PATH_MAX.
void MakeChain(const std::string& root, int depth) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 1; i <= depth; ++i) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << i;
    int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (i % 100 == 0) {
      int file = openat(fd, "deep.log", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      close(file);
    }
  }
  close(fd);
}

TEST(PosixPathTest, TwoThousandLevelsOnASmallStack) {
  TempDir dir;
  const std::string run_log = dir.Sub("Log/Quorvane");
  dir.Write("Log/Quorvane/top.log", "x");
  dir.Write("Log/Other/keep.log", "x");
  MakeChain(run_log, 2000);
  uint32_t count = 0;
  bool deleted = false;
  OnThreadWithStack(kSmallStack, [&] {
    count = CountFiles(DirectoryAt(PathOf(run_log)));
    deleted = DeleteDirectory(DirectoryAt(PathOf(dir.Sub("Log"))), L"Quorvane");
  });
  // Only the file 100 levels down lies within 260 characters of the
  // run-log directory.
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(Exists(run_log));
  EXPECT_TRUE(Exists(dir.Sub("Log/Other/keep.log")));
}

TEST(PosixPathTest, DeleteRemovesLinksNotWhatTheyName) {
  TempDir dir;
  dir.Write("outside/keep.txt", "x");
  dir.Write("Log/Quorvane/a.log", "x");
  fs::create_directory_symlink(dir.Sub("outside"),
                               dir.Sub("Log/Quorvane/dir-link"));
  fs::create_symlink(dir.Sub("outside/keep.txt"),
                     dir.Sub("Log/Quorvane/file-link"));
  EXPECT_EQ(CountFiles(DirectoryAt(PathOf(dir.Sub("Log/Quorvane")))), 3u);
  EXPECT_TRUE(
      DeleteDirectory(DirectoryAt(PathOf(dir.Sub("Log"))), L"Quorvane"));
  EXPECT_FALSE(Exists(dir.Sub("Log/Quorvane")));
  EXPECT_EQ(ReadFileBytes(dir.Sub("outside/keep.txt")), "x");
}

// Another process writes its log in the run-log directory while this one
// deletes the directory: that file stays, with the directories above it;
// everything else goes.
TEST(PosixPathTest, DeleteKeepsTheLogAnotherProcessIsWriting) {
  TempDir dir;
  const std::string held = dir.Sub("Log/Quorvane/sub/other_Main.log");
  for (int i = 0; i < 21; ++i) {
    dir.Write("Log/Quorvane/" + std::string(i % 2 ? "sub/" : "gone/") + "f" +
                  std::to_string(i) + ".log",
              "x");
  }
  HeldLog other(held);
  ASSERT_TRUE(other.holding());

  EXPECT_FALSE(
      DeleteDirectory(DirectoryAt(PathOf(dir.Sub("Log"))), L"Quorvane"));
  EXPECT_TRUE(other.Release());
  EXPECT_EQ(ReadFileBytes(held), "before\nafter\n");
  EXPECT_FALSE(Exists(dir.Sub("Log/Quorvane/gone")));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir.Sub("Log")))
    left.push_back(e.path().string());
  EXPECT_EQ(left,
            (std::vector<std::string>{dir.Sub("Log/Quorvane"),
                                      dir.Sub("Log/Quorvane/sub"), held}));
}

TEST(PosixPathTest, OpenFileTakesRegularFilesOnlyAndNoLink) {
  TempDir dir;
  dir.Write("file", "content");
  dir.Write("outside", "untouched");
  fs::create_symlink(dir.Sub("outside"), dir.Sub("link"));
  fs::create_symlink(dir.Sub("never-made"), dir.Sub("dangling"));
  fs::create_directory(dir.Sub("directory"));
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  struct Row {
    const char* name;
    platform::FileMode mode;
    bool opens;
  };
  using platform::FileMode;
  const Row rows[] = {
      {"file", FileMode::kReadRegular, true},
      {"link", FileMode::kReadRegular, true},  // a settings file may be a link
      {"fifo", FileMode::kReadRegular, false},
      {"directory", FileMode::kReadRegular, false},
      {"missing", FileMode::kReadRegular, false},
      {"file", FileMode::kAppendHeld, true},
      {"new.log", FileMode::kAppendHeld, true},
      {"link", FileMode::kAppendHeld, false},
      {"dangling", FileMode::kAppendHeld, false},
      {"fifo", FileMode::kAppendHeld, false},
      {"directory", FileMode::kAppendHeld, false},
  };
  for (const Row& row : rows) {
    std::string reason;
    std::FILE* f = Os()->OpenFile(PathOf(dir.Sub(row.name)), row.mode, &reason);
    EXPECT_EQ(f != nullptr, row.opens) << row.name << ": " << reason;
    if (f != nullptr) {
      if (row.mode == FileMode::kAppendHeld) std::fputs("+", f);
      std::fclose(f);
    } else {
      EXPECT_FALSE(reason.empty()) << row.name;
    }
  }
  EXPECT_EQ(ReadFileBytes(dir.Sub("outside")), "untouched");
  EXPECT_FALSE(Exists(dir.Sub("never-made")));
  EXPECT_EQ(ReadFileBytes(dir.Sub("file")), "content+");
  // The descriptor is not inherited by a program the host starts.
  std::FILE* f =
      Os()->OpenFile(PathOf(dir.Sub("file")), FileMode::kAppendHeld, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(f);
}

// Anyone who may read a log file may lock it: the writer must not wait.
TEST(PosixPathTest, LogFileLockedBySomeoneElseIsStillWritten) {
  TempDir dir;
  dir.Write("x.log", "");
  const int reader = open(dir.Sub("x.log").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_EX), 0);
  std::FILE* f = Os()->OpenFile(PathOf(dir.Sub("x.log")),
                                platform::FileMode::kAppendHeld, nullptr);
  ASSERT_NE(f, nullptr);
  std::fputs("line", f);
  std::fclose(f);
  close(reader);
  EXPECT_EQ(ReadFileBytes(dir.Sub("x.log")), "line");
}

}  // namespace

#endif  // !defined(_WIN32)
