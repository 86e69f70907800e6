#include "base/log4z.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/exe_at.h"
#include "support/temp_dir.h"
#include "support/terminal.h"

namespace {

// The wide path of the system path `bytes`.
std::wstring PathOf(const std::string& bytes) {
  return platform::Platform::Default()->PathFromNative(bytes);
}

namespace fs = std::filesystem;

// A platform with a clock, thread id, process id and executable that the
// test sets; the writer thread reads the clock too, hence the lock.
class FixedPlatform : public ExeAtPlatform {
 public:
  FixedPlatform() : ExeAtPlatform(L"/opt/host/host.exe") {
    SetTime(2024, 3, 5, 7, 8, 9, 10);
  }

  void SetTime(int year, int month, int day, int hour, int minute, int second,
               int milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    time_ = std::tm{};
    time_.tm_year = year - 1900;
    time_.tm_mon = month - 1;
    time_.tm_mday = day;
    time_.tm_hour = hour;
    time_.tm_min = minute;
    time_.tm_sec = second;
    milliseconds_ = milliseconds;
  }
  void SetThreadId(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_id_ = id;
  }
  void CurrentLocalTime(std::tm* out, int* milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = time_;
    if (milliseconds != nullptr) *milliseconds = milliseconds_;
  }
  uint32_t CurrentThreadId() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_id_;
  }
  uint32_t ProcessId() override { return 4711; }

 private:
  std::mutex mutex_;
  std::tm time_{};
  int milliseconds_ = 0;
  uint32_t thread_id_ = 42;
};

// Fails the log writer's file operations while a fault is set; the rest
// goes to the target.
class FaultPlatform : public platform::PlatformWrapper {
 public:
  enum class Fault { kNone, kMakeDirectories, kOpenFile, kDiskFull };

  using PlatformWrapper::PlatformWrapper;
  void Set(Fault fault) { fault_.store(fault); }

  std::shared_ptr<platform::Directory> OpenSubdirectory(
      const std::shared_ptr<platform::Directory>& parent,
      const std::wstring& name, bool make, uint32_t* error) override {
    if (make && fault_.load() == Fault::kMakeDirectories) {
      *error = 5;  // ERROR_ACCESS_DENIED
      return nullptr;
    }
    return PlatformWrapper::OpenSubdirectory(parent, name, make, error);
  }
  std::FILE* OpenFileIn(const std::shared_ptr<platform::Directory>& dir,
                        const std::wstring& name, platform::FileMode mode,
                        std::string* reason) override {
    switch (fault_.load()) {
      case Fault::kOpenFile:
        if (reason != nullptr) *reason = "refused by the test";
        return nullptr;
      case Fault::kDiskFull:
        // A real stream whose every write fails with ENOSPC.
        return std::fopen("/dev/full", "a");
      default:
        return PlatformWrapper::OpenFileIn(dir, name, mode, reason);
    }
  }

 private:
  std::atomic<Fault> fault_{Fault::kNone};
};

// Records every line the writer takes; holds the writer at the lines whose
// numbers (from 0) it was given until each is released.
class GateSink : public log4z::CLineSink {
 public:
  explicit GateSink(std::set<size_t> holds = {}) : holds_(std::move(holds)) {}

  void OnLine(int, const char* data, size_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t number = lines_.size();
    lines_.emplace_back(data, size);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    // Bounded so that a broken manager fails the test instead of hanging.
    changed_.wait_for(lock, std::chrono::seconds(20),
                      [&] { return holds_.count(number) == 0; });
  }

