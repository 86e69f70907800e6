// Whole runs of the real Quorvane.dll under Wine. The Windows host
// (quorvane.exe) and the DLL sit in a host directory of their own; the
// sample web service runs natively on 127.0.0.1 over HTTPS and is reached
// as localhost, with "cainfo" always set. Every case runs under the ANSI
// code pages 936 and 1252: Wine takes a process's code page from its
// locale.
//
// scripts/windows-check runs this program with QUORVANE_WIN32_HOST_DIR set
// to the cross build's host directory (quorvane.exe, Quorvane.dll,
// reload_host.exe) and Wine's prefix and locales set up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

const char kTemplateName[] = "增值税报表一般纳税人.xml";

struct CodePage {
  const char* name;
  const char* locale;  // the process's locale, from which Wine takes it
};

void PrintTo(const CodePage& cp, std::ostream* os) { *os << cp.name; }

const CodePage kCodePages[] = {
    {"cp936", "zh_CN.UTF-8"},
    {"cp1252", "en_US.UTF-8"},
};

std::string Win32HostDir() {
  const char* dir = std::getenv("QUORVANE_WIN32_HOST_DIR");
  return dir != nullptr ? dir : "";
}

// A Windows path of `path` through Wine's drive Z:, the root of the file
// system.
std::string WinePath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

const std::regex kStamp(
    R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] )");

// A run log's lines without their times and thread ids.
std::string WithoutTimesAndIds(const std::string& log) {
  return std::regex_replace(log, kStamp, "$1");
}

// The starts of the run-log lines that name a path of the system.
const char* const kPathLines[] = {"LOG_ALARM settings from ",
                                  "LOG_ALARM settings: cainfo="};

// The lines of a run log, each as written (a line may hold CR LF inside).
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  auto begin = std::sregex_iterator(log.begin(), log.end(), kStamp);
  std::vector<size_t> starts;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    starts.push_back(static_cast<size_t>(it->position() + it->length(1)));
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : log.size();
    lines.push_back(log.substr(starts[i], end - starts[i]));
  }
  return lines;
}

