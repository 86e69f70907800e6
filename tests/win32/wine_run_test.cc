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
#include <openssl/sha.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "support/connect_proxy.h"
#include "support/process.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/system_settings.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;

const char kTemplateName[] = "增值税报表一般纳税人.xml";

std::string Win32HostDir() {
  const char* dir = std::getenv("QUORVANE_WIN32_HOST_DIR");
  return dir != nullptr ? dir : "";
}

const std::regex kStamp(
    R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] )");

// A run log's lines without their times and thread ids.
std::string WithoutTimesAndIds(const std::string& log) {
  return std::regex_replace(log, kStamp, "$1");
}

// The starts of the run-log lines that name a path of the system.
const char* const kPathLines[] = {
    "LOG_ALARM settings from ",
    "LOG_ALARM settings: cainfo=", "LOG_ALARM call: home="};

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

// The Windows host directory: quorvane.exe, Quorvane.dll, reload_host.exe,
// hold_file.exe, Lib/ with the template and test.ini, in a directory named
// `name` (UTF-8, as the file system holds it) of a fresh temporary
// directory.
class WineHostDir : public WineHost {
 public:
  explicit WineHostDir(const std::string& name = "host")
      : WineHost(BuiltFiles(), name) {}

 private:
  static std::vector<std::pair<std::string, std::string>> BuiltFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* file :
         {"quorvane.exe", "Quorvane.dll", "reload_host.exe", "hold_file.exe"}) {
      files.emplace_back(Win32HostDir() + "/" + file, file);
    }
    return files;
  }
};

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

// The same return converted by the Linux library, as the reference.
struct LinuxRun {
  std::string document;
  std::string document_utf8;
  std::string log;
};

LinuxRun RunOnLinux(const Sandbox& sandbox) {
  LinuxRun run;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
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
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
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
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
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
    host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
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
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(sandbox_->Queries(),
            (std::vector<std::string>{"zzs102000", "zzs102010", "zzs102020"}));
  EXPECT_NE(host.LogText().find(GbkMarker("附表二获取失败") + "\r\n" +
                                Utf8ToAnsi("服务暂停")),
            std::string::npos)
      << WithoutTimesAndIds(host.LogText());
}

// Past 20 files, Log/Quorvane keeps the 20 newest of the library's own
// logs, this run's among them, and loses the rest.
TEST_P(WineRunTest, RunLogDirectoryKeepsItsTwentyNewestLogs) {
  StartService();
  WineHostDir host;
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
  for (int i = 0; i < 25; ++i) {
    host.WriteFile("Log/Quorvane/" + OwnLogName(i), "old\r\n");
    fs::last_write_time(
        host.path() + "/Log/Quorvane/" + OwnLogName(i),
        fs::file_time_type::clock::now() - std::chrono::hours(i + 1));
  }
  host.WriteFile("Log/Quorvane/notes.txt", "not a log");
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  std::vector<std::string> left = FileNames(host.path() + "/Log/Quorvane");
  ASSERT_EQ(left.size(), 20u);
  EXPECT_EQ(left.back().rfind("quorvane_Main_", 0), 0u) << left.back();
  left.pop_back();
  std::vector<std::string> newest;
  for (int i = 0; i < 19; ++i) newest.push_back(OwnLogName(i));
  EXPECT_EQ(left, newest);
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
    host.WriteSettings(sandbox_->base_url(), ca_file);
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
  host.WriteSettings(sandbox_->base_url(), other.ca_file());
  ProcessResult r = RunSample(host);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_TRUE(sandbox_->Queries().empty());
  EXPECT_NE(host.LogText().find(GbkMarker("主表获取失败")), std::string::npos)
      << WithoutTimesAndIds(host.LogText());
}

TEST_P(WineRunTest, TwoHundredCallsThenReloadAndOneMore) {
  StartService();
  WineHostDir host;
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
  ProcessResult r = host.Run(GetParam(), "reload_host.exe",
                             {kSandboxToken, kSampleReturnId, "200"});
  EXPECT_EQ(r.exit_code, 0) << r.out << Describe(r);
  EXPECT_NE(r.out.find("calls 201, document "), std::string::npos) << r.out;
  EXPECT_EQ(sandbox_->Queries().size(), 201u * 8u);
}

// --- The DLL as a guest of its host's process --------------------------------
// tests/win32/guest_host.cc, built static and the MinGW default way (which
// imports libgcc_s_dw2-1.dll), in the host directory beside the DLL.

