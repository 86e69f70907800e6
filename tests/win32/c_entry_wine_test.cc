// The C entry and the shim of the real Quorvane.dll under Wine, under the
// ANSI code pages 936 and 1252, against the sample web service on
// 127.0.0.1 (reached as localhost):
//   - a MinGW C host calls the entry through pointers of the header's
//     stdcall types and measures the stack pointer around each call;
//   - a C host built for the Visual C++ ABI (clang, lld-link, the package's
//     import library) calls it;
//   - the shim, built with the other libstdc++ string ABI, serves a host of
//     that ABI from the core QuorvaneCore.dll beside it, never from a
//     QuorvaneCore.dll in the current directory.
// Each must get the very bytes that JsonToXml gives quorvane.exe.
//
// scripts/windows-check runs this program with QUORVANE_WIN32_HOST_DIR set
// to the cross build's host directory (quorvane.exe, Quorvane.dll) and
// QUORVANE_WIN32_C_ENTRY_DIR to the hosts' directory: stdcall_host.exe,
// msvc_abi_host.exe, the package's QuorvaneCore.dll, shim/ (the shim
// Quorvane.dll, shim_host.exe and the MinGW runtime DLLs they share) and
// decoy/QuorvaneCore.dll.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "quorvane.h"
#include "run_log/run_log.h"
#include "support/process.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A Windows host directory holding `files` copied from their paths and
// test.ini for `sandbox`.
class CEntryHost : public WineHost {
 public:
  CEntryHost(const Sandbox& sandbox,
             const std::vector<std::pair<std::string, std::string>>& files)
      : WineHost(files) {
    WriteSettings(sandbox.base_url(), sandbox.ca_file());
  }

  // Runs `program` of the host directory under Wine with `args`, with the
  // run log of earlier runs removed, so that LogText() is this run's.
  ProcessResult RunAfresh(const CodePage& cp, const std::string& program,
                          const std::vector<std::string>& args,
                          const std::string& winedebug = "") const {
    fs::remove_all(path() + "/Log");
    return Run(cp, program, args, ErrorOutput::kPipe, winedebug);
  }
};

class CEntryWineTest : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(host_dir_.empty()) << "QUORVANE_WIN32_HOST_DIR is not set";
    ASSERT_FALSE(hosts_dir_.empty()) << "QUORVANE_WIN32_C_ENTRY_DIR is not set";
  }

  // What JsonToXml gives quorvane.exe in `host` for the sample return:
  // its GBK and its --utf8 document.
  void Reference(const CEntryHost& host, std::string* gbk, std::string* utf8) {
    for (bool as_utf8 : {false, true}) {
      std::vector<std::string> args = {"--token",  kSandboxToken,
                                       "--sbbid",  kSampleReturnId,
                                       "--output", "ref.xml"};
      if (as_utf8) args.push_back("--utf8");
      const ProcessResult r = host.RunAfresh(GetParam(), "quorvane.exe", args);
      ASSERT_EQ(r.exit_code, 0) << Describe(r);
      *(as_utf8 ? utf8 : gbk) = host.Output("ref.xml");
    }
    ASSERT_FALSE(gbk->empty());
  }

  const std::string host_dir_ = FromEnvironment("QUORVANE_WIN32_HOST_DIR");
  const std::string hosts_dir_ = FromEnvironment("QUORVANE_WIN32_C_ENTRY_DIR");
};

// One call of a C host and what it must hand back.
struct Call {
  const char* bbtype;
  unsigned int flags;  // QUORVANE_UTF8 1, QUORVANE_REASON 2
  bool document;       // the document, else the failure message
};

const Call kCalls[] = {
    {"10", 0, true},
    {"10", 1, true},
    {"11", 0, false},
    {"11", 3, false},
};

