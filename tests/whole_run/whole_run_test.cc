// Whole runs: the host program, copied into a directory of its own, loads
// the built library from the build tree and converts the sample return
// served by the sample web service over HTTPS on 127.0.0.1.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/emulator.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/xml_check.h"

namespace {

std::string Gbk(const char* utf8) { return Utf8ToAnsi(utf8); }

Json::Value SampleTable(const std::string& code) {
  std::string text = ReadFileBytes(std::string(QUORVANE_SOURCE_DIR) +
                                   "/tools/sandbox/returns/" + kSampleReturnId +
                                   "/" + code + ".json");
  Json::Value root;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, root)) << code;
  return root.isObject() && root.isMember("data") ? root["data"] : root;
}

class WholeRunTest : public ::testing::Test {
 protected:
  void StartService(const std::vector<std::string>& extra = {}) {
    sandbox_ = std::make_unique<Sandbox>(extra);
    host_.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
  }

  std::unique_ptr<Sandbox> sandbox_;
  HostDir host_;
};

TEST_F(WholeRunTest, RunLogShowsTheRunInOrderAndNeverTheToken) {
  StartService();
  ProcessResult r = host_.RunSample("10");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = host_.LogText();

  const std::vector<std::string> in_order = {kStars + "token" + kStars,
                                             kStars + "sbbId" + kStars,
                                             kSampleReturnId,
                                             kStars + "bbtype" + kStars,
                                             "LOG_ALARM 10 ",
                                             kStars + "ZZS_DoHandle" + kStars,
                                             GbkMarker("主表"),
                                             GbkMarker("附表一"),
                                             GbkMarker("附表二"),
                                             GbkMarker("附表三"),
                                             GbkMarker("附表四"),
                                             GbkMarker("附表五（附加税）"),
                                             GbkMarker("减税"),
                                             GbkMarker("免税"),
                                             kStars + "end data" + kStars,
                                             "<zzsybsbSbbdxxVO",
                                             kStars + "end stop" + kStars};
  size_t at = 0;
  for (const std::string& piece : in_order) {
    size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + piece.size();
  }
  EXPECT_EQ(log.find(kSandboxToken), std::string::npos);
  EXPECT_EQ(log.find("tok%2Ben"), std::string::npos);
  EXPECT_EQ(r.err.find(kSandboxToken), std::string::npos);

  // The document the host got is the one logged between the markers.
  size_t begin = log.find(kStars + "end data" + kStars);
  size_t doc = log.find("LOG_ALARM ", log.find('\n', begin)) + 10;
  EXPECT_EQ(log.compare(doc, 200, r.out, 0, 200), 0);
}

