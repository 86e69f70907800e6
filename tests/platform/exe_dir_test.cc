// GetExeDir and LoadSettings in a real process whose executable lies in a
// directory of its own: a copy of exe_dir_probe (built beside this test
// program) is run from a temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/text.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#if !defined(_WIN32)
#include "support/emulator.h"
#endif

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char kProbeName[] = "exe_dir_probe.exe";
const char kSeparator = '\\';
#else
const char kProbeName[] = "exe_dir_probe";
const char kSeparator = '/';
#endif

// Runs `program` (UTF-8) with its one argument through the shell at hand;
// true when it exits with 0.
bool RunWithArgument(const std::string& program, const std::string& arg) {
#if defined(_WIN32)
  // Wide, so that a name outside the ANSI code page reaches the program;
  // cmd /c drops the outermost pair of quotes of a line holding more.
  const std::wstring line =
      L"\"\"" + Utf8ToWide(program) + L"\" \"" + Utf8ToWide(arg) + L"\"\"";
  return _wsystem(line.c_str()) == 0;
#else
  std::string line;
  for (const std::string& word : Emulated({program, arg})) {
    line += "'" + word + "' ";
  }
  return std::system(line.c_str()) == 0;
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

  // Runs the copy; returns its first two lines.
  void RunCopy(std::string* exe_dir, std::string* host_url) {
    std::string beside;
    RunCopyIn(host_dir_, exe_dir, host_url, &beside);
  }

  // Runs a copy placed in `host_dir`; returns its three lines.
  void RunCopyIn(const fs::path& host_dir, std::string* exe_dir,
                 std::string* host_url, std::string* beside) {
    fs::create_directories(host_dir);
    if (!fs::exists(host_dir / kProbeName)) {
      fs::copy_file(host_dir_ / kProbeName, host_dir / kProbeName);
    }
    const std::string output = dir_.Sub("probe-output.txt");
    fs::remove(output);
    const fs::path program = host_dir / kProbeName;
    ASSERT_TRUE(RunWithArgument(program.u8string(), output));
    std::istringstream lines(ReadFileBytes(output));
    *exe_dir = Line(lines);
    *host_url = Line(lines);
    *beside = Line(lines);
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

// Host directories named outside the ANSI code page and outside GBK: the
// settings, a file beside the host and the run log are all found where the
// host lies, and (on POSIX, where '?' may be part of a name) nothing is made
// in a look-alike with '?' in their place.
TEST_F(ExeDirTest, HostNamedOutsideTheCodePages) {
  struct Row {
    const char* what;
    const char* name;  // UTF-8
  };
  const Row rows[] = {
      {"outside GBK, inside code page 1252", "j\xC3\xB6rg"},
      {"outside GBK and 1252", "\xED\x95\x9C"},
      {"outside the BMP", "\xF0\x9F\x98\x80"},
  };
#if !defined(_WIN32)
  const fs::path look_alike = fs::path(dir_.Sub("look")) / "?";
  fs::create_directories(look_alike);
#endif
  for (const Row& row : rows) {
    const fs::path host = fs::path(dir_.Sub("look")) / fs::u8path(row.name);
    fs::create_directories(host / "Lib");
    std::ofstream(host / "test.ini", std::ios::binary)
        << "[host]\nurl=https://named.example/api\n";
    std::ofstream(host / "Lib" / "probe.txt", std::ios::binary) << row.what;

    std::string exe_dir, host_url, beside;
    RunCopyIn(host, &exe_dir, &host_url, &beside);
    ASSERT_FALSE(exe_dir.empty()) << row.what;
    EXPECT_TRUE(
        fs::equivalent(fs::u8path(exe_dir.substr(0, exe_dir.size() - 1)), host))
        << row.what << ": " << exe_dir;
    EXPECT_EQ(host_url, "https://named.example/api") << row.what;
    EXPECT_EQ(beside, row.what);
    int logs = 0;
    std::error_code ec;
    for (const auto& e :
         fs::directory_iterator(host / "Log" / "Quorvane", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("probe line"), std::string::npos) << row.what;
      ++logs;
    }
    EXPECT_EQ(logs, 1) << row.what;
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_empty(look_alike)) << row.what;
#endif
  }
}

#if !defined(_WIN32)
// A host path far longer than MAX_PATH and than a first guess of a buffer:
// read whole, and the run log is made below it.
TEST_F(ExeDirTest, LongHostDirectory) {
  fs::path host = dir_.path();
  while (host.string().size() < 3000) host /= std::string(200, 'd');
  std::string exe_dir, host_url, beside;
  RunCopyIn(host, &exe_dir, &host_url, &beside);
  EXPECT_EQ(exe_dir, host.string() + "/");
  EXPECT_EQ(FileNames((host / "Log" / "Quorvane").string()).size(), 1u);
}
#endif

}  // namespace
