// Whole runs of the C entry from hosts that cannot take JsonToXml's
// std::string: the C sample (C89), the C++ sample through the header's
// wrapper with libstdc++'s other string ABI, the Python sample under a copy
// of the interpreter and the C# sample under a copy of Mono. Each host
// program lies in a host directory of its own, as the library finds its
// files beside the executable, and must get the very bytes that JsonToXml
// gives the command-line host, and check the document as
// QuorvaneCheckDocument does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "run_log/run_log.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/xml_check.h"

namespace {

namespace fs = std::filesystem;

enum class Host { kC, kCpp, kPython, kCSharp };

struct HostKind {
  const char* name;
  Host host;
};

void PrintTo(const HostKind& kind, std::ostream* os) { *os << kind.name; }

const HostKind kHosts[] = {
    {"C89", Host::kC},
    {"Cxx98OldStringAbi", Host::kCpp},
#ifdef QUORVANE_PYTHON_PROGRAM
    {"PythonCtypes", Host::kPython},
#endif
#ifdef QUORVANE_MONO_PROGRAM
    {"CSharpMono", Host::kCSharp},
#endif
};

void CopyExecutable(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

// The command line that runs the host `kind` from `host`'s directory, with
// the sample's own options and arguments after it. Its programs are copied
// there first.
std::vector<std::string> HostCommand(Host kind, const HostDir& host) {
  const std::string dir = host.path();
  switch (kind) {
    case Host::kC:
      CopyExecutable(QUORVANE_C_SAMPLE, dir + "/quorvane_sample");
      return {dir + "/quorvane_sample"};
    case Host::kCpp:
      CopyExecutable(QUORVANE_CPP_SAMPLE, dir + "/quorvane_sample_cpp");
      return {dir + "/quorvane_sample_cpp"};
    case Host::kPython:
#ifdef QUORVANE_PYTHON_PROGRAM
      // The copy finds the standard library of the installed interpreter
      // through PYTHONHOME; -B keeps bytecode out of examples/.
      CopyExecutable(QUORVANE_PYTHON_PROGRAM, dir + "/python3");
      return {"/usr/bin/env",
              "PYTHONHOME=/usr",
              dir + "/python3",
              "-B",
              "-s",
              QUORVANE_PYTHON_SAMPLE,
              "--library",
              BuiltLibrary()};
#endif
      break;
    case Host::kCSharp:
#ifdef QUORVANE_MONO_PROGRAM
      // DllImport("Quorvane") finds libQuorvane.so beside the assembly.
      CopyExecutable(QUORVANE_MONO_PROGRAM, dir + "/mono");
      fs::copy_file(QUORVANE_CSHARP_SAMPLE, dir + "/QuorvaneSample.exe");
      fs::copy_file(BuiltLibrary(), dir + "/libQuorvane.so");
      return {dir + "/mono", dir + "/QuorvaneSample.exe"};
#endif
      break;
  }
  ADD_FAILURE() << "host not built";
  return {"/bin/false"};
}

// Runs host `kind` once in a fresh host directory against `sandbox`.
struct HostRun {
  ProcessResult result;
  std::string log;
};

HostRun RunHost(Host kind, const Sandbox& sandbox,
                const std::vector<std::string>& args, int timeout_seconds = 0,
                bool without_template = false) {
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), timeout_seconds);
  if (without_template) fs::remove(host.TemplatePath());
  std::vector<std::string> argv = HostCommand(kind, host);
  argv.insert(argv.end(), args.begin(), args.end());
  TempDir work;
  HostRun run;
  run.result = RunProcess(argv, work.path(), "", 120);
  run.log = host.LogText();
  return run;
}

struct Flags {
  const char* name;
  std::vector<std::string> options;
  bool utf8;
  bool reason;
};

const Flags kFlags[] = {
    {"none", {}, false, false},
    {"QUORVANE_UTF8", {"--utf8"}, true, false},
    {"QUORVANE_REASON", {"--reason"}, false, true},
    {"both", {"--utf8", "--reason"}, true, true},
};

class CEntryHostTest : public ::testing::TestWithParam<HostKind> {};

