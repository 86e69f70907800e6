// The platform's file calls (GetFileAttributesW, FindFirstFileW and
// FindNextFileW, DeleteFileW, SHFileOperationW, CreateDirectoryW on
// Windows) on real directories; the same results on every platform.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/text.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& path) { return fs::path(path).wstring(); }

// Name -> is_directory of what a listing of `pattern` visits.
std::map<std::wstring, bool> List(const std::wstring& pattern,
                                  uint32_t* result) {
  std::map<std::wstring, bool> seen;
  *result = platform::Current()->ListDirectory(
      pattern, [&](const platform::DirEntry& e) -> uint32_t {
        EXPECT_TRUE(seen.emplace(e.name, e.is_directory).second)
            << "listed twice";
        return 0;
      });
  return seen;
}

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.log", "12345");
    dir_.Write("B.LOG", "");
    dir_.Write("notes.txt", "n");
    dir_.Write("sub/inner.log", "i");
  }
  std::wstring Path(const std::string& relative) const {
    return Wide(dir_.Sub(relative));
  }

  TempDir dir_;
};

TEST_F(DirectoryTest, ListingMatchesLikeWin32) {
  struct Row {
    const char* pattern;
    uint32_t result;
    std::map<std::wstring, bool> entries;
  };
  const Row rows[] = {
      {"*.*",
       platform::kListOk,
       {{L".", true},
        {L"..", true},
        {L"a.log", false},
        {L"B.LOG", false},
        {L"notes.txt", false},
        {L"sub", true}}},
      {"*.log", platform::kListOk, {{L"a.log", false}, {L"B.LOG", false}}},
      {"?.LOG", platform::kListOk, {{L"a.log", false}, {L"B.LOG", false}}},
      {"notes.*", platform::kListOk, {{L"notes.txt", false}}},
      {"*.none", platform::kErrorFileNotFound, {}},
      {"missing/*.*", platform::kErrorPathNotFound, {}},
  };
  for (const Row& row : rows) {
    uint32_t result = 0;
    EXPECT_EQ(List(Path(row.pattern), &result), row.entries) << row.pattern;
    EXPECT_EQ(result, row.result) << row.pattern;
  }
}

TEST_F(DirectoryTest, ListingReportsSizeAndStopsOnRequest) {
  uint64_t size = 0;
  bool stopped = false;
  bool visited_after_stop = false;
  uint32_t r = platform::Current()->ListDirectory(
      Path("*.*"), [&](const platform::DirEntry& e) -> uint32_t {
        visited_after_stop = visited_after_stop || stopped;
        if (e.name != L"a.log") return 0;
        size = e.size;
        stopped = true;
        return 42;
      });
  EXPECT_EQ(r, 42u);
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(visited_after_stop);
}

TEST_F(DirectoryTest, Attributes) {
  struct Row {
    const char* path;
    bool exists;
    bool is_directory;
  };
  const Row rows[] = {
      {"a.log", true, false},
      {"sub", true, true},
      {"missing", false, false},
      {"missing/a.log", false, false},
  };
  for (const Row& row : rows) {
    bool is_directory = !row.is_directory;
    EXPECT_EQ(platform::Current()->GetAttributes(Path(row.path), &is_directory),
              row.exists)
        << row.path;
    if (row.exists) {
      EXPECT_EQ(is_directory, row.is_directory) << row.path;
    }
  }
  EXPECT_TRUE(platform::Current()->GetAttributes(Path("sub"), nullptr));
}

