// The user's own directory of the run log (PerUserLogDirectory: the
// environment's XDG_STATE_HOME or HOME, on Windows LOCALAPPDATA), the
// branch Windows' virtualisation of a host's writes takes
// (TokenVirtualizationEnabled, which Wine never reports: a seam wrapper
// reports it here), and the monotonic clock. Also run under Wine, where
// the per-user directory is the prefix's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/platform.h"
#include "run_log/run_log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& path) { return fs::path(path).wstring(); }

// A host executable in `exe` whose writes Windows would virtualise, with
// the run log's per-user directory `user` (the real one when empty).
class VirtualizedHost : public platform::PlatformWrapper {
 public:
  VirtualizedHost(std::wstring exe, std::wstring user)
      : PlatformWrapper(platform::Platform::Default()),
        exe_(std::move(exe)),
        user_(std::move(user)) {}
  std::wstring ExecutablePath() override { return exe_; }
  bool WritesVirtualized() override { return true; }
  bool PerUserLogDirectory(std::wstring* base, std::wstring* below) override {
    if (!target()->PerUserLogDirectory(base, below)) return false;
    if (!user_.empty()) *base = user_;
    return true;
  }

 private:
  std::wstring exe_;
  std::wstring user_;
};

TEST(UserDirectoryTest, TheEnvironmentNamesTheUsersDirectory) {
  std::wstring base, below;
  ASSERT_TRUE(platform::Current()->PerUserLogDirectory(&base, &below));
  EXPECT_TRUE(platform::Current()->IsAbsolutePath(base)) << WideToUtf8(base);
#if defined(_WIN32)
  EXPECT_EQ(below, L"Quorvane\\Log");
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(base, local);
#else
  EXPECT_EQ(below, L"quorvane/log");
  // XDG_STATE_HOME when it is absolute, else HOME's .local/state; neither
  // absolute: none.
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string state = saved_state != nullptr ? saved_state : "";
  const std::string home = saved_home != nullptr ? saved_home : "";
  struct Row {
    const char* state;  // nullptr: unset
    const char* home;
    const char* base;  // nullptr: none
  };
  const Row rows[] = {
      {"/var/state", "/home/u", "/var/state"},
      {"relative", "/home/u", "/home/u/.local/state"},
      {nullptr, "/home/u", "/home/u/.local/state"},
      {"", "/home/u", "/home/u/.local/state"},
      {nullptr, "relative", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    if (row.state != nullptr) {
      setenv("XDG_STATE_HOME", row.state, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    if (row.home != nullptr) {
      setenv("HOME", row.home, 1);
    } else {
      unsetenv("HOME");
    }
    const bool found = platform::Current()->PerUserLogDirectory(&base, &below);
    EXPECT_EQ(found, row.base != nullptr) << row.state << " " << row.home;
    if (found && row.base != nullptr) {
      EXPECT_EQ(WideToUtf8(base), row.base);
    }
  }
  if (saved_state != nullptr) {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
  if (saved_home != nullptr) {
    setenv("HOME", home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
#endif
}

TEST(UserDirectoryTest, NoVirtualizationWhereWritesAreNotRedirected) {
  // Neither Linux nor Wine redirects a host's writes.
  EXPECT_FALSE(platform::Current()->WritesVirtualized());
}

// Where Windows virtualises the host's writes, the run log goes to the
// user's directory from the start, though the host directory would take
// it, and its first line says so.
TEST(UserDirectoryTest, VirtualizedHostLogsInTheUsersDirectory) {
  TempDir dir;
  dir.Write("host/app.exe", "");
  // Under Wine the prefix's %LOCALAPPDATA% itself; on Linux one of the
  // test's, not the user's own.
#if defined(_WIN32)
  const std::wstring user;
#else
  const std::wstring user = Wide(dir.Sub("user"));
#endif
  VirtualizedHost host(Wide(dir.Sub("host/app.exe")), user);
  platform::ScopedPlatform scoped(&host);
  std::wstring base, below;
  ASSERT_TRUE(host.PerUserLogDirectory(&base, &below));
  const std::wstring user_log = JoinPath(JoinPath(base, below), L"app");
  const fs::path user_path =
      fs::u8path(platform::Current()->NativePath(user_log));
  fs::remove_all(user_path);

  AppModule::StartLog(L"Quorvane", {Wide(dir.Sub("host/")), L"", nullptr});
  WriteAppLog("virtualized");
  AppModule::StopLog();

  EXPECT_FALSE(fs::exists(dir.Sub("host/Log"))) << "nothing beside the host";
  std::string text;
  for (const auto& e : fs::directory_iterator(user_path)) {
    text += ReadFileBytes(e.path().string());
  }
  const std::string first =
      "LOG_ALARM run log in " + platform::Current()->NativePath(user_log) +
      " (the per-user directory): Windows virtualizes the host's writes "
      "(TokenVirtualizationEnabled) run_log.cc:81";
  EXPECT_NE(text.find(first), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("LOG_ALARM virtualized run_log.cc:81"),
            std::string::npos);
  fs::remove_all(user_path);
}

TEST(MonotonicClockTest, CountsMillisecondsForward) {
  platform::Platform* p = platform::Current();
  const int64_t before = p->MonotonicMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int64_t after = p->MonotonicMilliseconds();
  EXPECT_GE(after - before, 45);  // a coarse clock may round
  EXPECT_LT(after - before, 60000);
}

}  // namespace