  // Waits until the writer has handed over `n` lines; false on time-out.
  bool WaitForLines(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return lines_.size() >= n; });
  }
  void Release(size_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    holds_.erase(number);
    changed_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<size_t> holds_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

// The CR LF-terminated lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end + 2 - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

class LogManagerTest : public ::testing::Test {
 protected:
  LogManagerTest() : scoped_(&platform_) {
    manager_.SetLoggerDisplay(log4z::kMainLogger, false);
    manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp_.path()), L"logs");
  }
  ~LogManagerTest() override { manager_.Stop(); }

  std::string dir() const { return temp_.Sub("logs"); }
  std::string MainFile(const char* stamp, const char* index) const {
    return std::string("host_Main_") + stamp + "_004711_" + index + ".log";
  }
  void Push(const std::string& text, const char* file = "src/a.cc",
            int line = 7, int level = log4z::kLevelAlarm) {
    std::unique_ptr<log4z::CLogLine> l =
        manager_.MakeLine(log4z::kMainLogger, level);
    ASSERT_NE(l, nullptr);
    l->Append(text.data(), text.size());
    manager_.PushLine(std::move(l), file, line);
  }

  TempDir temp_;
  FixedPlatform platform_;
  platform::ScopedPlatform scoped_;
  log4z::CLogManager manager_;
};

TEST_F(LogManagerTest, LinesAndFileNameFollowTheLayout) {
  ASSERT_TRUE(manager_.Start());
  ASSERT_TRUE(manager_.SetLoggerLevel(log4z::kMainLogger, log4z::kLevelTrace));
  struct Row {
    int level;
    const char* expected;
  };
  const Row rows[] = {
      {log4z::kLevelTrace,
       "2024-03-05 07:08:09.010 [0042] LOG_TRACE text 0 a.cc:7\r\n"},
      {log4z::kLevelDebug,
       "2024-03-05 07:08:09.010 [0042] LOG_DEBUG text 1 a.cc:7\r\n"},
      {log4z::kLevelInfo,
       "2024-03-05 07:08:09.010 [0042] LOG_INFO  text 2 a.cc:7\r\n"},
      {log4z::kLevelWarn,
       "2024-03-05 07:08:09.010 [0042] LOG_WARN  text 3 a.cc:7\r\n"},
      {log4z::kLevelError,
       "2024-03-05 07:08:09.010 [0042] LOG_ERROR text 4 a.cc:7\r\n"},
      {log4z::kLevelAlarm,
       "2024-03-05 07:08:09.010 [0042] LOG_ALARM text 5 a.cc:7\r\n"},
      {log4z::kLevelFatal,
       "2024-03-05 07:08:09.010 [0042] LOG_FATAL text 6 a.cc:7\r\n"},
  };
  std::string expected;
  for (const Row& r : rows) {
    Push("text " + std::to_string(r.level), "src/a.cc", 7, r.level);
    expected += r.expected;
  }
  // Empty text, a Windows source path, a wide thread id.
  platform_.SetThreadId(1234567);
  Push("", "C:\\src\\run_log.cc", 81);
  expected += "2024-03-05 07:08:09.010 [1234567] LOG_ALARM  run_log.cc:81\r\n";
  manager_.Stop();

  ASSERT_EQ(FileNames(dir()),
            std::vector<std::string>{MainFile("202403050708", "000")});
  EXPECT_EQ(ReadFileBytes(dir() + "/" + MainFile("202403050708", "000")),
            expected);
}

TEST_F(LogManagerTest, FileNameStartsWithTheExecutableBaseName) {
  struct Row {
    const wchar_t* exe;
    const char* prefix;
  };
  const Row rows[] = {
      {L"/opt/host/app", "app_Main_"},
      {L"C:\\Host\\app.exe", "app_Main_"},
      {L"/opt/my.tool.bin", "my.tool_Main_"},
      {L"", "process_Main_"},
  };
  for (const Row& r : rows) {
    TempDir temp;
    platform_.SetExecutable(r.exe);
    manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp.path()), L"");
    manager_.Start();
    Push("x");
    manager_.Stop();
    std::vector<std::string> names = FileNames(temp.path());
    ASSERT_EQ(names.size(), 1u) << r.prefix;
    EXPECT_EQ(names[0], std::string(r.prefix) + "202403050708_004711_000.log");
  }
}