TEST_P(CEntryHostTest, SameBytesAsJsonToXml) {
  struct Case {
    const char* name;
    std::vector<std::string> service_options;
    const char* bbtype;
    const char* label;  // of the failure; nullptr: the run succeeds
    size_t queries;
  };
  const Case cases[] = {
      {"sample return", {}, "10", nullptr, 8},
      {"failure at schedule 2",
       {"--fault", "zzs102020=fail:服务暂停"},
       "10",
       "附表二获取失败",
       3},
      {"report type 11", {}, "11", "报表类型不受支持", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox(c.service_options);
    // What JsonToXml gives: the command-line host's document, in GBK and
    // with its --utf8.
    HostDir reference;
    reference.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    const ProcessResult gbk = reference.RunSample(c.bbtype);
    const ProcessResult utf8 = reference.RunSample(c.bbtype, {"--utf8"});
    ASSERT_EQ(gbk.exit_code, c.label == nullptr ? 0 : 1) << Describe(gbk);
    ASSERT_EQ(utf8.exit_code, gbk.exit_code) << Describe(utf8);
    ASSERT_EQ(sandbox.Queries().size(), 2 * c.queries);

    for (const Flags& flags : kFlags) {
      SCOPED_TRACE(flags.name);
      std::vector<std::string> args = flags.options;
      args.insert(args.end(), {kSandboxToken, kSampleReturnId, c.bbtype});
      const size_t queries_before = sandbox.Queries().size();
      const HostRun run = RunHost(GetParam().host, sandbox, args);
      const ProcessResult& r = run.result;
      EXPECT_EQ(sandbox.Queries().size() - queries_before, c.queries);
      if (c.label == nullptr) {
        ASSERT_EQ(r.exit_code, 0) << Describe(r);
        EXPECT_TRUE(r.out == (flags.utf8 ? utf8.out : gbk.out))
            << "the document differs from JsonToXml's";
        EXPECT_EQ(r.err, "") << "the sample's relations hold";
        std::vector<XmlCell> cells;
        std::string encoding, error;
        EXPECT_TRUE(ParseAsDeclared(r.out, &cells, &encoding, &error)) << error;
        EXPECT_EQ(encoding, flags.utf8 ? "UTF-8" : "GBK");
        continue;
      }
      ASSERT_EQ(r.exit_code, 1) << Describe(r);
      const std::string reason = LoggedReason(run.log);
      EXPECT_EQ(reason.rfind(Utf8ToAnsi(c.label), 0), 0u) << AnsiToUtf8(reason);
      EXPECT_EQ(r.out, FailureAnswer(flags.utf8, flags.reason, run.log));
    }
  }
}

// After a conversion each sample checks the document: the relations it
// breaks go to standard error, in the document's encoding.
TEST_P(CEntryHostTest, ChecksTheDocumentAfterTheConversion) {
  Sandbox sandbox;
  for (const Flags& flags : kFlags) {
    SCOPED_TRACE(flags.name);
    std::vector<std::string> args = flags.options;
    args.insert(args.end(), {kSandboxToken, kBrokenReturnId});
    const HostRun run = RunHost(GetParam().host, sandbox, args);
    const ProcessResult& r = run.result;
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out.compare(0, 5, "<?xml"), 0);
    EXPECT_EQ(r.err, flags.utf8 ? std::string(kBrokenReturnLines)
                                : Utf8ToAnsi(kBrokenReturnLines));
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, CEntryHostTest, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<HostKind>& info) {
                           return std::string(info.param.name);
                         });

// What a user is told with QUORVANE_REASON, one row per kind of failure:
// the failing step and the cause, as the run log gives them, without the
// token.
TEST(CEntryReasonTest, EachFailureTellsItsReason) {
  struct Row {
    const char* name;
    std::vector<std::string> service_options;
    std::string token;
    const char* bbtype;
    std::string reason;  // UTF-8; the whole reason, or its start when
    bool whole;          // the cause holds libcurl's text or a path
    int timeout_seconds = 0;
    bool without_template = false;
  };
  const std::string two_lines =
      std::string("第一行\r\n第二行，令牌 ") + kSandboxToken;
  const Row rows[] = {
      {"wrong token",
       {},
       "wrong-token",
       "10",
       "主表获取失败：令牌无效或已过期",
       true},
      {"a table the service refuses",
       {"--fault", "zzs102030=fail:申报期未开放"},
       kSandboxToken,
       "10",
       "附表三获取失败：申报期未开放",
       true},
      {"a query that times out",
       {"--fault", "zzs102010=hang"},
       kSandboxToken,
       "10",
       "附表一获取失败：libcurl error 28 (Timeout was reached)",
       false,
       /*timeout_seconds=*/2},
      {"missing template",
       {},
       kSandboxToken,
       "10",
       "备份配置文件丢失：template ",
       false,
       0,
       /*without_template=*/true},
      {"unserved report type",
       {},
       kSandboxToken,
       "11",
       "报表类型不受支持：\"11\"，只支持 \"10\"",
       true},
      {"a message of two lines that names the token",
       {"--fault", "zzs102000=fail:" + two_lines},
       kSandboxToken,
       "10",
       "主表获取失败：第一行\\r\\n第二行，令牌 " +
           std::string(std::string(kSandboxToken).size(), '*'),
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox(row.service_options);
    const HostRun run =
        RunHost(Host::kC, sandbox,
                {"--utf8", "--reason", row.token, kSampleReturnId, row.bbtype},
                row.timeout_seconds, row.without_template);
    ASSERT_EQ(run.result.exit_code, 1) << Describe(run.result);
    const std::string head = std::string(kFailureMessage) + "\n";
    ASSERT_EQ(run.result.out.compare(0, head.size(), head), 0)
        << run.result.out;
    const std::string reason = run.result.out.substr(head.size());
    if (row.whole) {
      EXPECT_EQ(reason, row.reason);
    } else {
      EXPECT_EQ(reason.compare(0, row.reason.size(), row.reason), 0) << reason;
    }
    EXPECT_EQ(reason, AnsiToUtf8(LoggedReason(run.log)));
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_EQ(reason.find(kSandboxToken), std::string::npos);
    EXPECT_EQ(reason.find(kEscapedSandboxToken), std::string::npos);
  }
}

TEST(CEntryVersionTest, SampleShowsTheProjectVersion) {
  const ProcessResult r = RunProcess({QUORVANE_C_SAMPLE, "--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(QUORVANE_VERSION) + "\n");
}

}  // namespace
