// Whole runs of the C entry from hosts that cannot take JsonToXml's
// std::string: the C sample (C89), the C++ sample through the header's
// wrapper with libstdc++'s other string ABI, the Python sample under
// Debian's interpreter and the C# sample under Debian's Mono. None of them
// has its files beside its executable: the C, C++ and Python programs are
// given the host directory as their home, and the C# sample takes the
// directory of its assembly, while its executable is /usr/bin/mono. Each
// must get the very bytes that JsonToXml gives the command-line host,
// check the document as QuorvaneCheckDocument does, and leave nothing
// beside its executable. The options of QuorvaneJsonToXmlEx as the samples
// pass them: the progress, the cancel flag, the deadline, a log directory
// of the host's, and a home whose run log must go elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/log4z.h"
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
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec);
}

// The program a host runs as, and the directory where a library that took
// the executable's directory for its home would put its files.
struct HostProgram {
  std::vector<std::string> argv;  // the command line, before the sample's own
  std::string exe_dir;
};

// Copies the built library into `dir` under its SONAME, where a copied
// sample finds it first: the user a row runs the host as may not read the
// build tree.
void CopyLibraryBeside(const std::string& dir) {
  fs::copy_file(BuiltLibrary(), dir + "/libQuorvane.so.1",
                fs::copy_options::overwrite_existing);
}

// How host `kind` is run with `host` as its home: the C and C++ programs
// from `bin` (a directory without test.ini, the library beside them), the
// Python sample under
// Debian's interpreter, both told the home; the C# sample's assembly in the
// host directory, run by Debian's Mono.
HostProgram HostCommand(Host kind, const HostDir& host,
                        const std::string& bin) {
  switch (kind) {
    case Host::kC:
      CopyExecutable(QUORVANE_C_SAMPLE, bin + "/quorvane_sample");
      CopyLibraryBeside(bin);
      return {{bin + "/quorvane_sample", "--home", host.path()}, bin};
    case Host::kCpp:
      CopyExecutable(QUORVANE_CPP_SAMPLE, bin + "/quorvane_sample_cpp");
      CopyLibraryBeside(bin);
      return {{bin + "/quorvane_sample_cpp", "--home", host.path()}, bin};
    case Host::kPython:
#ifdef QUORVANE_PYTHON_PROGRAM
      // -B keeps bytecode out of examples/.
      return {{QUORVANE_PYTHON_PROGRAM, "-B", "-s", QUORVANE_PYTHON_SAMPLE,
               "--library", BuiltLibrary(), "--home", host.path()},
              fs::path(QUORVANE_PYTHON_PROGRAM).parent_path().string()};
#endif
      break;
    case Host::kCSharp:
#ifdef QUORVANE_MONO_PROGRAM
      // DllImport("Quorvane") finds libQuorvane.so beside the assembly.
      fs::copy_file(QUORVANE_CSHARP_SAMPLE, host.path() + "/QuorvaneSample.exe",
                    fs::copy_options::overwrite_existing);
      fs::copy_file(BuiltLibrary(), host.path() + "/libQuorvane.so",
                    fs::copy_options::overwrite_existing);
      // Mono writes its console in UTF-8 only when the locale says so.
      return {{"/usr/bin/env", "LANG=C.UTF-8", QUORVANE_MONO_PROGRAM,
               host.path() + "/QuorvaneSample.exe"},
              fs::path(QUORVANE_MONO_PROGRAM).parent_path().string()};
#endif
      break;
  }
  ADD_FAILURE() << "host not built";
  return {{"/bin/false"}, bin};
}

// One run of a host and what it left.
struct HostRun {
  ProcessResult result;
  std::string log;
  double seconds = 0;  // from its start to its end
};