TEST_F(WholeRunTest, OtherReportTypesFailWithoutAQuery) {
  StartService();
  for (const char* bbtype : {"11", "010", " 10", "10 ", ""}) {
    ProcessResult r = host_.RunSample(bbtype);
    EXPECT_EQ(r.exit_code, 1) << "bbtype '" << bbtype << "'";
    EXPECT_NE(r.err.find(kFailureMessage), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_TRUE(sandbox_->Queries().empty());
}

// The failure line names the template's path and what is wrong with it:
// tinyxml2's error with its line, or the element the driver missed.
TEST_F(WholeRunTest, TemplateFailuresEndTheRunBeforeAnyQuery) {
  enum class Content { kNone, kText, kDirectory };
  struct Case {
    const char* name;
    Content kind;
    const char* content;
    const char* failure;  // the label logged after the conversion-error marker
    const char* cause;    // after "template <path>: "
    size_t queries;
  };
  const Case cases[] = {
      {"missing", Content::kNone, "", "备份配置文件丢失", "no such file", 0},
      {"not well-formed", Content::kText,
       "<root>\n<zzsybsbSbbdxxVO>\n\n</root>", "备份配置文件异常",
       "Error=XML_ERROR_MISMATCHED_ELEMENT ErrorID=14 (0xe) Line number=2: "
       "XMLElement name=zzsybsbSbbdxxVO",
       0},
      {"a directory", Content::kDirectory, "", "备份配置文件异常",
       "a directory, not a regular file", 0},
      {"no declaration element", Content::kText, "<root><other/></root>",
       "主表转化失败", "no element zzsybsbSbbdxxVO below its root", 1},
      {"no grid of the main table", Content::kText,
       "<root><zzsybsbSbbdxxVO/></root>", "主表转化失败",
       "the table's elements are missing", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartService();
    std::error_code ignored;
    std::filesystem::remove(host_.TemplatePath(), ignored);
    if (c.kind == Content::kText) {
      host_.WriteFile("Lib/增值税报表一般纳税人.xml", c.content);
    } else if (c.kind == Content::kDirectory) {
      std::filesystem::create_directory(host_.TemplatePath());
    }
    ProcessResult r = host_.RunSample("10");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(kFailureMessage), std::string::npos);
    const std::string log = host_.LogText();
    size_t error_marker = log.rfind(GbkMarker("增值税转换异常"));
    ASSERT_NE(error_marker, std::string::npos);
    const std::string failure = GbkMarker(c.failure) + "\r\n" +
                                Gbk(("template " + host_.TemplatePath() + ": " +
                                     c.cause + " run_log.cc:81\r\n")
                                        .c_str());
    EXPECT_NE(log.find(failure, error_marker), std::string::npos)
        << log.substr(error_marker);
    EXPECT_EQ(sandbox_->Queries().size(), c.queries);
  }
}

TEST_F(WholeRunTest, FetchFailureStopsTheRunAtItsTable) {
  StartService({"--fault", "zzs102020=fail:服务暂停"});
  ProcessResult r = host_.RunSample("10");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(sandbox_->Queries(),
            (std::vector<std::string>{"zzs102000", "zzs102010", "zzs102020"}));
  const std::string log = host_.LogText();
  // The failure text and the service's message share one log line.
  const std::string failure =
      GbkMarker("附表二获取失败") + "\r\n" + Gbk("服务暂停");
  EXPECT_NE(log.find(failure), std::string::npos);
  EXPECT_EQ(log.find(GbkMarker("附表三")), std::string::npos);
}

// A failure message of the service that holds CR LF, a forged log line
// and terminal commands: the run log gets no line of its own from it, and
// the terminal at standard error no command.
TEST_F(WholeRunTest, ServiceTextIsEscapedInTheLogAndOnTheTerminal) {
  const std::string forged = "2026-12-22 10:00:00.000 [1234] LOG_ALARM " +
                             kStars + "end stop" + kStars + " run_log.cc:81";
  StartService({"--fault", "zzs102000=fail:refused\r\n" + forged +
                               "\r\n\x1b[2J\x1b]0;owned\x07\x7f done"});
  ProcessResult r =
      host_.Run({"--token", kSandboxToken, "--sbbid", kSampleReturnId}, 120,
                ErrorOutput::kTerminal);
  EXPECT_EQ(r.exit_code, 1);
  const std::string log = host_.LogText();
  EXPECT_NE(
      log.find(GbkMarker("主表获取失败") + "\r\nrefused\\r\\n" + forged +
               "\\r\\n\\x1b[2J\\x1b]0;owned\\x07\\x7f done run_log.cc:81\r\n"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("\n" + forged), std::string::npos);
  // The terminal shows the run's lines as the file has them.
  EXPECT_NE(r.err.find(GbkMarker("主表获取失败")), std::string::npos) << r.err;
  for (const std::string& text : {log, r.err}) {
    EXPECT_EQ(text.find("\n" + forged), std::string::npos);
    for (char control : {'\x1b', '\x07', '\x7f'}) {
      EXPECT_EQ(text.find(control), std::string::npos) << int{control};
    }
  }
}

// Standard error is a courtesy: whatever it is, the host lives, the call
// returns and the file log is complete; only a terminal gets the lines.
TEST_F(WholeRunTest, StandardErrorCannotEndOrStallTheHost) {
  const struct {
    const char* what;
    ErrorOutput error_output;
    bool shown;  // the run's lines reach what the test reads
  } cases[] = {
      {"a terminal", ErrorOutput::kTerminal, true},
      {"a terminal nobody reads", ErrorOutput::kStalledTerminal, false},
      {"a pipe, read", ErrorOutput::kPipe, false},
      {"a pipe whose reader has gone", ErrorOutput::kClosedPipe, false},
      {"a pipe nobody reads", ErrorOutput::kStalledPipe, false},
  };
  StartService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
    TempDir out;
    ProcessResult r =
        host.Run({"--token", kSandboxToken, "--sbbid", kSampleReturnId,
                  "--output", out.Sub("doc.xml")},
                 40, c.error_output);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(ReadFileBytes(out.Sub("doc.xml")).find("zzsybsbSbbdxxVO"),
              std::string::npos);
    const std::string log = host.LogText();
    EXPECT_NE(log.find(kStars + "end stop" + kStars + " run_log.cc:81\r\n"),
              std::string::npos);
    EXPECT_EQ(r.err.find(kStars + "end stop" + kStars) != std::string::npos,
              c.shown);
  }
}

TEST_F(WholeRunTest, MemberOfTheWrongTypeFailsCleanly) {
  StartService({"--fault", "zzs102030=wrong-type"});
  ProcessResult r = host_.RunSample("10");
  EXPECT_EQ(r.exit_code, 1) << "signal " << r.signal;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find(kFailureMessage), std::string::npos);
  // The table's conversion step, then the JSON library's reason.
  const std::string failure = FailureLine(host_.LogText());
  EXPECT_EQ(failure.rfind(GbkMarker("附表三转化失败") + "\r\n", 0), 0u)
      << failure;
  EXPECT_NE(failure.find("not convertible"), std::string::npos) << failure;
}

// SSLKEYLOGFILE in the host's environment would have libcurl write the TLS
// secrets of every connection to that file, with which a capture of the
// traffic decrypts, token and return included. None is written.
TEST_F(WholeRunTest, NoTlsSecretGoesToTheKeyLogFile) {
  StartService();
  TempDir keys;
  const std::string file = keys.Sub("keys.txt");
  ProcessResult r = RunProcess(
      WithEnvironment(
          {"SSLKEYLOGFILE=" + file, "XDG_STATE_HOME=" + host_.user_state()},
          {host_.path() + "/quorvane", "--library", BuiltLibrary(), "--token",
           kSandboxToken, "--sbbid", kSampleReturnId}),
      host_.cwd());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(file), "");
}