TEST_P(CEntryWineTest, CHostsGetJsonToXmlsBytesWithABalancedStack) {
  Sandbox sandbox;
  CEntryHost host(sandbox,
                  {{host_dir_ + "/quorvane.exe", "quorvane.exe"},
                   {host_dir_ + "/Quorvane.dll", "Quorvane.dll"},
                   {hosts_dir_ + "/stdcall_host.exe", "stdcall_host.exe"},
                   {hosts_dir_ + "/msvc_abi_host.exe", "msvc_abi_host.exe"}});
  std::string gbk, utf8;
  Reference(host, &gbk, &utf8);

  for (const Call& call : kCalls) {
    SCOPED_TRACE(std::string(call.bbtype) + " flags " +
                 std::to_string(call.flags));
    const std::vector<std::string> args = {kSandboxToken, kSampleReturnId,
                                           call.bbtype,
                                           std::to_string(call.flags), "out"};
    // stdcall_host: 0 with the document, 1 with the message, 3 when the
    // stack pointer moved across a call; the sample's document holds every
    // relation, the message is no document.
    ProcessResult r = host.RunAfresh(GetParam(), "stdcall_host.exe", args);
    EXPECT_EQ(r.exit_code, call.document ? 0 : 1) << Describe(r);
    EXPECT_NE(r.out.find(std::string(", version ") + QUORVANE_VERSION +
                         (call.document ? ", check 1" : ", check -1")),
              std::string::npos)
        << r.out;
    std::string expected =
        call.document ? ((call.flags & QUORVANE_UTF8) != 0 ? utf8 : gbk)
                      : FailureAnswer((call.flags & QUORVANE_UTF8) != 0,
                                      (call.flags & QUORVANE_REASON) != 0,
                                      host.LogText());
    EXPECT_TRUE(host.Output("out") == expected)
        << "stdcall_host got " << host.Output("out").size() << " bytes";

    // msvc_abi_host: the entry's result plus 4 times the check's, plus 4.
    r = host.RunAfresh(GetParam(), "msvc_abi_host.exe", args);
    EXPECT_EQ(r.exit_code, call.document ? 1 + 4 * 1 + 4 : 0) << Describe(r);
    if (!call.document)
      expected =
          FailureAnswer((call.flags & QUORVANE_UTF8) != 0,
                        (call.flags & QUORVANE_REASON) != 0, host.LogText());
    EXPECT_TRUE(host.Output("out") == expected)
        << "msvc_abi_host got " << host.Output("out").size() << " bytes";
  }
  EXPECT_EQ(sandbox.Queries().size(), 2u * 8u + 2u * 2u * 8u);
}