TEST_F(LogManagerTest, PreCheckFollowsStateLoggerAndLevel) {
  EXPECT_FALSE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelFatal))
      << "not started";
  ASSERT_TRUE(manager_.Start());
  EXPECT_TRUE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelDebug));
  EXPECT_FALSE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelTrace))
      << "debug is the default level";
  ASSERT_TRUE(manager_.SetLoggerLevel(log4z::kMainLogger, log4z::kLevelWarn));
  EXPECT_FALSE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelInfo));
  EXPECT_TRUE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelWarn));
  EXPECT_FALSE(manager_.PreCheck(log4z::kMainLogger, 7));
  EXPECT_FALSE(manager_.PreCheck(log4z::kMainLogger, -1));
  EXPECT_FALSE(manager_.PreCheck(1, log4z::kLevelFatal))
      << "there is no logger 1";
  EXPECT_FALSE(manager_.SetLoggerLevel(log4z::kMainLogger, 7));
  EXPECT_FALSE(manager_.SetLoggerPath(1, L"x", L""));
  EXPECT_EQ(manager_.MakeLine(1, log4z::kLevelFatal), nullptr);
  manager_.Stop();
  EXPECT_FALSE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelFatal));
}

TEST_F(LogManagerTest, WriterThreadTakesLinesInOrderAndStopDrainsThem) {
  GateSink sink({0});
  manager_.SetSink(&sink);
  ASSERT_TRUE(manager_.Start());
  const int kLines = 200;
  for (int i = 0; i < kLines; ++i) Push("line " + std::to_string(i));
  // Every PushLine returned while the writer is still held at line 0.
  ASSERT_TRUE(sink.WaitForLines(1));
  EXPECT_EQ(sink.lines().size(), 1u);
  EXPECT_TRUE(FileNames(dir()).empty()) << "nothing written yet";
  EXPECT_NE(sink.threads()[0], std::this_thread::get_id());

  sink.Release(0);
  manager_.Stop();  // lines 1..199 are most likely still queued here

  std::vector<std::string> lines =
      Lines(ReadFileBytes(dir() + "/" + MainFile("202403050708", "000")));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i)],
              "2024-03-05 07:08:09.010 [0042] LOG_ALARM line " +
                  std::to_string(i) + " a.cc:7\r\n");
  }
  EXPECT_EQ(sink.lines(), lines) << "the sink sees what the file gets";
  manager_.SetSink(nullptr);
}

TEST_F(LogManagerTest, StartsAgainAfterEveryStop) {
  manager_.Stop();  // never started: nothing happens
  std::string expected;
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_TRUE(manager_.Start());
    EXPECT_TRUE(manager_.Start()) << "already running";
    EXPECT_TRUE(manager_.PreCheck(log4z::kMainLogger, log4z::kLevelAlarm));
    Push("cycle " + std::to_string(cycle));
    manager_.Stop();
    manager_.Stop();
    expected += "2024-03-05 07:08:09.010 [0042] LOG_ALARM cycle " +
                std::to_string(cycle) + " a.cc:7\r\n";
    // Same minute, same name: each run continues the file.
    EXPECT_EQ(ReadFileBytes(dir() + "/" + MainFile("202403050708", "000")),
              expected);
  }
  // A line pushed while stopped is dropped.
  std::unique_ptr<log4z::CLogLine> late =
      manager_.MakeLine(log4z::kMainLogger, log4z::kLevelAlarm);
  ASSERT_NE(late, nullptr);
  manager_.PushLine(std::move(late), "a.cc", 1);
  manager_.Start();
  manager_.Stop();
  EXPECT_EQ(ReadFileBytes(dir() + "/" + MainFile("202403050708", "000")),
            expected);
}