// Runs host `kind` once with `host` as its home, the sample's options and
// arguments `args` after its own; nothing may appear beside its
// executable. `wrap` goes in front of the command line (setpriv).
HostRun RunIn(Host kind, const HostDir& host,
              const std::vector<std::string>& args,
              const std::vector<std::string>& wrap = {}) {
  TempDir bin;
  const HostProgram program = HostCommand(kind, host, bin.path());
  std::vector<std::string> argv = wrap;
  for (const std::string& a : host.WithUserState(program.argv)) {
    argv.push_back(a);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  const std::map<std::string, bool> before = {
      {program.exe_dir + "/Log", fs::exists(program.exe_dir + "/Log")},
      {program.exe_dir + "/log", fs::exists(program.exe_dir + "/log")}};
  HostRun run;
  const auto start = std::chrono::steady_clock::now();
  run.result = RunProcess(argv, host.cwd(), "", 120);
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  run.log = host.LogText();
  for (const auto& [path, existed] : before) {
    EXPECT_EQ(fs::exists(path), existed) << "beside the executable: " << path;
  }
  EXPECT_FALSE(fs::exists(program.exe_dir + "/test.ini"))
      << "the home is not the executable's directory";
  return run;
}

// Runs host `kind` once in a fresh host directory against `sandbox`.
HostRun RunHost(Host kind, const Sandbox& sandbox,
                const std::vector<std::string>& args, int timeout_seconds = 0,
                bool without_template = false) {
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), timeout_seconds);
  if (without_template) fs::remove(host.TemplatePath());
  return RunIn(kind, host, args);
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

// The progress lines a sample wrote to standard error ("progress 3/8
// label"), a line that repeats the one before it left out.
std::vector<std::string> ProgressLines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : OutputLines(err)) {
    if (line.rfind("progress ", 0) != 0) continue;
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  return lines;
}

// How often `line` stands in `err`.
size_t Repeats(const std::string& err, const std::string& line) {
  size_t n = 0;
  for (size_t at = err.find(line + "\n"); at != std::string::npos;
       at = err.find(line + "\n", at + 1)) {
    ++n;
  }
  return n;
}

// The progress lines of a whole run of the sample return, in UTF-8.
const std::vector<std::string> kProgressLines = {
    "progress 0/8 主表",
    "progress 1/8 主表",
    "progress 2/8 附表一",
    "progress 3/8 附表二",
    "progress 4/8 附表三",
    "progress 5/8 附表四",
    "progress 6/8 附表五（附加税）",
    "progress 7/8 减税",
    "progress 8/8 免税"};

// The progress a whole run reports: done 0 with the first table's label
// before the first query, then each table once it is handled, in order,
// in the inputs' encoding; one after another and all at once alike.
TEST_P(CEntryHostTest, ProgressNamesEachTableInOrder) {
  const std::vector<std::string>& expected = kProgressLines;
  Sandbox sandbox;
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel=1" : "parallel=0");
    HostDir host;
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, parallel);
    HostRun run =
        RunIn(GetParam().host, host,
              {"--utf8", "--progress", kSandboxToken, kSampleReturnId});
    ASSERT_EQ(run.result.exit_code, 0) << Describe(run.result);
    EXPECT_EQ(ProgressLines(run.result.err), expected);
    EXPECT_NE(run.log.find("call: progress function given"), std::string::npos);
  }
  // Without QUORVANE_UTF8 the labels are GBK, as the other texts.
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  const HostRun run = RunIn(GetParam().host, host,
                            {"--progress", kSandboxToken, kSampleReturnId});
  ASSERT_EQ(run.result.exit_code, 0) << Describe(run.result);
  if (GetParam().host != Host::kCSharp && GetParam().host != Host::kPython) {
    // (C# and Python decode the label and write it in their own encoding.)
    EXPECT_EQ(ProgressLines(run.result.err).back(),
              Utf8ToAnsi("progress 8/8 免税"));
  }
  EXPECT_EQ(ProgressLines(run.result.err).size(), expected.size());
}