// Two run logs agree apart from times and thread ids, and the paths of
// test.ini and of the CA file, which are each system's own. A line cut to
// the 8192-byte line buffer keeps fewer characters of its text when the id
// before it is wider, so such lines need only agree as far as both go.
::testing::AssertionResult SameLogLines(const std::string& a,
                                        const std::string& b) {
  const std::vector<std::string> x = LogLines(a);
  const std::vector<std::string> y = LogLines(b);
  if (x.size() != y.size() || x.empty()) {
    return ::testing::AssertionFailure()
           << x.size() << " lines against " << y.size();
  }
  for (size_t i = 0; i < x.size(); ++i) {
    const std::string p = WithoutTimesAndIds(x[i]);
    const std::string q = WithoutTimesAndIds(y[i]);
    if (p == q) continue;
    const bool same_path_line = std::any_of(
        std::begin(kPathLines), std::end(kPathLines), [&](const char* start) {
          return p.rfind(start, 0) == 0 && q.rfind(start, 0) == 0;
        });
    if (same_path_line) continue;
    // The cut falls before the " file:line" suffix and its CR LF.
    const size_t suffix = p.size() - p.rfind(' ');
    const bool cut =
        x[i].size() >= 8190 && y[i].size() >= 8190 && suffix < q.size() &&
        p.compare(p.size() - suffix, suffix, q, q.size() - suffix, suffix) == 0;
    const size_t n = std::min(p.size(), q.size()) - suffix;
    if (cut && p.compare(0, n, q, 0, n) == 0) continue;
    return ::testing::AssertionFailure() << "line " << i + 1 << ":\n"
                                         << p << "\n"
                                         << q;
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> LogFilesIn(const std::string& host) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host + "/Log/Quorvane", ec)) {
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string LogTextIn(const std::string& host) {
  std::string text;
  for (const std::string& f : LogFilesIn(host)) text += ReadFileBytes(f);
  return text;
}

// The Windows host directory: quorvane.exe, Quorvane.dll, reload_host.exe,
// hold_file.exe, Lib/ with the template and test.ini, in a directory named
// `name` (UTF-8, as the file system holds it) of a fresh temporary
// directory.
class WineHostDir {
 public:
  explicit WineHostDir(const std::string& name = "host")
      : path_(root_.Sub(name)) {
    fs::create_directories(path_);
    for (const char* file :
         {"quorvane.exe", "Quorvane.dll", "reload_host.exe", "hold_file.exe"}) {
      fs::copy_file(Win32HostDir() + "/" + file, path_ + "/" + file);
    }
    WriteFile(std::string("Lib/") + kTemplateName, ShippedTemplate());
  }

  const std::string& path() const { return path_; }
  // Where runs start and the document is written: not the host directory.
  const std::string& work() const { return work_.path(); }

  void WriteFile(const std::string& relative,
                 const std::string& content) const {
    fs::create_directories(fs::path(path_ + "/" + relative).parent_path());
    FILE* f = std::fopen((path_ + "/" + relative).c_str(), "wb");
    ASSERT_NE(f, nullptr) << relative;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

  // test.ini in UTF-8 with a byte-order mark, so that a "cainfo" path of
  // any characters reads the same under every code page.
  void WriteSettings(const std::string& url, const std::string& ca_file) const {
    WriteFile("test.ini", "\xEF\xBB\xBF[host]\r\nurl=" + url +
                              "\r\ncainfo=" + WinePath(ca_file) + "\r\n");
  }

  ProcessResult Run(const CodePage& cp, const std::string& program,
                    const std::vector<std::string>& args,
                    ErrorOutput error_output = ErrorOutput::kPipe) const {
    return RunProcess(Argv(cp, program, args), work(), "", 600, error_output);
  }

  // The command line of `program` of this directory under Wine, in the
  // locale of `cp`.
  std::vector<std::string> Argv(const CodePage& cp, const std::string& program,
                                const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     std::string("LC_ALL=") + cp.locale, "wine",
                                     path_ + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  std::string LogText() const { return LogTextIn(path_); }

 private:
  TempDir root_;
  TempDir work_;
  std::string path_;
};

// The service's URL by host name: libcurl's Schannel back end does not match
// a certificate's IP address.
std::string ByName(const std::string& url) {
  return std::regex_replace(url, std::regex("//127\\.0\\.0\\.1:"),
                            "//localhost:");
}

class WineRunTest : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Win32HostDir().empty())
        << "QUORVANE_WIN32_HOST_DIR is not set";
  }

  void StartService(const std::vector<std::string>& extra = {}) {
    sandbox_ = std::make_unique<Sandbox>(extra);
  }

  // The sample return through quorvane.exe of `host`, the document written
  // to `output` in the work directory.
  ProcessResult RunSample(const WineHostDir& host,
                          const std::string& bbtype = "10",
                          const std::vector<std::string>& more = {},
                          ErrorOutput error_output = ErrorOutput::kPipe) const {
    std::vector<std::string> args = {"--token",       kSandboxToken, "--sbbid",
                                     kSampleReturnId, "--bbtype",    bbtype,
                                     "--output",      "out.xml"};
    args.insert(args.end(), more.begin(), more.end());
    return host.Run(GetParam(), "quorvane.exe", args, error_output);
  }

  std::unique_ptr<Sandbox> sandbox_;
};

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exit_code) +
         (r.timed_out ? " (timed out)" : "") + ", stderr:\n" +
         r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
}

// The same return converted by the Linux library, as the reference.
struct LinuxRun {
  std::string document;
  std::string document_utf8;
  std::string log;
};