// The query of the first table never answered: a run that waits on it.
const std::vector<std::string> kHangingFirstQuery = {"--fault",
                                                     "zzs102000=hang"};

void AddGuestHosts(const WineHostDir& host) {
  for (const char* file :
       {"guest_host_static.exe", "guest_host_dynamic.exe", "libgcc_s_dw2-1.dll",
        "libstdc++-6.dll", "libwinpthread-1.dll"}) {
    fs::copy_file(Win32HostDir() + "/" + file, host.path() + "/" + file);
  }
}

// Runs `program` (a path Wine takes: Unix or Windows) under `cp` from the
// work directory of `host`.
ProcessResult RunGuest(const WineHostDir& host, const CodePage& cp,
                       const std::string& program,
                       const std::vector<std::string>& args,
                       int timeout_seconds) {
  return RunProcess(WineArgv(cp, program, args), host.work(), "",
                    timeout_seconds);
}

TEST_P(WineRunTest, ExceptionsInsideTheDllStayInsideInEveryHost) {
  struct Fault {
    const char* table_fault;
    std::vector<std::string> reason;  // in the run log after the failure
  };
  const Fault faults[] = {
      {"zzs102000=wrong-type", {"Value is not convertible"}},
      {"zzs102000=deep", {GbkMarker("主表获取失败")}},
  };
  struct Host {
    const char* what;
    const char* program;
    const char* option;
  };
  const Host hosts[] = {
      {"dynamic host, libgcc_s_dw2-1.dll loaded before the DLL",
       "guest_host_dynamic.exe", nullptr},
      {"static host", "guest_host_static.exe", nullptr},
      {"static host, libgcc_s_dw2-1.dll loaded after the DLL",
       "guest_host_static.exe", "--libgcc-after"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.table_fault);
    Sandbox sandbox({"--fault", fault.table_fault});
    for (const Host& h : hosts) {
      SCOPED_TRACE(h.what);
      WineHostDir host;
      AddGuestHosts(host);
      host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
      std::vector<std::string> args = {"call", kSandboxToken, kSampleReturnId};
      if (h.option != nullptr) args.push_back(h.option);
      ProcessResult r =
          RunGuest(host, GetParam(), host.path() + "/" + h.program, args, 120);
      EXPECT_EQ(r.exit_code, 0) << r.out << Describe(r);
      EXPECT_NE(r.out.find(std::string("result 0, 16 bytes: ") +
                           kFailureMessage + "\r\nalive"),
                std::string::npos)
          << r.out;
      const std::string log = host.LogText();
      EXPECT_NE(log.find(GbkMarker("增值税转换异常")), std::string::npos)
          << WithoutTimesAndIds(log);
      for (const std::string& reason : fault.reason) {
        EXPECT_NE(log.find(reason), std::string::npos)
            << WithoutTimesAndIds(log);
      }
    }
  }
}

// The lines a run wrote before its process went: its first query started.
void ExpectLogUpToTheFirstQuery(const WineHostDir& host) {
  const std::string log = WithoutTimesAndIds(host.LogText());
  EXPECT_NE(log.find(GbkMarker("主表")), std::string::npos) << log;
  EXPECT_NE(log.find("LOG_ALARM taxTableJson run_log.cc:76\r\n"),
            std::string::npos)
      << log;
}

// Each way out is bounded generously: a process that does not go within it
// hangs for good (it waits on a query that is never answered).
constexpr int kGoneWithin = 60;

TEST_P(WineRunTest, ProcessExitsWhileACallWaits) {
  Sandbox sandbox(kHangingFirstQuery);
  for (const char* how : {"return", "exit-process"}) {
    SCOPED_TRACE(how);
    WineHostDir host;
    AddGuestHosts(host);
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    ProcessResult r =
        RunGuest(host, GetParam(), host.path() + "/guest_host_static.exe",
                 {"leave", how, kSandboxToken, kSampleReturnId}, kGoneWithin);
    EXPECT_FALSE(r.timed_out) << "still running after " << kGoneWithin << " s";
    EXPECT_EQ(r.exit_code, 0) << r.out << Describe(r);
    EXPECT_NE(r.out.find("leaving"), std::string::npos) << r.out;
    ExpectLogUpToTheFirstQuery(host);
  }
}