TEST_F(LogManagerTest, RollsOverPastTheSizeLimitAndAtANewDay) {
  // Each line is 41 + 20 + 9 = 70 bytes. The writer is held before lines 3
  // and 4 go to a file, so that the clock can move meanwhile.
  ASSERT_TRUE(manager_.SetLoggerLimitSize(log4z::kMainLogger, 140));
  GateSink sink({3, 4});
  manager_.SetSink(&sink);
  ASSERT_TRUE(manager_.Start());
  const std::string text(20, 'x');
  Push(text);  // file 000 at 07:08: 70 bytes
  Push(text);  // 70 is not more than 140: 140 bytes
  Push(text);  // 140 is not more than 140 either: 210 bytes
  Push(text);  // 210 is: file 001, opened at 07:09
  ASSERT_TRUE(sink.WaitForLines(4));
  platform_.SetTime(2024, 3, 5, 7, 9, 0, 0);
  sink.Release(3);
  Push(text);  // the next day begins again at 000
  ASSERT_TRUE(sink.WaitForLines(5));
  platform_.SetTime(2024, 3, 6, 0, 0, 1, 0);
  sink.Release(4);
  manager_.Stop();
  manager_.SetSink(nullptr);

  struct Row {
    std::string name;
    size_t lines;
  };
  const Row rows[] = {
      {MainFile("202403050708", "000"), 3},
      {MainFile("202403050709", "001"), 1},
      {MainFile("202403060000", "000"), 1},
  };
  std::vector<std::string> names;
  for (const Row& r : rows) {
    names.push_back(r.name);
    EXPECT_EQ(Lines(ReadFileBytes(dir() + "/" + r.name)).size(), r.lines)
        << r.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FileNames(dir()), names);
  EXPECT_FALSE(manager_.SetLoggerLimitSize(log4z::kMainLogger, 0));
}

TEST_F(LogManagerTest, TextIsCutSoThatTheLineStaysWhole) {
  GateSink sink;
  manager_.SetSink(&sink);
  ASSERT_TRUE(manager_.Start());
  const size_t kHeader = 41;  // "2024-03-05 07:08:09.010 [0042] LOG_ALARM "
  const size_t kSuffix = 9;   // " a.cc:7\r\n"
  const size_t kFits = log4z::kLineBufferSize - kHeader - kSuffix;
  struct Row {
    size_t text;
    size_t kept;
  };
  const Row rows[] = {
      {10000, kFits},     {kFits, kFits},
      {kFits + 1, kFits}, {log4z::kLineBufferSize, kFits},
      {100, 100},
  };
  for (const Row& r : rows) {
    std::unique_ptr<log4z::CLogLine> line =
        manager_.MakeLine(log4z::kMainLogger, log4z::kLevelAlarm);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->size(), kHeader);
    const std::string text(r.text, 'x');
    EXPECT_EQ(line->Append(text.data(), text.size()),
              std::min(r.text, log4z::kLineBufferSize - kHeader - 2));
    manager_.PushLine(std::move(line), "a.cc", 7);
  }
  // A source name longer than the whole buffer still leaves a whole line.
  std::unique_ptr<log4z::CLogLine> line =
      manager_.MakeLine(log4z::kMainLogger, log4z::kLevelAlarm);
  ASSERT_NE(line, nullptr);
  const std::string long_file(9000, 'f');
  manager_.PushLine(std::move(line), long_file.c_str(), 7);
  manager_.Stop();

  std::vector<std::string> lines = sink.lines();
  ASSERT_EQ(lines.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.size(), kHeader + rows[i].kept + kSuffix) << "row " << i;
    EXPECT_EQ(l.substr(kHeader, rows[i].kept), std::string(rows[i].kept, 'x'));
    EXPECT_EQ(l.substr(l.size() - kSuffix), " a.cc:7\r\n");
  }
  const std::string& last = lines.back();
  EXPECT_EQ(last.size(), log4z::kLineBufferSize);
  EXPECT_EQ(last.substr(0, kHeader),
            "2024-03-05 07:08:09.010 [0042] LOG_ALARM ");
  EXPECT_EQ(last.substr(last.size() - 3), "f\r\n");
  EXPECT_EQ(ReadFileBytes(dir() + "/" + MainFile("202403050708", "000")), [&] {
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
  }());
  manager_.SetSink(nullptr);
}

