#include "run_log/dir_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "support/directory_at.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in the current directory <temp>/cwd/, so that relative
// patterns and paths name the test's own files.
class DirWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.Sub("cwd"));
    saved_cwd_ = fs::current_path();
    fs::current_path(temp_.Sub("cwd"));
  }
  void TearDown() override { fs::current_path(saved_cwd_); }

  TempDir temp_;
  fs::path saved_cwd_;
};

// Records the paths ForEachFile passes and stops at a chosen name.
class RecordingFilter : public DirFilter {
 public:
  explicit RecordingFilter(std::wstring stop_at = L"")
      : stop_at_(std::move(stop_at)) {}
  uint32_t OnFile(const std::wstring& path,
                  const platform::DirEntry& entry) override {
    paths.push_back(path);
    return entry.name == stop_at_ ? 7 : 0;
  }

  std::vector<std::wstring> paths;

 private:
  std::wstring stop_at_;
};

TEST_F(DirWalkTest, ForEachFileNamesEntriesFromThePatternBase) {
  temp_.Write("cwd/walk/a.txt", "a");
  temp_.Write("cwd/walk/b.txt", "b");
  temp_.Write("cwd/walk/sub/c.txt", "c");
  const std::wstring root = Utf8ToWide(temp_.Sub("cwd"));

  RecordingFilter with_base;
  EXPECT_EQ(ForEachFile(root + L"/walk\\*.*", &with_base), 0u);
  const std::wstring base = root + L"/walk\\";
  EXPECT_EQ(with_base.paths, (std::vector<std::wstring>{
                                 base + L".", base + L"..", base + L"a.txt",
                                 base + L"b.txt", base + L"sub"}));

  RecordingFilter bare;
  EXPECT_EQ(ForEachFile(L"walk/*.txt", &bare), 0u);
  EXPECT_EQ(bare.paths, (std::vector<std::wstring>{L"a.txt", L"b.txt"}));

  RecordingFilter stops(L"a.txt");
  EXPECT_EQ(ForEachFile(L"walk/*.*", &stops), 7u);
  EXPECT_EQ(stops.paths.back(), L"a.txt");

  EXPECT_EQ(ForEachFile(L"walk/*.*", nullptr), 0u);
  EXPECT_EQ(ForEachFile(L"missing/*.*", &bare), platform::kErrorPathNotFound);
}

TEST_F(DirWalkTest, ForEachFilePassesOverPathsBeyondTheBuffer) {
  const std::string long_name(240, 'n');
  temp_.Write("cwd/walk/" + long_name, "x");
  temp_.Write("cwd/walk/short", "x");
  const std::wstring pattern = Utf8ToWide(temp_.Sub("cwd")) + L"/walk\\*.*";
  ASSERT_GT(pattern.size() - 3 + long_name.size(), 260u);
  RecordingFilter filter;
  EXPECT_EQ(ForEachFile(pattern, &filter), 0u);
  ASSERT_FALSE(filter.paths.empty());
  EXPECT_EQ(filter.paths.back().substr(filter.paths.back().size() - 6),
            L"\\short");
  for (const std::wstring& p : filter.paths) EXPECT_LE(p.size(), 260u);
}

TEST_F(DirWalkTest, CountFilesAndDeleteDirectory) {
  temp_.Write("cwd/tree/a", "a");
  temp_.Write("cwd/tree/one/b", "b");
  temp_.Write("cwd/tree/one/two/c", "c");
  temp_.Write("cwd/tree/one/two/d", "d");
  fs::create_directories(temp_.Sub("cwd/tree/empty"));
  fs::create_directories(temp_.Sub("cwd/bare"));
  struct Row {
    std::wstring dir;
    uint32_t count;
  };
  const Row rows[] = {
      {Utf8ToWide(temp_.Sub("cwd/tree")), 4},
      {L"tree/one", 3},
      {L"bare", 0},
      {L"missing", 0},
      {L"", 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CountFiles(DirectoryAt(r.dir)), r.count) << WideToUtf8(r.dir);
  }
  EXPECT_TRUE(DeleteDirectory(DirectoryAt(L"."), L"tree"));
  EXPECT_FALSE(fs::exists(temp_.Sub("cwd/tree")));
  EXPECT_FALSE(DeleteDirectory(DirectoryAt(L"."), L"tree"));
}

}  // namespace
