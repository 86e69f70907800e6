#include "run_log/run_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log4z.h"
#include "base/text.h"
#include "platform/platform.h"
#include "run_log/dir_walk.h"
#include "support/debug_output.h"
#include "support/directory_at.h"
#include "support/exe_at.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The host executable lies in a test directory and the clock can be
// moved; calls it does not answer go to `target`.
class HostPlatform : public ExeAtPlatform {
 public:
  HostPlatform(std::wstring exe, platform::Platform* target)
      : ExeAtPlatform(std::move(exe), target) {}

  void SetNow(int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }

  int64_t Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ ? *now_ : target()->Now();
  }

 private:
  std::mutex mutex_;
  std::optional<int64_t> now_;
};

// Everything the run's log files in `dir` hold, in name order.
std::string AllLogText(const std::string& dir) {
  std::string text;
  for (const std::string& name : FileNames(dir)) {
    if (name.rfind("app_Main_", 0) == 0)
      text += ReadFileBytes(dir + "/" + name);
  }
  return text;
}

std::string SixDigitPid() {
  char text[16];
  std::snprintf(text, sizeof(text), "%06u",
                platform::Platform::Default()->ProcessId());
  return text;
}

// Runs each test with the host executable in <temp>/host/ and the current
// directory <temp>/cwd/; the run-log directory is <temp>/host/Log/Quorvane.
class RunLogTest : public ::testing::Test {
 protected:
  RunLogTest()
      : host_(Utf8ToWide(temp_.Sub("host/app.exe")), &debug_output_),
        scoped_(&host_) {}

  void SetUp() override {
    fs::create_directories(temp_.Sub("host"));
    fs::create_directories(temp_.Sub("cwd"));
    saved_cwd_ = fs::current_path();
    fs::current_path(temp_.Sub("cwd"));
    // The lines are read from the files; keep the test output quiet.
    log4z::CLogManager::Instance().SetLoggerDisplay(log4z::kMainLogger, false);
  }
  void TearDown() override {
    AppModule::StopLog();
    log4z::CLogManager::Instance().SetLoggerDisplay(log4z::kMainLogger, true);
    fs::current_path(saved_cwd_);
  }

  std::string log_dir() const { return temp_.Sub("host/Log/Quorvane"); }

  TempDir temp_;
  DebugOutputCapture debug_output_{/*wanted=*/false};
  HostPlatform host_;
  platform::ScopedPlatform scoped_;
  fs::path saved_cwd_;
};

// True when `text` has the shape of `shape`, where '9' stands for one digit
// and '+' for any further digits.
bool HasShape(const std::string& text, const std::string& shape) {
  size_t t = 0;
  for (char c : shape) {
    if (c == '9') {
      if (t >= text.size() ||
          !std::isdigit(static_cast<unsigned char>(text[t])))
        return false;
      ++t;
    } else if (c == '+') {
      while (t < text.size() &&
             std::isdigit(static_cast<unsigned char>(text[t])))
        ++t;
    } else {
      if (t >= text.size() || text[t] != c) return false;
      ++t;
    }
  }
  return t == text.size();
}

// The header of a line from WriteAppLog: time, thread id of at least four
// digits, level name.
const char kHeader[] = "9999-99-99 99:99:99.999 [9999+] LOG_ALARM ";

TEST_F(RunLogTest, RunWritesItsLinesIntoTheExeDirectory) {
  AppModule::StartLog(L"Quorvane");
  WriteAppLog("first line");
  WriteAppLog("");
  AppModule::StopLog();

  std::vector<std::string> names = FileNames(log_dir());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(
      HasShape(names[0], "app_Main_999999999999_" + SixDigitPid() + "_000.log"))
      << names[0];
  const std::string text = ReadFileBytes(log_dir() + "/" + names[0]);
  EXPECT_TRUE(HasShape(text, std::string(kHeader) +
                                 "first line run_log.cc:81\r\n" + kHeader +
                                 " run_log.cc:81\r\n"))
      << text;
  EXPECT_FALSE(fs::exists(temp_.Sub("cwd/log"))) << "nothing in the default";
}