TEST_P(CEntryWineTest, ShimServesAHostOfAnotherStringAbiFromItsOwnCore) {
  Sandbox sandbox;
  CEntryHost reference(sandbox,
                       {{host_dir_ + "/quorvane.exe", "quorvane.exe"},
                        {host_dir_ + "/Quorvane.dll", "Quorvane.dll"}});
  std::string gbk, utf8;
  Reference(reference, &gbk, &utf8);

  std::vector<std::pair<std::string, std::string>> files = {
      {hosts_dir_ + "/QuorvaneCore.dll", "QuorvaneCore.dll"}};
  for (const auto& entry : fs::directory_iterator(hosts_dir_ + "/shim")) {
    files.emplace_back(entry.path().string(), entry.path().filename().string());
  }
  CEntryHost host(sandbox, files);
  // Where a search-path load would look first.
  fs::copy_file(hosts_dir_ + "/decoy/QuorvaneCore.dll",
                host.work() + "/QuorvaneCore.dll");
  const std::string decoy_mark = host.work() + "/decoy-loaded";

  ProcessResult r =
      host.RunAfresh(GetParam(), "shim_host.exe",
                     {kSandboxToken, kSampleReturnId, "10", "out"});
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_TRUE(host.Output("out") == gbk)
      << "the shim's host got " << host.Output("out").size() << " bytes";
  r = host.RunAfresh(GetParam(), "shim_host.exe",
                     {kSandboxToken, kSampleReturnId, "11", "out"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(host.Output("out"), GbkFailureMessage());

  // Without its core the shim answers with the failure message and tells
  // the debugger output why (Wine shows it on the channel seh).
  fs::remove(host.path() + "/QuorvaneCore.dll");
  r = host.RunAfresh(GetParam(), "shim_host.exe",
                     {kSandboxToken, kSampleReturnId, "10", "out"},
                     "-all,warn+seh");
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(host.Output("out"), GbkFailureMessage());
  EXPECT_NE(r.err.find("Quorvane.dll: cannot load "), std::string::npos)
      << Describe(r);
  EXPECT_NE(r.err.find("QuorvaneCore.dll"), std::string::npos);
  EXPECT_FALSE(fs::exists(decoy_mark)) << "the decoy core was loaded";
  EXPECT_EQ(sandbox.Queries().size(), 3u * 8u);
}

// The options entry from the stdcall host: a home named in Chinese, away
// from the program (whose directory has no test.ini), handed over in
// UTF-8; a stdcall progress function, whose arguments and stack pointer
// the host checks, that cancels the call; and a home whose Log is a file,
// whose run log then goes to the prefix's %LOCALAPPDATA%.
TEST_P(CEntryWineTest, StdcallProgressChineseHomeAndTheUsersDirectory) {
  Sandbox sandbox;
  CEntryHost host(sandbox,
                  {{host_dir_ + "/quorvane.exe", "quorvane.exe"},
                   {host_dir_ + "/Quorvane.dll", "Quorvane.dll"},
                   {hosts_dir_ + "/stdcall_host.exe", "stdcall_host.exe"}});
  std::string gbk, utf8;
  Reference(host, &gbk, &utf8);
  fs::remove(host.path() + "/test.ini");
  TempDir elsewhere;
  const std::string home = elsewhere.Sub("家目录 税");
  fs::create_directories(home + "/Lib");
  fs::copy(host.path() + "/Lib", home + "/Lib", fs::copy_options::recursive);
  {
    std::ofstream ini(home + "/test.ini", std::ios::binary);
    ini << WineSettings(sandbox.base_url(), sandbox.ca_file());
  }
  const std::string user_log = WineUserLogDir("stdcall_host");
  ASSERT_FALSE(user_log.empty()) << "no user directory in $WINEPREFIX";

  struct Row {
    const char* what;
    const char* flags;
    const char* cancel_at;
    bool log_a_file;
    std::string answer;  // empty: the UTF-8 document
  };
  const Row rows[] = {
      {"a Chinese home", "1", "-1", false, ""},
      {"cancelled at three tables", "3", "3", false,
       std::string(kFailureMessage) + "\n调用已取消：附表三，进度回调返回 1"},
      {"a Log that is a file", "1", "-1", true, ""},
  };
  size_t queries = sandbox.Queries().size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(home + "/Log");
    fs::remove_all(user_log);
    if (row.log_a_file) std::ofstream(home + "/Log") << "a file";
    const ProcessResult r =
        host.RunAfresh(GetParam(), "stdcall_host.exe",
                       {kSandboxToken, kSampleReturnId, "10", row.flags, "out",
                        WinePath(home), row.cancel_at});
    EXPECT_EQ(r.exit_code, row.answer.empty() ? 0 : 1) << Describe(r);
    EXPECT_NE(r.out.find(row.answer.empty() ? "last done 8" : "last done 3"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("wrong arguments"), std::string::npos) << r.out;
    EXPECT_TRUE(host.Output("out") == (row.answer.empty() ? utf8 : row.answer))
        << host.Output("out").substr(0, 200);
    EXPECT_EQ(sandbox.Queries().size() - queries, row.answer.empty() ? 8u : 3u);
    queries = sandbox.Queries().size();
    const std::string log =
        RunLogTextIn(row.log_a_file ? user_log : home + "/Log/Quorvane");
    EXPECT_NE(log.find(row.answer.empty() ? "end stop" : "调用已取消"),
              std::string::npos)
        << "the whole run";
    if (row.log_a_file) {
      EXPECT_NE(log.find("\\Quorvane\\Log\\stdcall_host (the per-user "
                         "directory): " +
                         WinePath(home) + "\\Log: is not a directory"),
                std::string::npos)
          << log.substr(0, 400);
    }
  }
  EXPECT_FALSE(fs::exists(host.path() + "/Log")) << "beside the program";
}

INSTANTIATE_TEST_SUITE_P(CodePages, CEntryWineTest,
                         ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<CodePage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