TEST_F(LogManagerTest, UnwritableDirectoryDropsLinesUntilThePathIsFixed) {
  temp_.Write("blocker", "a file where a directory should be");
  manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp_.path()),
                         L"blocker/logs");
  GateSink sink;
  manager_.SetSink(&sink);
  ASSERT_TRUE(manager_.Start());
  Push("lost");
  ASSERT_TRUE(sink.WaitForLines(1));
  // A new directory takes effect with the next line, while running.
  manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp_.path()), L"logs/");
  Push("kept");
  manager_.Stop();

  EXPECT_EQ(sink.lines().size(), 2u);
  EXPECT_EQ(ReadFileBytes(dir() + "/" + MainFile("202403050708", "000")),
            "2024-03-05 07:08:09.010 [0042] LOG_ALARM kept a.cc:7\r\n");
  EXPECT_EQ(FileNames(temp_.path()),
            (std::vector<std::string>{"blocker", "logs"}));
  manager_.SetSink(nullptr);
}

// The directory below the base is the component's own: a link at any of
// its names is never written through, and its lines are dropped as for a
// directory that cannot be made. The base is the system's and may be one.
TEST_F(LogManagerTest, LinkBelowTheBaseIsNeverWrittenThrough) {
  struct Row {
    const char* what;
    const char* link;  // made below the test directory, to "foreign"
    const char* base;  // below the test directory
    const char* below;
    bool written;
  };
  const Row rows[] = {
      {"the last name a link", "host/Log", "host", "Log", false},
      {"a name on the way a link", "host/Log", "host", "Log/Quorvane", false},
      {"the base a link", "host", "host", "Log", true},
  };
  for (const Row& r : rows) {
    TempDir temp;
    fs::create_directories(temp.Sub("foreign"));
    fs::create_directories(fs::path(temp.Sub(r.link)).parent_path());
    fs::create_directory_symlink(temp.Sub("foreign"), temp.Sub(r.link));
    manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp.Sub(r.base)),
                           PathOf(r.below));
    const uint64_t before = manager_.DroppedLines();
    ASSERT_TRUE(manager_.Start());
    Push("x");
    manager_.Stop();
    EXPECT_EQ(manager_.DroppedLines() - before, r.written ? 0u : 1u) << r.what;
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(temp.Sub("foreign")))
      found.push_back(e.path().filename().string());
    if (r.written) {
      EXPECT_EQ(found.size(), 2u) << r.what;  // Log and its file
    } else {
      EXPECT_TRUE(found.empty()) << r.what;
    }
  }
}

TEST(LogFileNameTest, OnlyTheComponentsOwnForm) {
  struct Row {
    const wchar_t* name;
    bool own;
  };
  const Row rows[] = {
      {L"host_Main_202403050708_004711_000.log", true},
      {L"my_host_Main_202403050708_4194304_1000.log", true},
      {L"..\\victim_Main_202403050708_004711_000.log", true},
      {L"myproduct-2026-12-01.log", false},
      {L"notes.txt", false},
      {L"_Main_202403050708_004711_000.log", false},
      {L"host__202403050708_004711_000.log", false},
      {L"Main_202403050708_004711_000.log", false},
      {L"host_Main_20240305070_004711_000.log", false},
      {L"host_Main_2024030507080_004711_000.log", false},
      {L"host_Main_202403050708_04711_000.log", false},
      {L"host_Main_202403050708_004711_00.log", false},
      {L"host_Main_202403050708_004711_000.LOG", false},
      {L"host_Main_202403050708_004711_000.log.txt", false},
      {L"host_Main_202403050708_004711_000", false},
      {L"", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(log4z::IsLogFileName(r.name), r.own) << fs::path(r.name);
  }
}

TEST_F(LogManagerTest,
       FailedFileOperationsDropAndCountLinesAndLaterLinesAreWritten) {
  using Fault = FaultPlatform::Fault;
  struct Row {
    const char* name;
    Fault fault;
    size_t text;  // bytes of each lost line's text
  };
  const Row rows[] = {
      {"directory cannot be made", Fault::kMakeDirectories, 10},
      {"file cannot be opened", Fault::kOpenFile, 10},
      {"disk full, lines held in the stream's buffer", Fault::kDiskFull, 10},
      {"disk full, lines longer than the stream's buffer", Fault::kDiskFull,
       8000},
  };
  FaultPlatform faults(&platform_);
  platform::ScopedPlatform scoped(&faults);
  for (const Row& r : rows) {
    TempDir temp;
    const std::string dir = temp.Sub("logs");
    manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp.path()), L"logs");
    const uint64_t before = manager_.DroppedLines();

    faults.Set(r.fault);
    ASSERT_TRUE(manager_.Start());
    for (int i = 0; i < 3; ++i) Push(std::string(r.text, 'x'));
    manager_.Stop();
    EXPECT_EQ(manager_.DroppedLines() - before, 3u) << r.name;

    // The next run, with the fault gone, logs as if nothing had happened.
    faults.Set(Fault::kNone);
    ASSERT_TRUE(manager_.Start());
    Push("kept");
    manager_.Stop();
    EXPECT_EQ(manager_.DroppedLines() - before, 3u) << r.name;
    EXPECT_EQ(ReadFileBytes(dir + "/" + MainFile("202403050708", "000")),
              "2024-03-05 07:08:09.010 [0042] LOG_ALARM kept a.cc:7\r\n")
        << r.name;
  }
}

