#include "run_log/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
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
#include "support/no_descriptor_left.h"
#include "support/temp_dir.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;

// The host executable lies in a test directory, the clock can be moved and
// the user's own directory is one of the test's; calls it does not answer
// go to `target`.
class HostPlatform : public ExeAtPlatform {
 public:
  HostPlatform(std::wstring exe, platform::Platform* target)
      : ExeAtPlatform(std::move(exe), target) {}

  // The per-user base directory, or none for an empty one.
  void SetUserDirectory(std::wstring base) { user_ = std::move(base); }
  bool PerUserLogDirectory(std::wstring* base, std::wstring* below) override {
    if (user_.empty()) return false;
    *base = user_;
    *below = L"quorvane/log";
    return true;
  }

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
  std::wstring user_;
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
    host_.SetUserDirectory(Utf8ToWide(temp_.Sub("user")));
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
  // The run-log directory of the user's own: <user>/quorvane/log/<exe name>.
  std::string user_log_dir() const {
    return temp_.Sub("user/quorvane/log/app");
  }

  // The run log of a host in host/, in its Log/Quorvane or in `log_dir`.
  void StartLog(const std::string& log_dir = "") {
    AppModule::StartLog(L"Quorvane", {Utf8ToWide(temp_.Sub("host/")),
                                      Utf8ToWide(log_dir), nullptr});
  }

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
  StartLog();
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
  StartLog();
  WriteAppLog("run one");
  AppModule::StopLog();
  WriteAppLog("between runs");
  StartLog();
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
  StartLog();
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
  StartLog();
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
    StartLog();
    EXPECT_EQ(fs::exists(temp_.Sub("cwd/log/" + own)), r.stays) << r.age;
    EXPECT_TRUE(fs::exists(temp_.Sub("cwd/log/notes.txt"))) << r.age;
    EXPECT_TRUE(fs::exists(temp_.Sub("cwd/log/sub/inner.txt"))) << r.age;
    AppModule::StopLog();
  }
}