// Wine turns SIGINT into the console's Ctrl+C event.
TEST_P(WineRunTest, InterruptedHostEndsWhileACallWaits) {
  Sandbox sandbox(kHangingFirstQuery);
  WineHostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  TempDir out;
  BackgroundProcess process(
      host.Argv(GetParam(), "quorvane.exe",
                {"--token", kSandboxToken, "--sbbid", kSampleReturnId,
                 "--output", out.Sub("doc.xml")}),
      out.Sub("stderr.txt"));
  for (int i = 0;
       i < 600 && host.LogText().find("taxTableJson") == std::string::npos;
       ++i) {
    usleep(100 * 1000);
  }
  ASSERT_NE(host.LogText().find("taxTableJson"), std::string::npos)
      << "the run did not reach its first query";
  usleep(500 * 1000);
  kill(process.pid(), SIGINT);
  int status = 0;
  ASSERT_TRUE(process.WaitForExit(kGoneWithin, &status))
      << "still running " << kGoneWithin << " s after the interrupt";
  // STATUS_CONTROL_C_EXIT (0xC000013A), of which a Unix status keeps 0x3A.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << status;
  EXPECT_FALSE(fs::exists(out.Sub("doc.xml")));
  ExpectLogUpToTheFirstQuery(host);
}

TEST_P(WineRunTest, FreeLibraryFromAnotherThreadDuringAWaitingCall) {
  Sandbox sandbox(kHangingFirstQuery);
  WineHostDir host;
  AddGuestHosts(host);
  // The query gives up after 3 s; the FreeLibrary comes before that.
  host.WriteFile(
      "test.ini",
      WineSettings(sandbox.base_url(), sandbox.ca_file()) + "timeout=3\r\n");
  ProcessResult r =
      RunGuest(host, GetParam(), host.path() + "/guest_host_static.exe",
               {"leave", "free", kSandboxToken, kSampleReturnId}, kGoneWithin);
  EXPECT_FALSE(r.timed_out) << "still running after " << kGoneWithin << " s";
  EXPECT_EQ(r.exit_code, 0) << r.out << Describe(r);
  EXPECT_NE(r.out.find(std::string("freed\r\ncall ended: result 0: ") +
                       kFailureMessage),
            std::string::npos)
      << r.out;
  EXPECT_NE(host.LogText().find(GbkMarker("主表获取失败")), std::string::npos)
      << WithoutTimesAndIds(host.LogText());
}

// A host's own threads and standard error: a thread of 64 KiB calls twice;
// a calling thread ended by TerminateThread, parked in its progress
// function or while its first query waits, leaves every later call to fail
// at once (no deadline bounds them: one that waited would hang); and
// thousands of notices to a standard error that is a pipe nobody reads
// never stall the host.
TEST_P(WineRunTest, SmallStacksEndedThreadsAndAStalledStandardError) {
  const std::string unusable =
      "result 0: "
      "调用无法进行：一个调用线程在调用中结束，本进程中的调用不再可用";
  const struct {
    const char* what;
    std::vector<std::string> service;  // the sample web service's options
    std::vector<std::string> args;
    ErrorOutput error_output;
    std::string out;
  } rows[] = {
      {"a thread of 64 KiB calls twice",
       {},
       {"small-stack", kSandboxToken, kSampleReturnId},
       ErrorOutput::kPipe,
       "call 1: result 1\r\ncall 2: result 1\r\nstack within 56 KiB: "
       "yes\r\nthread ended: 0x0\r\n"},
      {"a thread ended in its progress function",
       {},
       {"terminate", "progress", kSandboxToken, kSampleReturnId},
       ErrorOutput::kPipe,
       "terminated\r\nafter: " + unusable + "\r\nagain: " + unusable + "\r\n"},
      {"a thread ended while its first query waits",
       {"--fault", "zzs102000=slow:10"},
       {"terminate", "query", kSandboxToken, kSampleReturnId},
       ErrorOutput::kPipe,
       "terminated\r\nafter: " + unusable + "\r\nagain: " + unusable + "\r\n"},
      {"3,000 notices to a pipe nobody reads",
       {},
       {"notices", "3000"},
       ErrorOutput::kStalledPipe,
       "calls 3000\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Sandbox sandbox(row.service);
    WineHostDir host;
    AddGuestHosts(host);
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    const ProcessResult r = RunProcess(
        WineArgv(GetParam(), host.path() + "/guest_host_static.exe", row.args),
        host.work(), "", 90, row.error_output);
    EXPECT_FALSE(r.timed_out) << Describe(r);
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, row.out) << Describe(r);
  }
}