LinuxRun RunOnLinux(const Sandbox& sandbox) {
  LinuxRun run;
  HostDir host;
  host.WriteSettings(ByName(sandbox.base_url()), sandbox.ca_file());
  TempDir out;
  ProcessResult gbk = host.RunSample("10", {"--output", out.Sub("gbk.xml")});
  EXPECT_EQ(gbk.exit_code, 0) << gbk.err;
  run.log = host.LogText();
  ProcessResult utf8 =
      host.RunSample("10", {"--utf8", "--output", out.Sub("utf8.xml")});
  EXPECT_EQ(utf8.exit_code, 0) << utf8.err;
  run.document = ReadFileBytes(out.Sub("gbk.xml"));
  run.document_utf8 = ReadFileBytes(out.Sub("utf8.xml"));
  return run;
}

TEST_P(WineRunTest, SampleReturnAsOnLinux) {
  StartService();
  const LinuxRun linux_run = RunOnLinux(*sandbox_);
  ASSERT_FALSE(linux_run.document.empty());

  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  ProcessResult r = RunSample(host);
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_TRUE(ReadFileBytes(host.work() + "/out.xml") == linux_run.document)
      << "the GBK document differs from the Linux run's";
  EXPECT_TRUE(SameLogLines(host.LogText(), linux_run.log));
  EXPECT_EQ(host.LogText().find(kSandboxToken), std::string::npos);
  // Standard error is a pipe, not a console: the run log's lines, the
  // document among them, are not copied there.
  EXPECT_EQ(r.err.find("LOG_ALARM"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.err.find("zzsybsbSbbdxxVO"), std::string::npos);

  r = RunSample(host, "10", {"--utf8", "--output", "out-utf8.xml"});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_TRUE(ReadFileBytes(host.work() + "/out-utf8.xml") ==
              linux_run.document_utf8)
      << "the UTF-8 document differs from the Linux run's";
}

TEST_P(WineRunTest, ReportTypeElevenFailsWithoutAQuery) {
  StartService();
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  ProcessResult r = RunSample(host, "11");
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.err.find(std::string("quorvane: ") + kFailureMessage),
            std::string::npos)
      << Describe(r);
  EXPECT_TRUE(sandbox_->Queries().empty());
  EXPECT_NE(WithoutTimesAndIds(host.LogText())
                .find("\nLOG_ALARM 11 run_log.cc:81\r\n"),
            std::string::npos)
      << WithoutTimesAndIds(host.LogText());
}

TEST_P(WineRunTest, TemplateMissingOrMalformed) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no template
    const char* marker;
  };
  const Case cases[] = {
      {"missing", nullptr, "备份配置文件丢失"},
      {"malformed", "<root><zzsybsbSbbdxxVO></root>", "备份配置文件异常"},
  };
  StartService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WineHostDir host;
    host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
    if (c.content == nullptr) {
      fs::remove(host.path() + "/Lib/" + kTemplateName);
    } else {
      host.WriteFile(std::string("Lib/") + kTemplateName, c.content);
    }
    ProcessResult r = RunSample(host);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_NE(host.LogText().find(GbkMarker(c.marker)), std::string::npos)
        << WithoutTimesAndIds(host.LogText());
  }
  EXPECT_TRUE(sandbox_->Queries().empty());
}

TEST_P(WineRunTest, FetchFailureAtScheduleTwoAfterThreeQueries) {
  StartService({"--fault", "zzs102020=fail:服务暂停"});
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(sandbox_->Queries(),
            (std::vector<std::string>{"zzs102000", "zzs102010", "zzs102020"}));
  EXPECT_NE(host.LogText().find(GbkMarker("附表二获取失败") + "\r\n" +
                                Utf8ToAnsi("服务暂停")),
            std::string::npos)
      << WithoutTimesAndIds(host.LogText());
}