// Where standard error goes decides what the console copy does: it goes to
// a terminal a person reads, never into a pipe or a file, and never waits.
// The file always gets every line.
TEST_F(LogManagerTest, ConsoleCopyGoesOnlyToATerminalAndNeverWaits) {
  enum class Target {
    kTerminal,         // read by a person
    kStalledTerminal,  // its reader has stopped reading
    kClosedTerminal,   // its window is gone
    kPipe,             // a host reading its child's output
    kStalledPipe,      // a pipe nobody drains
    kClosedPipe,       // a reader that has gone
    kFile,
  };
  struct Row {
    const char* name;
    Target target;
    bool copies;  // copies are written or counted as dropped
  };
  const Row rows[] = {
      {"terminal", Target::kTerminal, true},
      {"terminal nobody reads", Target::kStalledTerminal, true},
      // A terminal whose window is gone is no longer one to open.
      {"closed terminal", Target::kClosedTerminal, false},
      {"pipe", Target::kPipe, false},
      {"pipe nobody reads", Target::kStalledPipe, false},
      {"pipe whose reader has gone", Target::kClosedPipe, false},
      {"file", Target::kFile, false},
  };
  constexpr size_t kLines = 20;
  manager_.SetLoggerDisplay(log4z::kMainLogger, true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir temp;
    manager_.SetLoggerPath(log4z::kMainLogger, PathOf(temp.path()), L"logs");
    PseudoTerminal terminal;
    Pipe pipe;
    int target = pipe.writer();
    switch (r.target) {
      case Target::kTerminal:
        target = terminal.terminal();
        break;
      case Target::kStalledTerminal:
        terminal.Fill();
        target = terminal.terminal();
        break;
      case Target::kClosedTerminal:
        terminal.CloseReader();
        target = terminal.terminal();
        break;
      case Target::kStalledPipe:
        pipe.Fill();
        break;
      case Target::kClosedPipe:
        pipe.CloseReader();
        break;
      case Target::kFile:
        temp.Write("stderr.txt", "");
        target = open(temp.Sub("stderr.txt").c_str(), O_WRONLY | O_CLOEXEC);
        break;
      case Target::kPipe:
        break;
    }
    const uint64_t dropped_before = manager_.DroppedConsoleCopies();
    std::string expected;
    testing::internal::CaptureStdout();
    {
      StandardErrorTo redirect(target);
      ASSERT_TRUE(manager_.Start());
      for (size_t i = 0; i < kLines; ++i) {
        const std::string text = "console line " + std::to_string(i);
        Push(text);
        expected +=
            "2024-03-05 07:08:09.010 [0042] LOG_ALARM " + text + " a.cc:7\r\n";
      }
      // A writer stuck on standard error fails the row; reading what it
      // waits on then frees it, so that the test can go on.
      auto stopped =
          std::async(std::launch::async, [this] { manager_.Stop(); });
      if (stopped.wait_for(std::chrono::seconds(20)) !=
          std::future_status::ready) {
        ADD_FAILURE() << "Stop waited for standard error";
        const int stuck = r.target == Target::kStalledPipe ? pipe.reader()
                                                           : terminal.reader();
        fcntl(stuck, F_SETFL, fcntl(stuck, F_GETFL) | O_NONBLOCK);
        char buffer[65536];
        while (stopped.wait_for(std::chrono::milliseconds(10)) !=
               std::future_status::ready) {
          while (read(stuck, buffer, sizeof(buffer)) > 0) {
          }
        }
      }
      stopped.wait();
    }
    if (r.target == Target::kFile) close(target);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(
        ReadFileBytes(temp.Sub("logs") + "/" + MainFile("202403050708", "000")),
        expected);

    // Lines that reached the terminal and copies counted as dropped make up
    // all the lines.
    std::string shown;
    if (r.target == Target::kTerminal || r.target == Target::kStalledTerminal)
      shown = terminal.ReadAvailable();
    size_t lines_shown = 0;
    for (size_t at = shown.find("LOG_ALARM console line");
         at != std::string::npos;
         at = shown.find("LOG_ALARM console line", at + 1)) {
      ++lines_shown;
    }
    const uint64_t dropped = manager_.DroppedConsoleCopies() - dropped_before;
    if (r.copies) {
      EXPECT_EQ(lines_shown + dropped, kLines);
    } else {
      EXPECT_EQ(dropped, 0u);
    }
    switch (r.target) {
      case Target::kTerminal:
        EXPECT_EQ(shown, expected);
        break;
      case Target::kStalledTerminal:
        EXPECT_GT(dropped, 0u);
        break;
      case Target::kPipe: {
        // Nothing came: the pipe is read without waiting.
        fcntl(pipe.reader(), F_SETFL, O_NONBLOCK);
        char c;
        EXPECT_EQ(read(pipe.reader(), &c, 1), -1);
        break;
      }
      case Target::kFile:
        EXPECT_EQ(ReadFileBytes(temp.Sub("stderr.txt")), "");
        break;
      default:
        break;
    }
  }
}