// What the cycles host prints: "before: slot S, handles H (counted C),
// private bytes P (committed M)".
struct Figures {
  unsigned long slot = 0, handles = 0, counted = 0, private_bytes = 0;
  unsigned long long committed = 0;
};

bool ReadFigures(const std::string& out, const std::string& when, Figures* f) {
  const size_t at = out.find(when + ": ");
  return at != std::string::npos &&
         std::sscanf(out.c_str() + at + when.size() + 2,
                     "slot %lu, handles %lu (counted %lu), private bytes %lu "
                     "(committed %llu)",
                     &f->slot, &f->handles, &f->counted, &f->private_bytes,
                     &f->committed) == 5;
}

TEST_P(WineRunTest, TwoThousandLoadFreeCyclesLeaveSlotsHandlesAndMemoryFlat) {
  StartService();
  WineHostDir host;
  AddGuestHosts(host);
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
  ProcessResult r =
      RunGuest(host, GetParam(), host.path() + "/guest_host_static.exe",
               {"cycles", kSandboxToken, kSampleReturnId, "2000", "100"}, 600);
  ASSERT_EQ(r.exit_code, 0) << r.out << Describe(r);
  EXPECT_NE(r.out.find("cycles 2000, document "), std::string::npos) << r.out;
  // After the first cycle, whose call made what the process keeps.
  Figures before, after;
  ASSERT_TRUE(ReadFigures(r.out, "before", &before)) << r.out;
  ASSERT_TRUE(ReadFigures(r.out, "after", &after)) << r.out;
  std::printf("%s", r.out.substr(r.out.find("before: ")).c_str());
  EXPECT_EQ(after.slot, before.slot) << "thread-local slots leaked";
  // Wine answers 0 for the system's handle count and private bytes; the
  // host's own counts stand in for them.
  EXPECT_LE(after.handles, before.handles + 2);
  EXPECT_LE(after.counted, before.counted + 2);
  EXPECT_LE(after.private_bytes, before.private_bytes + (1u << 20));
  EXPECT_LE(after.committed, before.committed + (1u << 20));
  EXPECT_EQ(sandbox_->Queries().size(), 21u * 8u);
}

