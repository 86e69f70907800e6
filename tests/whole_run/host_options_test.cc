// The command-line host's options of the options entry: --reason, --home,
// --log-dir, --deadline, --utf8 beside them, and the progress line on a
// terminal. The document is always that of the plain run, which calls
// JsonToXml and stays the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace {

// The lines of `text` that are progress lines ("3/8 附表二").
std::vector<std::string> ProgressLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : OutputLines(text)) {
    if (line.size() > 4 && line[1] == '/' && line[2] == '8' && line[3] == ' ') {
      lines.push_back(line);
    }
  }
  return lines;
}

class HostOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.WriteSettings(sandbox_.base_url(), sandbox_.ca_file());
    const ProcessResult plain = host_.RunSample();
    ASSERT_EQ(plain.exit_code, 0) << Describe(plain);
    reference_ = plain.out;
    const ProcessResult utf8 = host_.RunSample("10", {"--utf8"});
    ASSERT_EQ(utf8.exit_code, 0) << Describe(utf8);
    reference_utf8_ = utf8.out;
  }

  Sandbox sandbox_;
  HostDir host_;
  std::string reference_;       // GBK, through JsonToXml
  std::string reference_utf8_;  // --utf8, through JsonToXml
};

// Each option goes through the options entry and gives the reference
// document, GBK and with --utf8 UTF-8, into the directories it names.
TEST_F(HostOptionsTest, OptionsGiveTheReferenceDocument) {
  HostDir home;  // a second host directory: its test.ini and Lib/ serve
  home.WriteSettings(sandbox_.base_url(), sandbox_.ca_file());
  TempDir logs;
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool utf8;
    std::string log_dir;  // where the run's log file lies
  } rows[] = {
      {"--reason", {"--reason"}, false, host_.path() + "/Log/Quorvane"},
      {"--deadline",
       {"--deadline", "60"},
       false,
       host_.path() + "/Log/Quorvane"},
      {"--home", {"--home", home.path()}, false, home.path() + "/Log/Quorvane"},
      {"--log-dir",
       {"--log-dir", logs.Sub("made/here")},
       false,
       logs.Sub("made/here")},
      {"--utf8 with --home",
       {"--utf8", "--home", home.path()},
       true,
       home.path() + "/Log/Quorvane"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t before = FileNames(row.log_dir).size();
    const ProcessResult r = host_.RunSample("10", row.options);
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, row.utf8 ? reference_utf8_ : reference_);
    EXPECT_EQ(FileNames(row.log_dir).size(), before + 1);
    EXPECT_TRUE(ProgressLines(r.err).empty()) << r.err;  // not a terminal
  }
  // The host directory's own Log/ got only the logs of its own runs.
  EXPECT_EQ(FileNames(host_.path() + "/Log/Quorvane").size(), 4u);
}

// --reason: the reason's line after the failure message; without it the
// message alone, as ever. Either way exit status 1.
TEST_F(HostOptionsTest, ReasonFollowsTheFailureMessage) {
  TempDir elsewhere;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string reason;  // empty: the run log's, whatever it is
  } rows[] = {
      {"a refused token", {"--token", "wrong", "--sbbid", kSampleReturnId}, ""},
      {"a report type not served",
       {"--token", kSandboxToken, "--sbbid", kSampleReturnId, "--bbtype", "11"},
       "报表类型不受支持：\"11\"，只支持 \"10\""},
      {"a relative home",
       {"--token", kSandboxToken, "--sbbid", kSampleReturnId, "--home",
        "relative/dir"},
       "调用参数无效：home 不是绝对路径：relative/dir"},
      {"a home that is missing",
       {"--token", kSandboxToken, "--sbbid", kSampleReturnId, "--home",
        elsewhere.Sub("missing")},
       "调用参数无效：home " + elsewhere.Sub("missing") +
           ": no such directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ProcessResult plain = host_.Run(row.args);
    EXPECT_EQ(plain.exit_code, 1) << Describe(plain);
    std::vector<std::string> args = row.args;
    args.push_back("--reason");
    ProcessResult r = host_.Run(args);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    const std::string reason = row.reason.empty()
                                   ? AnsiToUtf8(LoggedReason(host_.LogText()))
                                   : row.reason;
    // The host's own lines come last (the library may say first why it
    // touched no file).
    const std::string told =
        "quorvane: " + std::string(kFailureMessage) + "\n" + reason + "\n";
    ASSERT_GE(r.err.size(), told.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - told.size()), told);
    if (row.reason.empty()) {
      EXPECT_EQ(plain.err, "quorvane: " + std::string(kFailureMessage) + "\n");
      EXPECT_NE(reason.find("主表获取失败："), std::string::npos) << reason;
    }
  }
}

// --deadline bounds the call: a table that takes 10 s ends it at 2 s with
// status 1, the reason naming the bound.
TEST(HostDeadlineTest, DeadlineEndsTheCall) {
  Sandbox sandbox({"--fault", "zzs102000=slow:10"});
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  const ProcessResult r = host.RunSample("10", {"--deadline", "2", "--reason"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(r.err, "quorvane: " + std::string(kFailureMessage) +
                       "\n调用超时：主表，时限 deadlineMs=2000\n");
}

// What the options refuse is a usage error (status 2), before the library
// is called: no run log.
TEST_F(HostOptionsTest, UnusableOptionValuesAreUsageErrors) {
  const size_t logs = host_.LogFiles().size();
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* says;
  } rows[] = {
      {"a deadline of 0", {"--deadline", "0"}, "--deadline takes"},
      {"a deadline past a day", {"--deadline", "86401"}, "--deadline takes"},
      {"a deadline not a number", {"--deadline", "2s"}, "--deadline takes"},
      {"a negative deadline", {"--deadline", "-5"}, "--deadline takes"},
      {"an empty home", {"--home", ""}, "--home needs a directory"},
      {"a home outside GBK without --utf8",
       {"--home", host_.root() + "/\xE0\xB9\x84"},
       "--home holds a character GBK lacks"},
      {"a log directory without its value", {"--log-dir"}, "needs a value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ProcessResult r = host_.RunSample("10", row.options);
    EXPECT_EQ(r.exit_code, 2) << Describe(r);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(host_.LogFiles().size(), logs);
}

// A home named outside GBK serves with --utf8, which hands it over in
// UTF-8.
TEST_F(HostOptionsTest, Utf8TakesAHomeOutsideGbk) {
  HostDir home("\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2");  // Thai, outside GBK
  home.WriteSettings(sandbox_.base_url(), sandbox_.ca_file());
  const ProcessResult r =
      host_.RunSample("10", {"--utf8", "--home", home.path()});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, reference_utf8_);
  EXPECT_EQ(home.LogFiles().size(), 1u);
}

// On a terminal a line for each table done, in order; into a pipe none
// (the other tests). The document is the reference.
TEST_F(HostOptionsTest, ProgressLinesOnATerminal) {
  const ProcessResult r =
      host_.Run({"--token", kSandboxToken, "--sbbid", kSampleReturnId}, 120,
                ErrorOutput::kTerminal);
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, reference_);
  const std::vector<std::string> expected = {
      "0/8 主表",   "1/8 主表",   "2/8 附表一",           "3/8 附表二",
      "4/8 附表三", "5/8 附表四", "6/8 附表五（附加税）", "7/8 减税",
      "8/8 免税"};
  EXPECT_EQ(ProgressLines(r.err), expected);
}

}  // namespace