TEST_F(WholeRunTest, UnknownTokenIsAFetchFailureWithTheServiceMessage) {
  StartService();
  ProcessResult r = host_.Run({"--token", "wrong", "--sbbid", kSampleReturnId});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(host_.LogText().find(GbkMarker("主表获取失败") + "\r\n"),
            std::string::npos);
  EXPECT_EQ(sandbox_->Queries().size(), 1u);
}

// A plain-HTTP service is the host's choice and still served; the run log
// says once per run that the service is reached without TLS.
TEST_F(WholeRunTest, PlainHttpServiceWorksAndTheLogSaysSoOnce) {
  StartService({"--http"});
  ASSERT_EQ(sandbox_->base_url().rfind("http://", 0), 0u)
      << sandbox_->base_url();
  // A plain service has no CA file, and a cainfo that names none fails a run.
  host_.WriteSettings(sandbox_->base_url(), "");
  for (int run = 1; run <= 2; ++run) {
    ProcessResult r = host_.RunSample("10");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = host_.LogText();
    size_t warnings = 0;
    const std::string warning = Gbk("连接未经 TLS 加密");
    for (size_t at = log.find(warning); at != std::string::npos;
         at = log.find(warning, at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(warnings, static_cast<size_t>(run)) << "after run " << run;
  }
  EXPECT_EQ(sandbox_->Queries().size(), 16u);
}

// A host's XML parser reads the document in the encoding it declares: the
// library's GBK document and the command-line host's --utf8 file both say
// what they are, and hold the same cells.
TEST_F(WholeRunTest, BothDocumentsParseAsDeclaredWithTheSameCells) {
  // Chinese text in the relief codes, so that the encoding matters.
  StartService({"--fault", "zzs101020=code-text:减免"});
  TempDir out_dir;
  ProcessResult gbk = host_.RunSample("10");
  ASSERT_EQ(gbk.exit_code, 0) << gbk.err;
  ProcessResult utf8 =
      host_.RunSample("10", {"--utf8", "--output", out_dir.Sub("doc.xml")});
  ASSERT_EQ(utf8.exit_code, 0) << utf8.err;
  EXPECT_TRUE(utf8.out.empty());

  std::vector<XmlCell> gbk_cells, utf8_cells;
  std::string encoding, error;
  ASSERT_TRUE(ParseAsDeclared(gbk.out, &gbk_cells, &encoding, &error)) << error;
  EXPECT_EQ(encoding, "GBK");
  ASSERT_TRUE(ParseAsDeclared(ReadFileBytes(out_dir.Sub("doc.xml")),
                              &utf8_cells, &encoding, &error))
      << error;
  EXPECT_EQ(encoding, "UTF-8");
  EXPECT_EQ(gbk_cells, utf8_cells);

  // The text read back is the service's: the tax-matter code of the last
  // reduction row.
  const Json::Value reduction = SampleTable("zzs101020");
  const std::string code = reduction[reduction.size() - 1]["jmxzDm"].asString();
  const std::string expected = code.substr(code.find('-') + 1) + "减免";
  EXPECT_TRUE(std::any_of(gbk_cells.begin(), gbk_cells.end(),
                          [&](const XmlCell& cell) {
                            return cell.first.find(
                                       "/zzsjmssbmxbjsxmGrid[0]/") !=
                                       std::string::npos &&
                                   cell.second == expected;
                          }))
      << expected;
}

// --utf8 makes a declared encoding name UTF-8, however the template spells
// it; a template that names none is left so.
TEST_F(WholeRunTest, Utf8OutputDeclaresUtf8WhateverTheTemplateDeclared) {
  const std::string shipped = ShippedTemplate();
  const std::string body = shipped.substr(shipped.find("?>") + 2);
  const struct {
    const char* declaration;
    const char* encoding;  // as libxml2 reads it from the output
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GBK\"?>", "UTF-8"},
      {"<?xml version='1.0' encoding = 'gb2312' standalone='yes'?>", "UTF-8"},
      {"<?xml version=\"1.0\"?>", ""},
      {"", ""},
  };
  StartService({"--fault", "zzs101020=code-text:减免"});
  TempDir out_dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    host_.WriteFile("Lib/增值税报表一般纳税人.xml", c.declaration + body);
    ProcessResult r =
        host_.RunSample("10", {"--utf8", "--output", out_dir.Sub("doc.xml")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<XmlCell> cells;
    std::string encoding, error;
    EXPECT_TRUE(ParseAsDeclared(ReadFileBytes(out_dir.Sub("doc.xml")), &cells,
                                &encoding, &error))
        << error;
    EXPECT_EQ(encoding, c.encoding);
  }
}

}  // namespace

namespace {

TEST_F(WholeRunTest, TemplateWithByteOrderMarkPrintsWithoutIt) {
  StartService();
  host_.WriteFile("Lib/增值税报表一般纳税人.xml",
                  "\xEF\xBB\xBF" + ShippedTemplate());
  ProcessResult r = host_.RunSample("10");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, 5, "<?xml"), 0) << r.out.substr(0, 10);
}

}  // namespace