// The cancel flag set once three tables are done: the call answers 0 with
// the reason, the fourth table is not queried, and the run log says why.
TEST_P(CEntryHostTest, CancelFlagEndsTheCall) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  const HostRun run = RunIn(GetParam().host, host,
                            {"--utf8", "--reason", "--progress", "--cancel-at",
                             "3", kSandboxToken, kSampleReturnId});
  ASSERT_EQ(run.result.exit_code, 1) << Describe(run.result);
  EXPECT_EQ(run.result.out, std::string(kFailureMessage) +
                                "\n调用已取消：附表三，进度回调返回 1");
  EXPECT_EQ(AnsiToUtf8(LoggedReason(run.log)),
            "调用已取消：附表三，进度回调返回 1");
  EXPECT_LE(sandbox.Queries().size(), 4u);
  EXPECT_EQ(ProgressLines(run.result.err).back(), "progress 3/8 附表二");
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

// A deadline ends a call whose table takes too long within a second of
// it, with the reason; meanwhile the host hears how far the call is at
// least every 250 ms. The call's own bound or test.ini's, one query after
// another or all at once; and a cancel while all eight are in flight.
TEST(CEntryBoundTest, DeadlineAndCancelEndTransfersInFlight) {
  Sandbox sandbox({"--fault", "zzs102000=slow:10"});
  struct Row {
    const char* what;
    bool parallel;
    std::string more_settings;
    std::vector<std::string> options;
    std::string reason;
  };
  const Row rows[] = {
      {"deadlineMs, one after another",
       false,
       "",
       {"--deadline", "2000"},
       "调用超时：主表，时限 deadlineMs=2000"},
      {"deadlineMs, all at once",
       true,
       "",
       {"--deadline", "2000"},
       "调用超时：主表，时限 deadlineMs=2000"},
      {"test.ini's deadline",
       false,
       "deadline=2\n",
       {},
       "调用超时：主表，时限 deadline=2 s"},
      {"deadlineMs before test.ini's",
       false,
       "deadline=60\n",
       {"--deadline", "2000"},
       "调用超时：主表，时限 deadlineMs=2000"},
      {"cancel during the transfers, all at once",
       true,
       "",
       {"--cancel-at", "0"},
       "调用已取消：主表，进度回调返回 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HostDir host;
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, row.parallel,
                       row.more_settings);
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"--utf8", "--reason", "--progress", kSandboxToken,
                             kSampleReturnId});
    const HostRun run = RunIn(Host::kC, host, args);
    ASSERT_EQ(run.result.exit_code, 1) << Describe(run.result);
    EXPECT_EQ(run.result.out, std::string(kFailureMessage) + "\n" + row.reason);
    EXPECT_EQ(AnsiToUtf8(LoggedReason(run.log)), row.reason);
    EXPECT_LT(run.seconds, 3.0) << "the table takes 10 s";
    if (row.reason.rfind("调用超时", 0) == 0) {
      EXPECT_GE(Repeats(run.result.err, "progress 0/8 主表"), 5u)
          << run.result.err;
    }
  }
}