TEST_F(RunLogTest, EveryRunIsLogged) {
  AppModule::StartLog(L"Quorvane");
  WriteAppLog("run one");
  AppModule::StopLog();
  WriteAppLog("between runs");
  AppModule::StartLog(L"Quorvane");
  WriteAppLog("run two");
  AppModule::StopLog();

  const std::string text = AllLogText(log_dir());
  EXPECT_NE(text.find("LOG_ALARM run one run_log.cc:81\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("LOG_ALARM run two run_log.cc:81\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("between runs"), std::string::npos);
}

TEST_F(RunLogTest, LongTextIsCutToTheLineBuffer) {
  AppModule::StartLog(L"Quorvane");
  WriteAppLog(std::string(10000, 'x'));
  AppModule::StopLog();

  const std::string line = AllLogText(log_dir());
  ASSERT_EQ(line.size(), log4z::kLineBufferSize);
  const std::string suffix = " run_log.cc:81\r\n";
  EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
  const size_t text_start = line.find("LOG_ALARM ") + 10;
  ASSERT_TRUE(HasShape(line.substr(0, text_start), kHeader));
  EXPECT_EQ(line.substr(text_start, line.size() - suffix.size() - text_start),
            std::string(line.size() - suffix.size() - text_start, 'x'));
}

TEST_F(RunLogTest, WideWriterAlwaysReachesTheDebuggerOutput) {
  AppModule::StopLog();
  WriteAppLogW(L"before start \x7A0E");
  AppModule::StartLog(L"Quorvane");
  WriteAppLogW(L"\x7A0E during the run");
  AppModule::StopLog();

  EXPECT_EQ(debug_output_.Wide(),
            (std::vector<std::wstring>{L"before start \x7A0E\r\n",
                                       L"\x7A0E during the run\r\n"}));
  const std::string text = AllLogText(log_dir());
  EXPECT_TRUE(HasShape(
      text, std::string(kHeader) + "\xCB\xB0 during the run run_log.cc:76\r\n"))
      << "only the line of the run, in GBK: " << text;
}

TEST_F(RunLogTest, PrunesOwnFilesOfTwoDaysInLogButNoSubdirectory) {
  const std::string own = "host_Main_202401010000_000001_000.log";
  temp_.Write("cwd/log/" + own, "old");
  temp_.Write("cwd/log/notes.txt", "a host's own");
  temp_.Write("cwd/log/sub/inner.txt", "inner");
  int64_t created = -1;
  platform::Platform::Default()->ListDirectory(
      Utf8ToWide(temp_.Sub("cwd/log/*.*")), [&](const platform::DirEntry& e) {
        if (e.name == Utf8ToWide(own)) created = e.creation_time;
        return 0u;
      });
  ASSERT_GE(created, 0);

  struct Row {
    int64_t age;
    bool stays;
  };
  const Row rows[] = {
      {47 * 3600, true},
      {48 * 3600 - 1, true},
      {48 * 3600, false},
  };
  for (const Row& r : rows) {
    host_.SetNow(created + r.age);
    AppModule::StartLog(L"Quorvane");
    EXPECT_EQ(fs::exists(temp_.Sub("cwd/log/" + own)), r.stays) << r.age;
    EXPECT_TRUE(fs::exists(temp_.Sub("cwd/log/notes.txt"))) << r.age;
    EXPECT_TRUE(fs::exists(temp_.Sub("cwd/log/sub/inner.txt"))) << r.age;
    AppModule::StopLog();
  }
}

TEST_F(RunLogTest, RunLogDirectoryOfMoreThanTwentyFilesStartsAfresh) {
  struct Row {
    int files;
    bool stays;
  };
  const Row rows[] = {{20, true}, {21, false}};
  for (const Row& r : rows) {
    fs::remove_all(log_dir());
    for (int i = 0; i < r.files; ++i) {
      // Some below subdirectories: they count too.
      temp_.Write("host/Log/Quorvane/" +
                      std::string(i < 15 ? "" : "sub/deeper/") + "f" +
                      std::to_string(i) + ".log",
                  "x");
    }
    AppModule::StartLog(L"Quorvane");
    EXPECT_EQ(fs::exists(log_dir() + "/f0.log"), r.stays) << r.files;
    WriteAppLog("fresh");
    AppModule::StopLog();
    EXPECT_EQ(CountFiles(DirectoryAt(Utf8ToWide(log_dir()))),
              r.stays ? static_cast<uint32_t>(r.files) + 1 : 1u)
        << r.files;
    EXPECT_NE(AllLogText(log_dir()).find("LOG_ALARM fresh run_log.cc:81"),
              std::string::npos);
  }
}

// A failure is logged in GBK after the marker of "增值税转换异常": the
// label's marker, CR LF and the cause with its control characters escaped,
// or the cause alone when no step names it; a character GBK lacks shows as
// '?'.
TEST_F(RunLogTest, FailureIsLoggedInGbkAfterItsMarker) {
  struct Row {
    Failure failure;   // UTF-8
    std::string line;  // UTF-8; converted to GBK as logged
  };
  const std::string stars(44, '*');
  const Row rows[] = {
      {{"主表获取失败", "令牌无效或已过期"},
       stars + "主表获取失败" + stars + "\r\n令牌无效或已过期"},
      {{"附表二获取失败", "第一行\r\n第二行\x1b[2J"},
       stars + "附表二获取失败" + stars + "\r\n第一行\\r\\n第二行\\x1b[2J"},
      {{"主表获取失败", "令牌 \xf0\x9f\x98\x80 无效"},
       stars + "主表获取失败" + stars + "\r\n令牌 ? 无效"},
      {{"", "null\nargument"}, "null\\nargument"},
  };
  AppModule::StartLog(L"Quorvane");
  for (const Row& row : rows) LogRunFailure(row.failure);
  AppModule::StopLog();
  // The texts of the lines, in order: from the level word to the source
  // position (a text may hold CR LF itself).
  const std::string log = AllLogText(log_dir());
  const std::string level = "LOG_ALARM ";
  const std::string end = " run_log.cc:81\r\n";
  std::vector<std::string> texts;
  for (size_t at = log.find(level); at != std::string::npos;
       at = log.find(level, at)) {
    at += level.size();
    const size_t stop = log.find(end, at);
    ASSERT_NE(stop, std::string::npos) << log;
    texts.push_back(log.substr(at, stop - at));
    at = stop + end.size();
  }
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    expected.push_back(stars + Utf8ToAnsi("增值税转换异常") + stars);
    expected.push_back(Utf8ToAnsi(row.line));
  }
  EXPECT_EQ(texts, expected);
}