TEST_P(WineRunTest, RunLogDirectoryOfTwentyOneFilesIsDeleted) {
  StartService();
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  for (int i = 0; i < 21; ++i) {
    host.WriteFile("Log/Quorvane/old" + std::to_string(i) + ".log", "old\r\n");
  }
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  const std::vector<std::string> files = LogFilesIn(host.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(fs::path(files[0]).filename().string().find("quorvane_Main_"),
            std::string::npos);
  EXPECT_NE(host.LogText().find(GbkMarker("end stop")), std::string::npos);
}

// Names from the file system that the library must carry unchanged.
TEST_P(WineRunTest, HostDirectoryAndCaFileNames) {
  struct Case {
    const char* what;
    const char* host_name;  // UTF-8
    const char* ca_dir;     // UTF-8; the CA file is copied into it
  };
  const Case cases[] = {
      {"Chinese host directory", "报表主机", "ca"},
      {"Chinese cainfo path", "host", "证书目录"},
      {"host directory outside GBK", "ไทย-host", "ca"},
  };
  StartService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WineHostDir host(c.host_name);
    TempDir ca_root;
    const std::string ca_file =
        ca_root.Sub(std::string(c.ca_dir) + "/根证书.pem");
    ca_root.Write(std::string(c.ca_dir) + "/根证书.pem",
                  ReadFileBytes(sandbox_->ca_file()));
    host.WriteSettings(ByName(sandbox_->base_url()), ca_file);
    ProcessResult r = RunSample(host);
    EXPECT_EQ(r.exit_code, 0)
        << Describe(r) << WithoutTimesAndIds(host.LogText());
    EXPECT_NE(ReadFileBytes(host.work() + "/out.xml").find("zzsybsbSbbdxxVO"),
              std::string::npos);
    EXPECT_NE(host.LogText().find(GbkMarker("end stop")), std::string::npos);
  }
}

// Schannel verifies against the "cainfo" file, not only the system's store.
TEST_P(WineRunTest, CaFileOfAnotherAuthorityFailsTheFirstQuery) {
  StartService();
  Sandbox other;
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), other.ca_file());
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_TRUE(sandbox_->Queries().empty());
  EXPECT_NE(host.LogText().find(GbkMarker("主表获取失败")), std::string::npos)
      << WithoutTimesAndIds(host.LogText());
}

TEST_P(WineRunTest, TwoHundredCallsThenReloadAndOneMore) {
  StartService();
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  ProcessResult r = host.Run(GetParam(), "reload_host.exe",
                             {kSandboxToken, kSampleReturnId, "200"});
  EXPECT_EQ(r.exit_code, 0) << r.out << Describe(r);
  EXPECT_NE(r.out.find("calls 201, document "), std::string::npos) << r.out;
  EXPECT_EQ(sandbox_->Queries().size(), 201u * 8u);
}

// The text of the line after the run log's last conversion-error marker:
// the failure's marker, CR LF and its cause, without the source position.
std::string FailureLine(const std::string& log) {
  const size_t marker = log.rfind(GbkMarker("增值税转换异常"));
  if (marker == std::string::npos) return "<no conversion-error marker>";
  const std::string level = "LOG_ALARM ";
  const size_t begin = log.find(level, log.find("\r\n", marker));
  if (begin == std::string::npos) return "<no failure line>";
  const size_t end = log.find(" run_log.cc:81\r\n", begin);
  return log.substr(begin + level.size(), end == std::string::npos
                                              ? std::string::npos
                                              : end - begin - level.size());
}

// With standard error a terminal, Wine gives the process a console: the
// run log's lines are copied there, as characters, so that the Chinese
// markers read right whatever the code page. (A pipe gets nothing, as the
// sample run shows.)
TEST_P(WineRunTest, ConsoleGetsTheRunLogsLines) {
  StartService();
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  ProcessResult r = RunSample(host, "10", {}, ErrorOutput::kTerminal);
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  for (const char* text :
       {"LOG_ALARM", "主表", "附表五（附加税）", "end stop"}) {
    EXPECT_NE(r.err.find(text), std::string::npos) << text << Describe(r);
  }
}

