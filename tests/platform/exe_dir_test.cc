// GetExeDir and LoadSettings in a real process whose executable lies in a
// directory of its own: a copy of exe_dir_probe (built beside this test
// program) is run from a temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "settings.h"
#include "support/temp_dir.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char kProbeName[] = "exe_dir_probe.exe";
const char kSeparator = '\\';
#else
const char kProbeName[] = "exe_dir_probe";
const char kSeparator = '/';
#endif

// The command line std::system runs: the program and its one argument,
// quoted for the shell at hand.
std::string CommandLine(const std::string& program, const std::string& arg) {
#if defined(_WIN32)
  // cmd /c drops the outermost pair of quotes of a line holding more.
  return "\"\"" + program + "\" \"" + arg + "\"\"";
#else
  return "'" + program + "' '" + arg + "'";
#endif
}

std::string Line(std::istream& in) {
  std::string line;
  std::getline(in, line);
  return line;
}

class ExeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path self(platform::Current()->ExecutablePath());
    const fs::path probe = self.parent_path() / kProbeName;
    ASSERT_TRUE(fs::exists(probe)) << probe.string();
    fs::create_directories(host_dir_);
    fs::copy_file(probe, host_dir_ / kProbeName);
  }

  // Runs the copy; returns its two lines.
  void RunCopy(std::string* exe_dir, std::string* host_url) {
    const std::string output = dir_.Sub("probe-output.txt");
    const std::string command =
        CommandLine((host_dir_ / kProbeName).string(), output);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream lines(ReadFileBytes(output));
    *exe_dir = Line(lines);
    *host_url = Line(lines);
  }

  TempDir dir_;
  const fs::path host_dir_ = fs::path(dir_.Sub("host dir"));
};

TEST_F(ExeDirTest, DirectoryOfTheRunningCopy) {
  std::string exe_dir;
  std::string host_url;
  RunCopy(&exe_dir, &host_url);
  ASSERT_FALSE(exe_dir.empty());
  EXPECT_EQ(exe_dir.back(), kSeparator) << exe_dir;
  // Without its closing separator: Windows' stat refuses "dir\".
  const fs::path reported = fs::u8path(exe_dir.substr(0, exe_dir.size() - 1));
  EXPECT_TRUE(fs::equivalent(reported, host_dir_)) << exe_dir;
  EXPECT_TRUE(fs::exists(fs::u8path(exe_dir + kProbeName))) << exe_dir;
  // No test.ini beside the copy: the default, whatever lies elsewhere.
  EXPECT_EQ(host_url, WideToUtf8(DefaultHostUrl()));
}

TEST_F(ExeDirTest, SettingsBesideTheRunningCopy) {
  dir_.Write("host dir/test.ini", "[host]\nurl=https://copy.example/api\n");
  std::string exe_dir;
  std::string host_url;
  RunCopy(&exe_dir, &host_url);
  EXPECT_EQ(host_url, "https://copy.example/api");
}

}  // namespace