// A relief code holding characters GBK lacks (an emoji, ™, a character
// beyond the BMP, U+2028) from the sample web service: the UTF-8 answer
// keeps them as the reply had them, never passing through GBK; the GBK
// answer is the golden document with their GBK form, as it was; and the
// run log, GBK, shows them as it shows any text outside GBK.
TEST(CEntryUtf8Test, AnswerKeepsCharactersGbkLacks) {
  const std::string matter =
      "SXA\xF0\x9F\x98\x80\xE2\x84\xA2\xF0\x9D\x84\x9E\xE2\x80\xA8";
  TempDir returns;
  const std::string id = "CHARS-2026-11";
  fs::copy(std::string(QUORVANE_SOURCE_DIR) +
               "/tools/sandbox/returns/SAMPLE-2026-11",
           returns.Sub(id));
  std::string json = ReadFileBytes(returns.Sub(id + "/zzs101020.json"));
  const std::string code = "0001129914-SXA031900185";
  ASSERT_NE(json.find(code), std::string::npos);
  json.replace(json.find(code), code.size(), "0001129914-" + matter);
  returns.Write(id + "/zzs101020.json", json);
  Sandbox sandbox({"--returns", returns.path()});

  const std::string cell = "<swsxDm>SXA031900185</swsxDm>";
  const std::string gbk_cell = "<swsxDm>" + Utf8ToAnsi(matter) + "</swsxDm>";
  ASSERT_EQ(AnsiToUtf8(gbk_cell).find(matter), std::string::npos)
      << "the characters are outside GBK";
  std::string gbk_golden = ReadFileBytes(std::string(QUORVANE_SOURCE_DIR) +
                                         "/tests/golden/SAMPLE-2026-11.xml");
  ASSERT_NE(gbk_golden.find(cell), std::string::npos);
  std::string utf8_golden = AnsiToUtf8(gbk_golden);
  gbk_golden.replace(gbk_golden.find(cell), cell.size(), gbk_cell);
  utf8_golden.replace(utf8_golden.find(cell), cell.size(),
                      "<swsxDm>" + matter + "</swsxDm>");
  const std::string gbk_declared = "encoding=\"GBK\"";
  utf8_golden.replace(utf8_golden.find(gbk_declared), gbk_declared.size(),
                      "encoding=\"UTF-8\"");

  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "QUORVANE_UTF8" : "GBK");
    HostDir host;
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    std::vector<std::string> args = {kSandboxToken, id};
    if (utf8) args.insert(args.begin(), "--utf8");
    const HostRun run = RunIn(Host::kC, host, args);
    ASSERT_EQ(run.result.exit_code, 0) << Describe(run.result);
    EXPECT_EQ(run.result.out, utf8 ? utf8_golden : gbk_golden);
    // The run log's copy of the document is the GBK one in either mode (as
    // far as its line goes).
    EXPECT_NE(run.log.find(gbk_golden.substr(0, 4096)), std::string::npos);
  }
}