TEST_P(WineRunTest, VerbatimAndLongHostDirectories) {
  StartService();
  // Each level 100 characters: the directory is past 260 characters.
  std::string deep;
  for (int i = 0; i < 3; ++i) deep += "/" + std::string(100, 'd');
  struct Case {
    const char* what;
    std::string name;  // of the host directory
    bool verbatim;     // started through \\?\ with a module path that says so
  };
  const Case cases[] = {
      {"started through \\\\?\\", "host", true},
      {"host directory past 260 characters", "host" + deep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WineHostDir host(c.name);
    AddGuestHosts(host);
    host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
    const std::string program = host.path() + "/guest_host_static.exe";
    std::vector<std::string> args = {"call", kSandboxToken, kSampleReturnId};
    // Wine drops the prefix from a module path; the host puts it back as
    // Windows has it.
    if (c.verbatim) args.push_back("--verbatim");
    ProcessResult r = RunGuest(
        host, GetParam(), c.verbatim ? "\\\\?\\" + WinePath(program) : program,
        args, 120);
    EXPECT_EQ(r.exit_code, 0) << r.out << Describe(r);
    if (c.verbatim) {
      EXPECT_NE(r.out.find("host directory: \\\\?\\"), std::string::npos)
          << r.out;
    }
    EXPECT_NE(r.out.find("result 1, "), std::string::npos)
        << r.out << WithoutTimesAndIds(host.LogText());
    const std::vector<std::string> files = host.LogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(
        fs::path(files[0]).filename().string().find("guest_host_static_Main_"),
        std::string::npos);
    EXPECT_NE(host.LogText().find(GbkMarker("end stop")), std::string::npos);
  }
}

// --- Nothing outside the library's own files, under Wine ---------------------
// Wine shows a Unix link to a directory as a reparse point, one to a file
// as a plain file (whose DeleteFileW deletes the target). Not shown here:
// junctions (Wine's mklink /J cannot make one), a swap between the listing
// and the delete (no seam wrapper reaches into the DLL), a bind mount
// (Wine's server opens files outside the test's mount namespace) and a
// chroot without /proc (Wine itself needs /proc).

void WriteAged(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  // Wine takes a file's creation time from its modification time.
  fs::last_write_time(
      path, fs::file_time_type::clock::now() - std::chrono::hours(72));
}

TEST_P(WineRunTest, NothingOutsideItsOwnFiles) {
  StartService();
  struct World {
    explicit World(const std::string& name) : host(name) {}
    WineHostDir host;
    TempDir outside;
    std::string foreign() const { return outside.Sub("foreign"); }
    std::string run_log() const { return host.path() + "/Log/Quorvane"; }
    std::string log() const { return host.work() + "/log"; }
  };
  struct Row {
    const char* what;
    size_t host_path_length;  // 0: any
    std::function<void(World&)> arrange;
    std::function<void(World&, const ProcessResult&)> check;
  };
  const auto fill = [](const std::string& dir, int n) {
    for (int i = 0; i < n; ++i) WriteAged(dir + "/" + OwnLogName(i), "old");
  };
  const auto newest_logs = [](World& w, const ProcessResult& r) {
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    const std::vector<std::string> left = FileNames(w.run_log());
    ASSERT_EQ(left.size(), 20u) << Describe(r);
    EXPECT_EQ(left.back().rfind("quorvane_Main_", 0), 0u) << left.back();
  };
  // The run log went to the prefix's %LOCALAPPDATA%, its first line naming
  // what refused it.
  const auto users_log = [](const ProcessResult& r,
                            const std::string& refused) {
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    const std::string log = RunLogTextIn(WineUserLogDir("quorvane"));
    EXPECT_NE(log.find("(the per-user directory): " + WinePath(refused) +
                       ": is a link or reparse point"),
              std::string::npos)
        << log.substr(0, 400);
    EXPECT_NE(log.find("end stop"), std::string::npos);
  };
  const Row rows[] = {
      {"./log a Unix link to a foreign directory", 0,
       [&](World& w) {
         fill(w.foreign(), 3);
         WriteAged(w.foreign() + "/notes.txt", "foreign");
         fs::create_directory_symlink(w.foreign(), w.log());
       },
       [](World&, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << Describe(r);
       }},
      {"other programs' files in ./log/, three days old", 0,
       [](World& w) {
         WriteAged(w.log() + "/notes.txt", "a host's");
         WriteAged(w.log() + "/myproduct-2026-12-01.log", "a host's");
         WriteAged(w.log() + "/" + OwnLogName(0), "the component's");
       },
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << Describe(r);
         EXPECT_EQ(FileNames(w.log()),
                   (std::vector<std::string>{"myproduct-2026-12-01.log",
                                             "notes.txt"}));
       }},
      {"a Unix link to a foreign file among 21 files in Log/Quorvane", 0,
       [&](World& w) {
         fill(w.run_log(), 21);
         WriteAged(w.foreign() + "/victim.txt", "foreign");
         fs::create_symlink(w.foreign() + "/victim.txt",
                            w.run_log() + "/zz.log");
       },
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << Describe(r);
         // The link stays, with the 20 newest logs, the new one among them.
         const std::vector<std::string> left = FileNames(w.run_log());
         ASSERT_EQ(left.size(), 21u);
         EXPECT_EQ(left[19].rfind("quorvane_Main_", 0), 0u) << left[19];
         EXPECT_EQ(left[20], "zz.log");
       }},
      {"a Unix link to an empty directory among 21 files in Log/Quorvane", 0,
       [&](World& w) {
         fill(w.run_log(), 21);
         fs::create_directories(w.foreign() + "/empty");
         fs::create_directory_symlink(w.foreign() + "/empty",
                                      w.run_log() + "/zz");
       },
       [](World& w, const ProcessResult& r) {
         EXPECT_EQ(r.exit_code, 0) << Describe(r);
         EXPECT_EQ(FileNames(w.run_log()).size(), 21u);
       }},
      {"Log/Quorvane a Unix link to a foreign directory", 0,
       [&](World& w) {
         fill(w.foreign(), 5);
         fs::create_directories(w.host.path() + "/Log");
         fs::create_directory_symlink(w.foreign(), w.run_log());
       },
       [&](World& w, const ProcessResult& r) { users_log(r, w.run_log()); }},
      {"Log a Unix link", 0,
       [&](World& w) {
         fill(w.foreign() + "/Quorvane", 25);
         fs::create_directory_symlink(w.foreign(), w.host.path() + "/Log");
       },
       [&](World& w, const ProcessResult& r) {
         users_log(r, w.host.path() + "/Log");
       }},
      {"a host directory of 250 characters with 30 log files", 250,
       [&](World& w) {
         ASSERT_EQ(WinePath(w.host.path()).size(), 250u);
         fill(w.run_log(), 30);
       },
       newest_logs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string name = "host";
    if (row.host_path_length != 0) {
      const TempDir probe;  // the fresh directories' paths are all alike
      name.assign(row.host_path_length - WinePath(probe.path()).size() - 1,
                  'h');
    }
    World w(name);
    fs::remove_all(WineUserLogDir("quorvane"));
    w.host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
    fs::create_directories(w.foreign());
    row.arrange(w);
    if (HasFatalFailure()) continue;
    const std::map<std::string, std::string> outside =
        TreeSnapshot(w.outside.path());
    const ProcessResult r = RunSample(w.host);
    EXPECT_EQ(TreeSnapshot(w.outside.path()), outside) << "outside changed";
    row.check(w, r);
  }
}