// Made before main, so destroyed after the process's manager.
GateSink g_exit_sink({0});

void ReleaseExitSink() { g_exit_sink.Release(0); }

TEST(LogManagerExitTest, ProcessExitDrainsTheRunningManager) {
  TempDir temp;
  const std::string dir = temp.Sub("exit");
  EXPECT_EXIT(
      {
        log4z::CLogManager& manager = log4z::CLogManager::Instance();
        manager.SetLoggerDisplay(log4z::kMainLogger, false);
        manager.SetLoggerPath(log4z::kMainLogger, PathOf(temp.path()), L"exit");
        manager.SetSink(&g_exit_sink);
        manager.Start();
        for (int i = 0; i < 50; ++i) {
          std::unique_ptr<log4z::CLogLine> line =
              manager.MakeLine(log4z::kMainLogger, log4z::kLevelAlarm);
          std::string text = "at exit " + std::to_string(i);
          line->Append(text.data(), text.size());
          manager.PushLine(std::move(line), "a.cc", 1);
        }
        // Runs before the manager's destructor (registered later), so the
        // writer is held at line 0 until the process is already exiting.
        std::atexit(ReleaseExitSink);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> names = FileNames(dir);
  ASSERT_EQ(names.size(), 1u);
  std::vector<std::string> lines = Lines(ReadFileBytes(dir + "/" + names[0]));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_NE(lines.back().find("LOG_ALARM at exit 49 a.cc:1\r\n"),
            std::string::npos);
}

}  // namespace