// A link where the run log's own directories lie: nothing of what it leads
// to is counted, deleted or written, and the debugger output says why.
TEST_F(RunLogTest, LinkAtTheRunLogDirectoryIsReportedAndLeftAlone) {
  struct Row {
    const char* link;    // below host/, to foreign/
    const char* filled;  // below foreign/, 25 files
  };
  const Row rows[] = {{"Log/Quorvane", ""}, {"Log", "Quorvane/"}};
  for (const Row& r : rows) {
    fs::remove_all(temp_.Sub("host/Log"));
    fs::remove_all(temp_.Sub("foreign"));
    for (int i = 0; i < 25; ++i) {
      temp_.Write("foreign/" + std::string(r.filled) + "f" + std::to_string(i),
                  "x");
    }
    fs::create_directories(
        fs::path(temp_.Sub("host/" + std::string(r.link))).parent_path());
    fs::create_directory_symlink(temp_.Sub("foreign"),
                                 temp_.Sub("host/" + std::string(r.link)));
    const size_t before = debug_output_.Wide().size();
    AppModule::StartLog(L"Quorvane");
    WriteAppLog("not written");
    AppModule::StopLog();
    EXPECT_EQ(FileNames(temp_.Sub("foreign/" + std::string(r.filled))).size(),
              25u)
        << r.link;
    const std::vector<std::wstring> said = debug_output_.Wide();
    ASSERT_EQ(said.size(), before + 1) << r.link;
    EXPECT_NE(
        said.back().find(Utf8ToWide(temp_.Sub("host/" + std::string(r.link))) +
                         L" is a link or reparse point"),
        std::wstring::npos)
        << r.link << ": " << WideToUtf8(said.back());
  }
}

}  // namespace
