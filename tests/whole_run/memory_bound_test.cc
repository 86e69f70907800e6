// Whole runs against replies a hostile or broken web service may send, at
// full size, with the host held to 1 GiB of address space (RLIMIT_AS): the
// call answers, with the cause the run log names, instead of the process
// running out of memory; the largest return the library takes is still
// converted. In both modes: one query after another and all eight at once.
// A sanitizer's shadow memory takes more address space than the limit, so
// the rows are skipped in such a build, with a message (the budgets
// themselves are tested at small sizes in tests/report/ and
// tests/declaration/).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/emulator.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"

namespace {

constexpr char kAddressSpace[] = "--as=1073741824";  // 1 GiB

struct Row {
  const char* what;
  std::vector<std::string> faults;  // options of the sample web service
  // The failure line (UTF-8): the table's label in marker form, CR LF and
  // the start of the cause; empty: the run converts the return.
  std::string failure;
};

std::string Failed(const char* label, const std::string& cause) {
  return kStars + label + kStars + "\r\n" + cause;
}

TEST(MemoryBoundWholeRunTest, HostileRepliesAtFullSizeWithin1GiB) {
#if QUORVANE_TEST_SANITIZED
  std::printf(
      "[  SKIPPED ] a sanitizer's shadow memory takes more address space "
      "than the limit\n");
  return;
#endif
  if (UnderEmulator()) {
    std::printf(
        "[  SKIPPED ] the emulator's own address space does not fit the "
        "limit (the native build holds the host to it)\n");
    return;
  }
  const Row rows[] = {
      // 62 MB each, within maxreply: jsoncpp's tree of them took 3 GB.
      {"31,000,000 zeros in every reply",
       {"--fault", "*=zeros:31000000"},
       Failed("主表获取失败", "the reply holds 31000004 JSON values")},
      // What killed the 32-bit DLL under Wine: 62.9 MiB of [0].
      {"16,500,000 arrays [0] in every reply",
       {"--fault", "*=arrays:16500000"},
       Failed("主表获取失败", "the reply holds 33000004 JSON values")},
      {"relief tables of 200,000 rows each",
       {"--fault", "zzs101020=rows:200000", "--fault", "zzs101021=rows:200000"},
       Failed("减税获取失败", "the reply holds 1800003 JSON values")},
      {"60 MiB that is not JSON in every reply",
       {"--fault", "*=garbage:60"},
       Failed("主表获取失败", "<html><body>\\n<p>")},
      // The most relief rows a document takes.
      {"149,999 relief rows",
       {"--fault", "zzs101020=rows:75001", "--fault", "zzs101021=rows:75002"},
       ""},
  };
  for (const Row& row : rows) {
    Sandbox sandbox(row.faults);
    for (const bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (parallel ? ", parallel=1" : ""));
      HostDir host;
      host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, parallel);
      ProcessResult r = RunProcess(
          host.WithUserState(
              {"/usr/bin/prlimit", kAddressSpace, host.path() + "/quorvane",
               "--library", BuiltLibrary(), "--token", kSandboxToken, "--sbbid",
               kSampleReturnId, "--output", "/dev/null"}),
          host.cwd(), "", 300);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.signal, 0) << r.err.substr(0, 500);
      const std::string log = host.LogText();
      if (row.failure.empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 500);
        EXPECT_NE(log.find(kStars + "end stop" + kStars), std::string::npos);
      } else {
        EXPECT_EQ(r.exit_code, 1) << r.err.substr(0, 500);
        const std::string failure = FailureLine(log);
        EXPECT_EQ(failure.rfind(Utf8ToAnsi(row.failure), 0), 0u)
            << failure.substr(0, 300);
        // The cause is cut as a log line is.
        EXPECT_LT(failure.size(), 8192u);
      }
    }
  }
}

}  // namespace