// With standard error a terminal, Wine gives the process a console: the
// run log's lines are copied there, as characters, so that the Chinese
// markers read right whatever the code page. (A pipe gets nothing, as the
// sample run shows.)
TEST_P(WineRunTest, ConsoleGetsTheRunLogsLines) {
  StartService();
  WineHostDir host;
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
  ProcessResult r = RunSample(host, "10", {}, ErrorOutput::kTerminal);
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  for (const char* text :
       {"LOG_ALARM", "主表", "附表五（附加税）", "end stop"}) {
    EXPECT_NE(r.err.find(text), std::string::npos) << text << Describe(r);
  }
}

// The cause of a failed exchange as Schannel and libcurl give it, on the
// failure's line: the certificate rows as the read-mes' tables give them.
TEST_P(WineRunTest, FailuresNameTheirCause) {
  enum class Url { kByName, kByAddress, kClosedPort };
  const std::string bad_certificate =
      "libcurl error 60 (SSL peer certificate or SSH remote key was not OK): "
      "schannel: ";
  const std::string no_match =
      bad_certificate + "CertGetNameString() failed to match connection ";
  const struct {
    const char* what;
    std::vector<std::string> options;  // of the sample web service
    Url url;
    std::string cause;  // the cause's beginning
  } cases[] = {
      // Schannel does not match a certificate's IP address.
      {"127.0.0.1 against Schannel",
       {},
       Url::kByAddress,
       no_match + "hostname (127.0.0.1) against server certificate names"},
      {"certificate for another name",
       {"--cert-mode", "wrong-name"},
       Url::kByName,
       no_match + "hostname (localhost) against server certificate names"},
      {"expired certificate",
       {"--cert-mode", "expired"},
       Url::kByName,
       bad_certificate +
           "CertGetCertificateChain trust error CERT_TRUST_IS_NOT_TIME_VALID"},
      {"certificate from an untrusted CA",
       {"--cert-mode", "untrusted"},
       Url::kByName,
       bad_certificate +
           "CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN"},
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
    if (c.url == Url::kByAddress) url = ByAddress(url);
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

// The 32-bit DLL against full-size hostile replies, one query after another
// and all at once: each call answers with its cause (62.9 MiB of [0] once
// grew the process to 1.98 GB and ended it), and the largest return the
// library takes is converted. The code page plays no part: run under the
// first only.
TEST_P(WineRunTest, HostileRepliesAtFullSizeEachGetAnAnswer) {
  if (std::string(GetParam().name) != kCodePages[0].name) {
    GTEST_SKIP() << "run under " << kCodePages[0].name << " only";
  }
  const struct {
    const char* what;
    std::vector<std::string> options;  // of the sample web service
    const char* failure;  // the failure line's start (UTF-8); null: converted
  } rows[] = {
      {"16,500,000 arrays [0] in every reply",
       {"--fault", "*=arrays:16500000"},
       "主表获取失败********************************************\r\nthe "
       "reply holds 33000004 JSON values"},
      {"31,000,000 zeros in every reply",
       {"--fault", "*=zeros:31000000"},
       "主表获取失败********************************************\r\nthe "
       "reply holds 31000004 JSON values"},
      {"relief tables of 200,000 rows each",
       {"--fault", "zzs101020=rows:200000", "--fault", "zzs101021=rows:200000"},
       "减税获取失败********************************************\r\nthe "
       "reply holds 1800003 JSON values"},
      {"149,999 relief rows",
       {"--fault", "zzs101020=rows:75001", "--fault", "zzs101021=rows:75002"},
       nullptr},
  };
  for (const auto& row : rows) {
    StartService(row.options);
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (parallel ? ", parallel=1" : ""));
      WineHostDir host;
      host.WriteFile("test.ini",
                     WineSettings(sandbox_->base_url(), sandbox_->ca_file()) +
                         (parallel ? "parallel=1\r\n" : ""));
      ProcessResult r = RunSample(host);
      EXPECT_EQ(r.exit_code, row.failure == nullptr ? 0 : 1) << Describe(r);
      if (row.failure != nullptr) {
        const std::string failure = FailureLine(host.LogText());
        EXPECT_NE(failure.find(Utf8ToAnsi(row.failure)), std::string::npos)
            << WithoutTimesAndIds(host.LogText()).substr(0, 2000);
      }
    }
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
        "; 申报服务\r\n[host]\r\nurl=" + sandbox_->base_url() +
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
  host.WriteSettings(sandbox_->base_url(), sandbox_->ca_file());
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
  EXPECT_EQ(failure, GbkMarker("配置文件无法读取") + "\r\ntest.ini " +
                         WinePath(host.path() + "/test.ini") +
                         ": system error 32 (in use by another process)")
      << WithoutTimesAndIds(host.LogText());
}

// The text of the run log's line that starts with `start`, or "<none>".
std::string LineStarting(const std::string& log, const std::string& start) {
  for (const std::string& text : LineTexts(log)) {
    if (text.compare(0, start.size(), start) == 0) return text;
  }
  return "<none>";
}

// proxy=system takes the user's static proxy settings (WinHTTP's view of
// them); the queries go through that proxy, the settings line names it.
TEST_P(WineRunTest, ProxySystemTakesTheUsersStaticSettings) {
  StartService();
  ConnectProxy proxy;
  ASSERT_TRUE(proxy.Start());
  const std::string key =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
      "Settings\\Connections";
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  ProcessResult reg = RunProcess(WineArgv(
      GetParam(), "reg",
      {"add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
       HexOf(ConnectionSettingsBlob("https=" + address + ";ftp=127.0.0.1:9",
                                    "<local>;*.corp.example")),
       "/f"}));
  ASSERT_EQ(reg.exit_code, 0) << Describe(reg);
  WineHostDir host;
  host.WriteFile("test.ini",
                 WineSettings(sandbox_->base_url(), sandbox_->ca_file()) +
                     "proxy=system\r\n");
  ProcessResult r = RunSample(host);
  RunProcess(
      WineArgv(GetParam(), "reg",
               {"delete", key, "/v", "DefaultConnectionSettings", "/f"}));
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(proxy.tunnels(), 8);
  const std::string shown = LineStarting(host.LogText(), "settings: proxy=");
  const std::string expected =
      "settings: proxy=http://" + address + "/ (the system's settings";
  EXPECT_EQ(shown.compare(0, expected.size(), expected), 0) << shown;
  EXPECT_NE(shown.find("left out of the bypass list: <local>"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(", not for corp.example"), std::string::npos) << shown;
}

// logdocument=0: the DLL's hash of the document (BCrypt) in place of it.
TEST_P(WineRunTest, LogDocumentOffLogsTheDocumentsDigest) {
  StartService();
  WineHostDir host;
  host.WriteFile("test.ini",
                 WineSettings(sandbox_->base_url(), sandbox_->ca_file()) +
                     "logdocument=0\r\n");
  ProcessResult r = RunSample(host);
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  const std::string document = ReadFileBytes(host.work() + "/out.xml");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(document.data()),
         document.size(), digest);
  const std::string hex =
      HexOf(std::string(reinterpret_cast<char*>(digest), sizeof digest));
  const std::string log = host.LogText();
  EXPECT_EQ(LineStarting(log, "document not logged"),
            "document not logged (logdocument=0): " +
                std::to_string(document.size()) + " bytes of GBK, SHA-256 " +
                hex);
  EXPECT_EQ(log.find("zzsybsbSbbdxxVO"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CodePages, WineRunTest,
                         ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<CodePage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
