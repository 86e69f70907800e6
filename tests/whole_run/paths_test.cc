// Whole runs from host directories whose names text conversions would
// change, and with the CA file of test.ini beside the host or not a file at
// all: the library must use its own files and no other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "support/held_log.h"
#include "support/row_not_run.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kManyLogs = 21;  // more than the run-log directory keeps

// Every path below `dir`, relative to it.
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    paths.insert(it->path().string().substr(dir.size()));
  }
  return paths;
}

void WriteAt(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Puts `count` old run logs into <dir>/Log/Quorvane.
void FillRunLog(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    WriteAt(dir + "/Log/Quorvane/old" + std::to_string(i) + ".log", "x");
  }
}

TEST(PathsWholeRunTest, HostDirectoryNamesStayTrue) {
  struct Row {
    const char* what;
    const char* name;        // the host directory, below a fresh one
    const char* look_alike;  // what the name became through GBK or '\'
    const char* shown;       // how the run log's lines name it
  };
  const Row rows[] = {
      {"outside GBK", "j\xC3\xB6rg", "j?rg", "j\\u00f6rg"},
      {"Hangul", "\xED\x95\x9C", "?", "\\ud55c"},
      {"an emoji", "\xF0\x9F\x98\x80", "?", "\\U0001f600"},
      {"GBK bytes, not UTF-8", "\xD6\xD0\xCE\xC4", "????",
       "\\xd6\\xd0\\xce\\xc4"},
      {"a backslash", "a\\b", "a/b", "a\\b"},
  };
  Sandbox sandbox;
  for (const Row& row : rows) {
    HostDir host(row.name);
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    FillRunLog(host.path(), kManyLogs);
    // The look-alike: a host directory of its own, with a full run log and
    // settings that lead nowhere.
    const std::string other = host.root() + "/" + row.look_alike;
    FillRunLog(other, kManyLogs);
    WriteAt(other + "/test.ini", "[host]\nurl=http://127.0.0.1:9/\n");
    const std::set<std::string> before = Tree(other);

    ProcessResult r = host.RunSample();
    EXPECT_EQ(r.exit_code, 0) << row.what << ": " << r.err;
    EXPECT_EQ(Tree(other), before) << row.what;
    // Its own run log, made afresh after the old one was deleted.
    const std::vector<std::string> logs = host.LogFiles();
    ASSERT_EQ(logs.size(), 1u) << row.what;
    EXPECT_NE(host.LogText().find(kStars + "end stop" + kStars),
              std::string::npos)
        << row.what;
    // Named in the run log by an escape that keeps it, never by a '?'.
    EXPECT_NE(host.LogText().find("settings from " + host.root() + "/" +
                                  row.shown + "/test.ini "),
              std::string::npos)
        << row.what << "\n"
        << host.LogText().substr(0, 1500);
  }
}

TEST(PathsWholeRunTest, CaFileBesideTheHostAndOnlyARegularFile) {
  Sandbox sandbox;
  const std::string pem = ReadFileBytes(sandbox.ca_file());
  ASSERT_FALSE(pem.empty());
  struct Row {
    const char* what;
    const char* cainfo;  // as test.ini gives it
    bool full_path;      // given as <host dir>/<cainfo>
    int exit_code;
    const char* reason;  // after "cainfo <host dir>/<cainfo>: " (or, for
                         // an absolute cainfo, "cainfo <cainfo>: ")
  };
  const Row rows[] = {
      {"relative, beside the host", "ca.pem", false, 0, nullptr},
      {"a FIFO", "ca.fifo", false, 1, "not a regular file"},
      {"a FIFO by its full path", "ca.fifo", true, 1, "not a regular file"},
      {"a directory", "ca.dir", false, 1, "a directory, not a regular file"},
      {"missing", "none.pem", false, 1, "ENOENT: No such file or directory"},
      {"no certificate in it", "empty.pem", false, 1,
       "no certificate in the file"},
      // A kernel file that looks regular and whose read waits for the
      // next kernel message.
      {"a regular-looking file whose read blocks", "/proc/kmsg", false, 1,
       "read error"},
  };
  for (const Row& row : rows) {
    const bool absolute = row.cainfo[0] == '/';
    if (absolute && access(row.cainfo, R_OK) != 0) {
      SayRowNotRun(row.what, std::string(row.cainfo) + " cannot be read here");
      continue;
    }
    HostDir host;
    host.WriteFile("ca.pem", pem);
    host.WriteFile("empty.pem", "no certificate here\n");
    fs::create_directory(host.path() + "/ca.dir");
    ASSERT_EQ(mkfifo((host.path() + "/ca.fifo").c_str(), 0600), 0);
    host.WriteSettings(sandbox.base_url(), row.full_path
                                               ? host.path() + "/" + row.cainfo
                                               : std::string(row.cainfo));

    // A FIFO once blocked the run for good, beyond every time limit.
    ProcessResult r =
        host.Run({"--token", kSandboxToken, "--sbbid", kSampleReturnId}, 30);
    EXPECT_FALSE(r.timed_out) << row.what;
    EXPECT_EQ(r.exit_code, row.exit_code) << row.what << ": " << r.err;
    if (row.reason != nullptr) {
      const std::string line = GbkMarker("主表获取失败") + "\r\ncainfo " +
                               (absolute ? std::string() : host.path() + "/") +
                               row.cainfo + ": " + row.reason;
      EXPECT_NE(host.LogText().find(line), std::string::npos)
          << row.what << "\n"
          << host.LogText();
    }
  }
  // Only the good row reached the service: failures end before a request.
  EXPECT_EQ(sandbox.Queries().size(), 8u);
}

// Two hosts in one directory: while another process writes its log in
// Log/Quorvane, a run that finds more than 20 files there deletes the rest
// and keeps that log, which the other process goes on writing.
TEST(PathsWholeRunTest, RunKeepsTheLogAnotherProcessIsWriting) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  FillRunLog(host.path(), kManyLogs);
  const std::string held = host.path() + "/Log/Quorvane/other_Main_000.log";
  HeldLog other(held);
  ASSERT_TRUE(other.holding());

  ProcessResult r = host.RunSample();
  EXPECT_TRUE(other.Release());

  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(held), "before\nafter\n");
  // The old files are gone; the run's own log lies beside the kept one.
  const std::vector<std::string> logs = host.LogFiles();
  ASSERT_EQ(logs.size(), 2u);
  const std::string own = logs[0] == held ? logs[1] : logs[0];
  EXPECT_NE(own, held);
  EXPECT_NE(ReadFileBytes(own).find(kStars + "end stop" + kStars),
            std::string::npos);
}

}  // namespace
