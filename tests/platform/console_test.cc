// Standard error as the log writer's console: opened only where a person
// reads it, written without waiting, and never a way for a closed pipe to
// end the process.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"
#if !defined(_WIN32)
#include "support/terminal.h"
#endif

namespace {

#if !defined(_WIN32)

TEST(ConsoleTest, OnlyATerminalIsAConsole) {
  TempDir dir;
  dir.Write("stderr.txt", "");
  PseudoTerminal terminal;
  Pipe pipe;
  const int file = open(dir.Sub("stderr.txt").c_str(), O_WRONLY | O_CLOEXEC);
  const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const struct {
    const char* what;
    int fd;
    bool console;
  } rows[] = {
      {"terminal", terminal.terminal(), true},
      {"pipe", pipe.writer(), false},
      {"file", file, false},
      {"/dev/null, a device that is no terminal", null_device, false},
  };
  for (const auto& row : rows) {
    StandardErrorTo redirect(row.fd);
    EXPECT_EQ(platform::Current()->OpenConsole() != nullptr, row.console)
        << row.what;
  }
  close(file);
  close(null_device);
}

TEST(ConsoleTest, WritesReachTheTerminalAndAFullOneIsNotWaitedFor) {
  PseudoTerminal terminal;
  std::unique_ptr<platform::Console> console;
  {
    StandardErrorTo redirect(terminal.terminal());
    console = platform::Current()->OpenConsole();
  }
  ASSERT_NE(console, nullptr);
  // Still the terminal, though standard error has moved on meanwhile.
  const std::string line = "a line\r\n";
  EXPECT_TRUE(console->Write(line.data(), line.size()));
  EXPECT_EQ(terminal.ReadAvailable(), line);

  terminal.Fill();
  auto written = std::async(std::launch::async, [&] {
    return console->Write(line.data(), line.size());
  });
  if (written.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the write waited for a full terminal";
    terminal.StartReading();  // frees it, so that the test can end
  }
  EXPECT_FALSE(written.get());
}

// In a child process: a thread that has blocked the broken-pipe signal
// writes to a pipe whose reader has gone and gets EPIPE instead of taking
// the process down with it.
TEST(ConsoleTest, BlockedBrokenPipeSignalLetsTheWriteFail) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        Pipe pipe;
        pipe.CloseReader();
        int error = 0;
        std::thread writer([&] {
          platform::Current()->BlockBrokenPipeSignal();
          const char c = 'x';
          if (write(pipe.writer(), &c, 1) < 0) error = errno;
        });
        writer.join();
        std::exit(error == EPIPE ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The lines said where no run log can say them go wherever standard error
// leads, but a pipe that is full or whose reader has gone costs nothing:
// no wait, no broken-pipe signal. In a child process, so that a signal
// that got through would show as the child's death.
TEST(ConsoleTest, AStandardErrorLineNeverWaitsNorEndsTheProcess) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        const std::string line = "no run log: Log is a link\r\n";
        int failures = 0;
        {
          Pipe pipe;
          StandardErrorTo redirect(pipe.writer());
          platform::Current()->WriteStandardErrorLine(line);
          char got[64] = {};
          if (read(pipe.reader(), got, sizeof got) !=
                  static_cast<ssize_t>(line.size()) ||
              line != got)
            ++failures;
        }
        {
          Pipe pipe;
          pipe.Fill();
          StandardErrorTo redirect(pipe.writer());
          platform::Current()->WriteStandardErrorLine(line);  // dropped
        }
        {
          Pipe pipe;
          pipe.CloseReader();
          StandardErrorTo redirect(pipe.writer());
          platform::Current()->WriteStandardErrorLine(line);  // dropped
        }
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

#else  // _WIN32

// Standard error is `handle` while the object lives.
class StandardErrorHandle {
 public:
  explicit StandardErrorHandle(HANDLE handle)
      : saved_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_ERROR_HANDLE, handle);
  }
  ~StandardErrorHandle() { SetStdHandle(STD_ERROR_HANDLE, saved_); }
  StandardErrorHandle(const StandardErrorHandle&) = delete;
  StandardErrorHandle& operator=(const StandardErrorHandle&) = delete;

 private:
  HANDLE saved_;
};

// A console proper is shown by the whole runs under Wine, whose standard
// error is then a terminal (tests/win32/wine_run_test.cc).
TEST(ConsoleTest, PipesFilesAndDevicesAreNoConsole) {
  TempDir dir;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const std::wstring file_path =
      std::filesystem::path(dir.Sub("stderr.txt")).wstring();
  HANDLE file = CreateFileW(file_path.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const struct {
    const char* what;
    HANDLE handle;
    bool console;
  } rows[] = {
      {"pipe", write_end, false},
      {"file", file, false},
      {"NUL, a character device that is no console", null_device, false},
      {"no standard error (a GUI host)", nullptr, false},
  };
  for (const auto& row : rows) {
    StandardErrorHandle redirect(row.handle);
    EXPECT_EQ(platform::Current()->OpenConsole() != nullptr, row.console)
        << row.what;
  }
  for (HANDLE h : {read_end, write_end, file, null_device}) {
    CloseHandle(h);
  }
}

// The lines said where no run log can say them go to a pipe whose free
// write quota takes them, whole or not at all (Wine reports no pipe's free
// quota: there the pipe gets nothing); a file at standard error (a host
// that reused the handle for its data) gets nothing. (A pipe nobody reads
// is shown by the whole runs under Wine: tests/win32/wine_run_test.cc.)
TEST(ConsoleTest, AStandardErrorLineGoesToAPipeNeverToAFile) {
  const std::string line = "no run log: Log is a link\r\n";
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  {
    StandardErrorHandle redirect(write_end);
    platform::Current()->WriteStandardErrorLine(line);
  }
  DWORD available = 0;
  ASSERT_TRUE(
      PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  std::string got(available, '\0');
  DWORD read = 0;
  if (available != 0) {
    ASSERT_TRUE(ReadFile(read_end, &got[0], available, &read, nullptr));
  }
  EXPECT_TRUE(got == line || got.empty()) << got;
  CloseHandle(read_end);
  CloseHandle(write_end);

  TempDir dir;
  const std::wstring file_path =
      std::filesystem::path(dir.Sub("hostdata.db")).wstring();
  HANDLE file =
      CreateFileW(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StandardErrorHandle redirect(file);
    platform::Current()->WriteStandardErrorLine(line);
  }
  CloseHandle(file);
  EXPECT_EQ(std::filesystem::file_size(dir.Sub("hostdata.db")), 0u);
}

#endif  // _WIN32

}  // namespace