TEST_F(DirectoryTest, RemoveListedFileAndTree) {
  platform::Platform* p = platform::Current();
  std::map<std::wstring, platform::DirEntry> listed;
  p->ListDirectory(Path("*.*"), [&](const platform::DirEntry& e) -> uint32_t {
    listed[e.name] = e;
    return 0;
  });
  ASSERT_EQ(listed.count(L"a.log"), 1u);
  EXPECT_TRUE(listed[L"a.log"].is_regular);
  EXPECT_FALSE(listed[L"sub"].is_regular);
  EXPECT_TRUE(p->RemoveListedFile(listed[L"a.log"]));
  EXPECT_FALSE(fs::exists(dir_.Sub("a.log")));
  EXPECT_FALSE(p->RemoveListedFile(listed[L"a.log"]));  // gone
  EXPECT_FALSE(p->RemoveListedFile(listed[L"sub"]));    // no file
  EXPECT_TRUE(fs::exists(dir_.Sub("sub/inner.log")));

  dir_.Write("tree/one/two/f.txt", "f");
  dir_.Write("tree/g.txt", "g");
  uint32_t error = 0;
  std::shared_ptr<platform::Directory> top = p->OpenDirectory(Path(""), &error);
  ASSERT_NE(top, nullptr) << error;
  EXPECT_TRUE(p->RemoveTree(top, L"tree", platform::WalkLimits(), nullptr));
  EXPECT_FALSE(fs::exists(dir_.Sub("tree")));
  EXPECT_TRUE(fs::exists(dir_.Sub("notes.txt")));
  EXPECT_FALSE(p->RemoveTree(top, L"tree", platform::WalkLimits(), nullptr));
  EXPECT_FALSE(
      p->RemoveTree(top, L"notes.txt", platform::WalkLimits(), nullptr))
      << "no directory";
  EXPECT_TRUE(fs::exists(dir_.Sub("notes.txt")));

  // Asked to stop after two entries: what is left stays, and it says so.
  for (int i = 0; i < 5; ++i) {
    dir_.Write("stopped/f" + std::to_string(i) + ".txt", "f");
  }
  int asked = 0;
  EXPECT_FALSE(p->RemoveTree(top, L"stopped", platform::WalkLimits(),
                             [&] { return ++asked > 2; }));
  EXPECT_EQ(FileNames(dir_.Sub("stopped")).size(), 3u);
}

// A directory of the host's or the user's, made with the parents it lacks;
// an existing one opened as it is, and a file where one should be refused.
TEST_F(DirectoryTest, OpenMadeDirectoryMakesWhatIsMissing) {
  platform::Platform* p = platform::Current();
  uint32_t error = 0;
  EXPECT_NE(platform::OpenMadeDirectory(p, Path("sub"), &error), nullptr);
  EXPECT_NE(platform::OpenMadeDirectory(p, Path("made/deeper/deepest"), &error),
            nullptr)
      << error;
  EXPECT_TRUE(fs::is_directory(dir_.Sub("made/deeper/deepest")));
  EXPECT_EQ(platform::OpenMadeDirectory(p, Path("notes.txt/below"), &error),
            nullptr);
  EXPECT_EQ(error, platform::kErrorNotADirectory);
  EXPECT_FALSE(fs::exists(dir_.Sub("notes.txt/below")));
}

// A listing tells when each entry was last written, as the system keeps it.
TEST_F(DirectoryTest, ListingGivesTheModificationTime) {
  const auto written =
      fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(dir_.Sub("notes.txt"), written);
  platform::Platform* p = platform::Current();
  int64_t modified = 0;
  p->ListDirectory(Path("*.*"), [&](const platform::DirEntry& e) -> uint32_t {
    if (e.name == L"notes.txt") modified = e.modification_time;
    return 0;
  });
  const int64_t age = p->Now() - modified;
  EXPECT_GE(age, 30 * 3600 - 5);
  EXPECT_LE(age, 30 * 3600 + 5);
}