// The cause of a failed exchange as Schannel and libcurl give it, on the
// failure's line.
TEST_P(WineRunTest, FailuresNameTheirCause) {
  enum class Url { kByName, kByAddress, kClosedPort };
  const struct {
    const char* what;
    std::vector<std::string> options;  // of the sample web service
    Url url;
    const char* cause;  // the cause's beginning
  } cases[] = {
      // Schannel does not match a certificate's IP address.
      {"127.0.0.1 against Schannel", {}, Url::kByAddress, "libcurl error 60 ("},
      {"status 503",
       {"--fault", "zzs102000=status:503"},
       Url::kByName,
       "HTTP status 503"},
      {"connection refused",
       {},
       Url::kClosedPort,
       "libcurl error 7 (Couldn't connect to server): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartService(c.options);
    WineHostDir host;
    std::string url = sandbox_->base_url();
    if (c.url == Url::kByName) url = ByName(url);
    if (c.url == Url::kClosedPort) {
      url = "https://localhost:" + std::to_string(UnusedLoopbackPort()) +
            "/api/bspt";
    }
    host.WriteSettings(url, sandbox_->ca_file());
    ProcessResult r = RunSample(host);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    const std::string failure = FailureLine(host.LogText());
    const std::string expected = GbkMarker("主表获取失败") + "\r\n" + c.cause;
    EXPECT_EQ(failure.compare(0, expected.size(), expected), 0)
        << WithoutTimesAndIds(host.LogText());
  }
}

// test.ini without a byte-order mark, in GBK or UTF-8, naming a "cainfo"
// path of Chinese characters: read the same under every ANSI code page.
TEST_P(WineRunTest, TestIniWithoutAMarkReadsTheSameUnderEveryCodePage) {
  StartService();
  for (bool gbk : {true, false}) {
    SCOPED_TRACE(gbk ? "GBK" : "UTF-8");
    WineHostDir host;
    TempDir ca_root;
    const std::string ca_file = ca_root.Sub("证书目录/根证书.pem");
    ca_root.Write("证书目录/根证书.pem", ReadFileBytes(sandbox_->ca_file()));
    const std::string ini =
        "; 申报服务\r\n[host]\r\nurl=" + ByName(sandbox_->base_url()) +
        "\r\ncainfo=" + WinePath(ca_file) + "\r\n";
    host.WriteFile("test.ini", gbk ? Utf8ToAnsi(ini) : ini);
    ProcessResult r = RunSample(host);
    EXPECT_EQ(r.exit_code, 0)
        << Describe(r) << WithoutTimesAndIds(host.LogText());
    EXPECT_NE(host.LogText().find(
                  Utf8ToAnsi("settings: cainfo=" + WinePath(ca_file))),
              std::string::npos)
        << WithoutTimesAndIds(host.LogText());
  }
}

// A test.ini that another process holds open without sharing is not taken
// for a missing one: the call ends with 0 before any request, and the run
// log says why.
TEST_P(WineRunTest, TestIniHeldByAnotherProcessEndsTheCall) {
  StartService();
  WineHostDir host;
  host.WriteSettings(ByName(sandbox_->base_url()), sandbox_->ca_file());
  BackgroundProcess holder(
      host.Argv(GetParam(), "hold_file.exe",
                {WinePath(host.path() + "/test.ini"), "300"}));
  std::string held = holder.ReadLine(120);
  if (!held.empty() && held.back() == '\r') held.pop_back();
  ASSERT_EQ(held, "held");
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_TRUE(sandbox_->Queries().empty());
  const std::string failure = FailureLine(host.LogText());
  EXPECT_EQ(failure, "test.ini " + WinePath(host.path() + "/test.ini") +
                         ": system error 32 (in use by another process)")
      << WithoutTimesAndIds(host.LogText());
}

INSTANTIATE_TEST_SUITE_P(CodePages, WineRunTest,
                         ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<CodePage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