// A log directory of the host's holding other programs' files: the run log
// goes there, the library's own logs in it are kept to the 20 newest (this
// run's among them), and nothing else in it is touched; the home gets no
// Log directory.
TEST(CEntryLogDirTest, HostsLogDirectoryKeepsItsFiles) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  TempDir logs;
  for (int i = 0; i < 25; ++i) {
    logs.Write(i % 2 == 0 ? "app-" + std::to_string(i) + ".log"
                          : "keep/" + OwnLogName(i),
               "another program's");
  }
  const std::map<std::string, std::string> others = TreeSnapshot(logs.path());
  for (int i = 0; i < 25; ++i) {
    logs.Write(OwnLogName(i), "an old run");
    fs::last_write_time(
        logs.Sub(OwnLogName(i)),
        fs::file_time_type::clock::now() - std::chrono::hours(i + 1));
  }
  const HostRun run =
      RunIn(Host::kC, host,
            {"--log-dir", logs.path(), kSandboxToken, kSampleReturnId});
  ASSERT_EQ(run.result.exit_code, 0) << Describe(run.result);
  std::vector<std::string> own;
  std::map<std::string, std::string> left = TreeSnapshot(logs.path());
  for (auto it = left.begin(); it != left.end();) {
    const std::string name = it->first.substr(1);  // "/name" at the top
    if (name.find('/') == std::string::npos &&
        log4z::IsLogFileName(Utf8ToWide(name))) {
      own.push_back(name);
      it = left.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(left, others);
  ASSERT_EQ(own.size(), 20u);
  std::vector<std::string> kept;
  for (int i = 0; i < 19; ++i) kept.push_back(OwnLogName(i));
  EXPECT_EQ(std::vector<std::string>(own.begin(), own.begin() + 19), kept);
  EXPECT_EQ(own.back().rfind("quorvane_sample_Main_", 0), 0u) << own.back();
  EXPECT_NE(ReadFileBytes(logs.Sub(own.back())).find("end stop"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(host.path() + "/Log"));
}

// Where the home cannot take the run log, it goes to the user's own
// directory, and its first line says where and why: a Log that is a file,
// and a host directory that the user running the host may not write (as
// one below /usr/bin or C:\Program Files).
TEST(CEntryLogDirTest, RunLogTheHomeCannotTakeGoesToTheUser) {
  Sandbox sandbox;
  struct Row {
    const char* what;
    bool unprivileged;
    std::string why;
  };
  const Row rows[] = {
      {"Log a file", false, "/Log: is not a directory"},
      {"a read-only host directory", true,
       "/Log: cannot be made or opened (access denied)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HostDir host;
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    std::vector<std::string> wrap;
    if (row.unprivileged) {
      // Everything the host reads is readable by all; only its state
      // directory is the user's.
      ASSERT_EQ(chown(host.user_state().c_str(), 65534, 65534), 0);
      wrap = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
              "--clear-groups", "--"};
    } else {
      host.WriteFile("Log", "a file");
    }
    const HostRun run =
        RunIn(Host::kC, host, {kSandboxToken, kSampleReturnId}, wrap);
    ASSERT_EQ(run.result.exit_code, 0) << Describe(run.result);
    EXPECT_EQ(run.result.out.compare(0, 5, "<?xml"), 0);
    const std::string dir = host.UserLogDir("quorvane_sample");
    std::string text;
    for (const std::string& name : FileNames(dir)) {
      text += ReadFileBytes(dir + "/" + name);
    }
    const std::vector<std::string> lines = LineTexts(text);
    ASSERT_FALSE(lines.empty()) << "no run log in " << dir;
    EXPECT_EQ(lines.front(), "run log in " + dir +
                                 " (the per-user directory): " + host.path() +
                                 row.why);
    EXPECT_NE(text.find("end stop"), std::string::npos);
    EXPECT_FALSE(fs::is_directory(host.path() + "/Log"));
  }
}

TEST(CEntryVersionTest, SampleShowsTheProjectVersion) {
  const ProcessResult r = RunProcess({QUORVANE_C_SAMPLE, "--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(QUORVANE_VERSION) + "\n");
}

#ifdef QUORVANE_DELPHI_SAMPLE
// The Delphi sample as Free Pascal builds it in Delphi mode, from the host
// directory that is its home: the document JsonToXml gives (it asks for
// UTF-8 and the reason), the progress of each table and the check's lines
// on standard error, and a failure's message with its reason.
TEST(CEntryDelphiTest, FreePascalBuildOfTheDelphiSampleConverts) {
  Sandbox sandbox;
  HostDir reference;
  reference.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  const ProcessResult utf8 = reference.RunSample("10", {"--utf8"});
  ASSERT_EQ(utf8.exit_code, 0) << Describe(utf8);
  const struct {
    const char* what;
    const char* id;
    const char* bbtype;
    int exit_code;
  } rows[] = {
      {"the sample return", kSampleReturnId, "10", 0},
      {"the broken return", kBrokenReturnId, "10", 0},
      {"report type 11", kSampleReturnId, "11", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HostDir host;
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    const std::string program = host.path() + "/QuorvaneSample";
    CopyExecutable(QUORVANE_DELPHI_SAMPLE, program);
    const ProcessResult r =
        RunProcess(host.WithUserState({"/usr/bin/env", "LANG=C.UTF-8", program,
                                       kSandboxToken, row.id, row.bbtype}),
                   host.cwd());
    ASSERT_EQ(r.exit_code, row.exit_code) << Describe(r);
    // The check's lines are what standard error holds beside the progress.
    std::string check_lines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
      if (line.rfind("progress ", 0) != 0) check_lines += line + "\n";
    }
    if (row.exit_code == 1) {
      EXPECT_EQ(r.out, FailureAnswer(true, true, host.LogText()));
      EXPECT_EQ(check_lines, "");
      continue;
    }
    EXPECT_EQ(ProgressLines(r.err), kProgressLines);
    if (row.id == kSampleReturnId) {
      EXPECT_TRUE(r.out == utf8.out) << "the document differs from JsonToXml's";
      EXPECT_EQ(check_lines, "");
    } else {
      EXPECT_EQ(r.out.compare(0, 5, "<?xml"), 0);
      EXPECT_EQ(check_lines, kBrokenReturnLines);
    }
  }
}
#endif

}  // namespace