TEST_F(DirectoryTest, MakeDirectoriesMakesEachMissingName) {
  platform::Platform* p = platform::Current();
  uint32_t error = 0;
  std::shared_ptr<platform::Directory> made =
      platform::MakeDirectories(p, Path(""), L"new/deeper\\log/", &error);
  ASSERT_NE(made, nullptr) << error;
  EXPECT_TRUE(fs::is_directory(dir_.Sub("new/deeper/log")));
  std::FILE* f =
      p->OpenFileIn(made, L"x.log", platform::FileMode::kAppendHeld, nullptr);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir_.Sub("new/deeper/log/x.log")));
  EXPECT_NE(platform::MakeDirectories(p, Path(""), L"new/deeper/log", &error),
            nullptr)
      << "already there";
  EXPECT_EQ(platform::MakeDirectories(p, Path(""), L"a.log/below", &error),
            nullptr);
  EXPECT_EQ(error, platform::kErrorNotADirectory);
  EXPECT_EQ(platform::MakeDirectories(p, Path("missing"), L"below", &error),
            nullptr);
  EXPECT_FALSE(fs::exists(dir_.Sub("missing")));
  EXPECT_EQ(p->OpenDirectory(L"", &error), nullptr) << "no base, no root";
}

// Directories named outside the ANSI code page and GBK: made, written,
// read, listed and deleted under their own names. A log file held open for
// writing survives the delete of its directory (another process's cleanup);
// everything else goes.
TEST_F(DirectoryTest, NamesOutsideTheCodePagesAndAHeldLog) {
  platform::Platform* p = platform::Current();
  const char* const names[] = {"j\xC3\xB6rg", "\xED\x95\x9C",
                               "\xF0\x9F\x98\x80"};
  uint32_t error = 0;
  std::shared_ptr<platform::Directory> base =
      p->OpenDirectory(Path(""), &error);
  ASSERT_NE(base, nullptr) << error;
  for (const char* utf8 : names) {
    const std::wstring name = Utf8ToWide(utf8);
    const std::wstring top = Path("") + name;
    const std::wstring logs = top + L"\\Log\\Quorvane\\";
    std::shared_ptr<platform::Directory> dir = platform::MakeDirectories(
        p, Path(""), name + L"\\Log\\Quorvane", &error);
    ASSERT_NE(dir, nullptr) << utf8;
    std::FILE* held = p->OpenFileIn(dir, L"held.log",
                                    platform::FileMode::kAppendHeld, nullptr);
    ASSERT_NE(held, nullptr) << utf8;
    ASSERT_GE(std::fputs("held", held), 0);
    std::fflush(held);
    std::FILE* other = p->OpenFileIn(dir, L"other.log",
                                     platform::FileMode::kAppendHeld, nullptr);
    ASSERT_NE(other, nullptr) << utf8;
    std::fclose(other);
    dir.reset();

    std::string bytes;
    EXPECT_TRUE(
        platform::ReadRegularFile(p, logs + L"held.log", 100, &bytes, nullptr));
    EXPECT_EQ(bytes, "held") << utf8;
    uint32_t result = 0;
    EXPECT_EQ(List(logs + L"*.*", &result),
              (std::map<std::wstring, bool>{{L".", true},
                                            {L"..", true},
                                            {L"held.log", false},
                                            {L"other.log", false}}))
        << utf8;
    EXPECT_EQ(List(Path("*.*"), &result).count(name), 1u) << utf8;

    std::shared_ptr<platform::Directory> named =
        p->OpenSubdirectory(base, name, /*make=*/false, &error);
    ASSERT_NE(named, nullptr) << utf8;
    EXPECT_FALSE(p->RemoveTree(named, L"Log", platform::WalkLimits(), nullptr))
        << utf8;
    named.reset();
    EXPECT_TRUE(p->GetAttributes(logs + L"held.log", nullptr)) << utf8;
    EXPECT_FALSE(p->GetAttributes(logs + L"other.log", nullptr)) << utf8;
    std::fclose(held);
    EXPECT_TRUE(p->RemoveTree(base, name, platform::WalkLimits(), nullptr))
        << utf8;
    EXPECT_FALSE(p->GetAttributes(top, nullptr)) << utf8;
  }
}

}  // namespace
