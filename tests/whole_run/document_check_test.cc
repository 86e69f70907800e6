// The check of the document in whole runs: with checks=1 the run log names
// each relation the document breaks, after the document and before the end
// marker, and the call answers as it does without; `quorvane check FILE`
// checks a stored document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"

namespace {

// kBrokenReturnLines as the run log gives them: one GBK line each, after
// "校验提示：".
std::vector<std::string> BrokenReturnWarnings() {
  std::vector<std::string> lines;
  SplitString(kBrokenReturnLines, "\n", lines);
  lines.pop_back();  // after the last line feed
  for (std::string& line : lines) line = Utf8ToAnsi("校验提示：" + line);
  return lines;
}

TEST(DocumentCheckRunTest, ChecksLogTheBrokenRelationsAndChangeNothingElse) {
  Sandbox sandbox;
  const struct {
    const char* sbb_id;
    std::vector<std::string> warnings;
  } returns[] = {
      {kSampleReturnId, {}},
      {kBrokenReturnId, BrokenReturnWarnings()},
  };
  for (const auto& r : returns) {
    SCOPED_TRACE(r.sbb_id);
    std::string unchecked;
    for (const char* checks : {"0", "1"}) {
      SCOPED_TRACE(std::string("checks=") + checks);
      HostDir host;
      host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, false,
                         std::string("checks=") + checks + "\n");
      const ProcessResult run = host.Run(
          {"--token", kSandboxToken, "--sbbid", r.sbb_id, "--bbtype", "10"});
      ASSERT_EQ(run.exit_code, 0) << Describe(run);
      const std::vector<std::string> texts = LineTexts(host.LogText());
      EXPECT_NE(std::find(texts.begin(), texts.end(),
                          std::string("settings: checks=") + checks),
                texts.end());
      const auto end_data =
          std::find(texts.begin(), texts.end(), kStars + "end data" + kStars);
      const auto end_stop =
          std::find(texts.begin(), texts.end(), kStars + "end stop" + kStars);
      ASSERT_LT(end_data + 1, end_stop);
      EXPECT_EQ((end_data + 1)->compare(0, 200, run.out, 0, 200), 0)
          << "the document's line";
      const std::vector<std::string> warnings(end_data + 2, end_stop);
      if (checks[0] == '0') {
        unchecked = run.out;
        EXPECT_TRUE(warnings.empty());
      } else {
        EXPECT_TRUE(run.out == unchecked) << "the document differs";
        EXPECT_EQ(warnings, r.warnings);
      }
      EXPECT_EQ(end_stop + 1, texts.end());
    }
  }
}

TEST(DocumentCheckRunTest, CheckCommandPrintsTheLinesAndExitsByTheResult) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  for (const auto& [name, options] :
       {std::pair{"broken.xml", std::vector<std::string>{}},
        std::pair{"broken-utf8.xml", std::vector<std::string>{"--utf8"}}}) {
    std::vector<std::string> args = {"--token",  kSandboxToken,
                                     "--sbbid",  kBrokenReturnId,
                                     "--output", host.path() + "/" + name};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(host.Run(args).exit_code, 0);
  }
  host.WriteFile("not-xml.xml", "<zzsybsbSbbdxxVO>");

  const struct {
    const char* file;
    int exit_code;
    std::string out;
    std::string err;  // its start
  } rows[] = {
      {QUORVANE_SOURCE_DIR "/tests/golden/SAMPLE-2026-11.xml", 0, "", ""},
      {"broken.xml", 1, kBrokenReturnLines, ""},
      {"broken-utf8.xml", 1, kBrokenReturnLines, ""},
      {"not-xml.xml", 2, "", "quorvane: 文档不是 XML：Error="},
      {"missing.xml", 2, "", "quorvane: cannot read "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string file = row.file[0] == '/' ? std::string(row.file)
                                                : host.path() + "/" + row.file;
    const ProcessResult r = host.Run({"check", file});
    EXPECT_EQ(r.exit_code, row.exit_code) << Describe(r);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err.compare(0, row.err.size(), row.err), 0) << r.err;
  }
  EXPECT_EQ(host.Run({"check"}).exit_code, 2);
}

}  // namespace