// Gives the file `path` a modification time `age` seconds in the past.
void AgeFile(const std::string& path, int age) {
  fs::last_write_time(
      path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

// Past 20 files, the 20 newest of the component's own logs stay, the
// run's own among them; in the library's own directory everything else
// goes, in a host's directory nothing else is touched.
TEST_F(RunLogTest, KeepsTheTwentyNewestOwnLogs) {
  struct Row {
    const char* what;
    bool host_directory;  // the host names the directory, else the default
    int own;              // old own logs, the i-th i + 1 hours old
    int others;           // other files, of other programs
    int kept_own;         // old own logs left: the newest
    bool others_stay;
  };
  const Row rows[] = {
      {"19 logs", false, 19, 0, 19, true},
      {"25 logs and other files", false, 25, 3, 19, false},
      {"5 logs and 20 other files", false, 5, 20, 5, false},
      {"a host's directory: 25 logs and 25 files of other programs", true, 25,
       25, 19, true},
      {"a host's directory: 20 logs", true, 20, 0, 19, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string dir =
        r.host_directory ? temp_.Sub("host's logs") : log_dir();
    fs::remove_all(dir);
    for (int i = 0; i < r.own; ++i) {
      temp_.Write(fs::path(dir).lexically_relative(temp_.path()).string() +
                      "/" + OwnLogName(i),
                  "old");
      AgeFile(dir + "/" + OwnLogName(i), 3600 * (i + 1));
    }
    // Another program's files, one of them named like a log of ours
    // but inside a subdirectory, and one of ours that is no regular file.
    for (int i = 0; i < r.others; ++i) {
      const std::string name = i % 3 == 0 ? "sub/" + OwnLogName(i)
                               : i % 3 == 1
                                   ? "notes-" + std::to_string(i) + ".txt"
                                   : "app-" + std::to_string(i) + ".log";
      temp_.Write(
          fs::path(dir).lexically_relative(temp_.path()).string() + "/" + name,
          "other");
    }
    StartLog(r.host_directory ? dir : "");
    WriteAppLog("this run");
    AppModule::StopLog();

    std::vector<std::string> own;
    int others = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      const bool top = e.path().parent_path() == fs::path(dir);
      if (top && log4z::IsLogFileName(Utf8ToWide(name))) {
        own.push_back(name);
      } else {
        ++others;
      }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < r.kept_own; ++i) expected.push_back(OwnLogName(i));
    std::sort(expected.begin(), expected.end());
    // This run's own file sorts first ("app_" before "other_").
    std::sort(own.begin(), own.end());
    ASSERT_EQ(own.size(), expected.size() + 1);
    EXPECT_EQ(own.front().rfind("app_Main_", 0), 0u) << own.front();
    own.erase(own.begin());
    EXPECT_EQ(own, expected);
    EXPECT_EQ(others, r.others_stay ? r.others : 0);
    EXPECT_NE(AllLogText(dir).find("LOG_ALARM this run run_log.cc:81"),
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
      // What GBK lacks, and a name's bytes that are not UTF-8, as escapes
      // that keep them.
      {{"主表获取失败", "令牌 \xf0\x9f\x98\x80 无效 \xed\x95\x9c"},
       stars + "主表获取失败" + stars + "\r\n令牌 \\U0001f600 无效 \\ud55c"},
      {{"备份配置文件丢失", "template /h/j\xc3\xb6rg\xff/a.xml: no such file"},
       stars + "备份配置文件丢失" + stars +
           "\r\ntemplate /h/j\\u00f6rg\\xff/a.xml: no such file"},
      {{"", "null\nargument"}, "null\\nargument"},
  };
  StartLog();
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

// Where the run log cannot go (a link at Log or Log/Quorvane, a Log that
// is a file, a directory the user may not write), it goes to the user's own
// directory, and its first line and the debugger output say so and why.
// Nothing of what a link leads to is counted, deleted or written.
TEST_F(RunLogTest, RunLogThatCannotBeWrittenGoesToTheUsersDirectory) {
  struct Row {
    const char* what;
    std::function<void()> make;
    std::string why;  // the end of the reason
  };
  const auto link = [this](const std::string& at, const std::string& filled) {
    for (int i = 0; i < 25; ++i) {
      temp_.Write("foreign/" + filled + OwnLogName(i), "x");
    }
    fs::create_directories(fs::path(temp_.Sub("host/" + at)).parent_path());
    fs::create_directory_symlink(temp_.Sub("foreign"), temp_.Sub("host/" + at));
  };
  const Row rows[] = {
      {"Log/Quorvane a link", [&] { link("Log/Quorvane", ""); },
       temp_.Sub("host/Log/Quorvane") + ": is a link or reparse point"},
      {"Log a link", [&] { link("Log", "Quorvane/"); },
       temp_.Sub("host/Log") + ": is a link or reparse point"},
      {"Log a file", [&] { temp_.Write("host/Log", "a file"); },
       temp_.Sub("host/Log") + ": is not a directory"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(temp_.Sub("host/Log"));
    fs::remove_all(temp_.Sub("foreign"));
    fs::remove_all(temp_.Sub("user"));
    r.make();
    const std::map<std::string, std::string> foreign =
        TreeSnapshot(temp_.Sub("foreign"));
    const size_t before = debug_output_.Wide().size();
    StartLog();
    WriteAppLog("written");
    AppModule::StopLog();
    EXPECT_EQ(TreeSnapshot(temp_.Sub("foreign")), foreign);

    const std::string said =
        "run log in " + user_log_dir() + " (the per-user directory): " + r.why;
    const std::string text = AllLogText(user_log_dir());
    const size_t first = text.find("LOG_ALARM ");
    ASSERT_NE(first, std::string::npos) << "no run log in " << user_log_dir();
    EXPECT_EQ(text.compare(first + 10, said.size(), said), 0) << text;
    EXPECT_NE(text.find("LOG_ALARM written run_log.cc:81"), std::string::npos);
    const std::vector<std::wstring> debugger = debug_output_.Wide();
    ASSERT_EQ(debugger.size(), before + 1);
    EXPECT_EQ(debugger.back(), L"Quorvane: " + Utf8ToWide(said) + L"\r\n");
  }
}

// Wherever the run log goes (Log/Quorvane, a logDir the host names, the
// per-user directory) the taxpayer's figures are for the host's user
// alone, whatever the umask: the directories made there 0700, the log file
// 0600. A hard link planted at the log's predictable name is never written
// through: the next index is taken.
TEST_F(RunLogTest, EveryPlaceOfTheRunLogIsForItsUserAlone) {
  struct Row {
    const char* what;
    std::string log_dir;  // the host's, or empty
    std::function<void()> make;
    std::string dir;                // where the log goes
    std::vector<std::string> made;  // the directories the run makes
  };
  const Row rows[] = {
      {"Log/Quorvane",
       "",
       [] {},
       log_dir(),
       {temp_.Sub("host/Log"), log_dir()}},
      {"a logDir of the host's",
       temp_.Sub("hostlogs/run"),
       [] {},
       temp_.Sub("hostlogs/run"),
       {temp_.Sub("hostlogs"), temp_.Sub("hostlogs/run")}},
      {"the per-user directory",
       "",
       [this] { temp_.Write("host/Log", "a file"); },
       user_log_dir(),
       {temp_.Sub("user/quorvane"), temp_.Sub("user/quorvane/log"),
        user_log_dir()}},
  };
  const auto mode = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  };
  const mode_t saved_umask = umask(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* d : {"host/Log", "hostlogs", "user"}) {
      fs::remove_all(temp_.Sub(d));
    }
    fs::create_directories(temp_.Sub("user"));
    r.make();
    StartLog(r.log_dir);
    WriteAppLog("written");
    AppModule::StopLog();
    for (const std::string& made : r.made) {
      EXPECT_EQ(mode(made), 0700u) << made;
    }
    std::vector<std::string> logs = FileNames(r.dir);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(mode(r.dir + "/" + logs[0]), 0600u) << logs[0];

    // Hard links to a file of another at the names of this minute and the
    // next, for this process.
    fs::remove(r.dir + "/" + logs[0]);
    temp_.Write("victim.txt", "another's\n");
    for (const std::time_t t : {std::time(nullptr), std::time(nullptr) + 60}) {
      char minute[16];
      std::strftime(minute, sizeof minute, "%Y%m%d%H%M", std::localtime(&t));
      fs::create_hard_link(
          temp_.Sub("victim.txt"),
          r.dir + "/app_Main_" + minute + "_" + SixDigitPid() + "_000.log");
    }
    StartLog(r.log_dir);
    WriteAppLog("written");
    AppModule::StopLog();
    EXPECT_EQ(ReadFileBytes(temp_.Sub("victim.txt")), "another's\n");
    logs = FileNames(r.dir);
    const auto own = std::find_if(logs.begin(), logs.end(), [](auto& name) {
      return name.find("_001.log") != std::string::npos;
    });
    ASSERT_NE(own, logs.end());
    EXPECT_NE(ReadFileBytes(r.dir + "/" + *own).find("LOG_ALARM written"),
              std::string::npos);
    EXPECT_EQ(mode(r.dir + "/" + *own), 0600u);
  }
  umask(saved_umask);
}

// Without a per-user directory either, the run goes on without a run log,
// and the debugger output and standard error say why.
TEST_F(RunLogTest, NoRunLogWithoutAUsersDirectoryIsReported) {
  host_.SetUserDirectory(L"");
  temp_.Write("host/Log", "a file");
  const size_t before = debug_output_.Wide().size();
  StartLog();
  WriteAppLog("nowhere");
  AppModule::StopLog();
  const std::vector<std::wstring> said = debug_output_.Wide();
  ASSERT_EQ(said.size(), before + 1);
  EXPECT_EQ(said.back(),
            L"Quorvane: no run log: " + Utf8ToWide(temp_.Sub("host/Log")) +
                L": is not a directory; no per-user directory (the "
                L"environment names none)\r\n");
  EXPECT_FALSE(fs::exists(temp_.Sub("user")));
}

// When the process has no descriptor left, the notice names the error as
// the system does, not by a number.
TEST_F(RunLogTest, NoDescriptorLeftIsNamedInTheNotice) {
  const RunLogPlace place{Utf8ToWide(temp_.Sub("host/")), L"", nullptr};
  // The same calls once with descriptors to spare, in a directory that is
  // then taken away.
  AppModule::StartLog(L"Quorvane", place);
  AppModule::StopLog();
  fs::remove_all(temp_.Sub("host/Log"));
  const size_t before = debug_output_.Wide().size();
  bool exhausted = false;
  {
    const NoDescriptorLeft none;
    exhausted = none.exhausted();
    AppModule::StartLog(L"Quorvane", place);
  }
  AppModule::StopLog();
  ASSERT_TRUE(exhausted);
  const std::vector<std::wstring> said = debug_output_.Wide();
  ASSERT_EQ(said.size(), before + 1);
  EXPECT_NE(said.back().find(
                L"cannot be opened or made (EMFILE: Too many open files)"),
            std::wstring::npos)
      << WideToUtf8(said.back());
}

// The notice goes to a pipe at standard error escaped as a log line is: a
// path's control characters can neither start lines of their own nor
// drive a terminal.
TEST_F(RunLogTest, NoticeWithoutARunLogIsEscapedOnStandardError) {
  host_.SetUserDirectory(L"");
  const std::string logs = temp_.Sub("host/logs\n[ERROR] forged\x1b[2J");
  temp_.Write("host/logs\n[ERROR] forged\x1b[2J", "a file");
  std::string notice;
  {
    Pipe pipe;
    StandardErrorTo redirect(pipe.writer());
    StartLog(logs);
    AppModule::StopLog();
    char got[1024] = {};
    const ssize_t n = read(pipe.reader(), got, sizeof got - 1);
    ASSERT_GT(n, 0);
    notice.assign(got, static_cast<size_t>(n));
  }
  EXPECT_EQ(notice, "Quorvane: no run log: " +
                        temp_.Sub("host/logs\\n[ERROR] forged\\x1b[2J") +
                        ": is not a directory; no per-user directory (the "
                        "environment names none)\r\n");
}

}  // namespace
