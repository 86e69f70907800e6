// A host process that does to a call what a careless host may, and must
// still never hang: the calling thread ended inside the call (pthread_exit
// in its progress function), a fork while another thread's call runs, a
// dlclose during a call; and a program it starts during a call inherits
// no connection of the library's. tests/hosts/citizen_host.cc loads the built
// library with dlopen and prints what each call answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/emulator.h"
#include "support/process.h"
#include "support/row_not_run.h"
#include "support/sandbox.h"

namespace {

TEST(CitizenHostTest, NoCallHangsForWhatAnotherThreadOrProcessDid) {
  const std::string unusable =
      "调用无法进行：一个调用线程在调用中结束，本进程中的调用不再可用";
  const struct {
    const char* scenario;
    std::string out;  // the host's lines
    // The kernel must tell a robust mutex that its owner ended, which
    // qemu's user mode cannot (it refuses set_robust_list).
    bool needs_robust_list = false;
  } rows[] = {
      // The call went with its thread; every later one fails at once.
      {"thread-end", "after: 0 " + unusable + "\nagain: 0 " + unusable + "\n",
       true},
      // The child cannot wait for a call of a thread it does not have;
      // the parent's call goes on to its document.
      {"fork",
       "child: 0 "
       "调用无法进行：本进程复制（fork）于另一线程的调用之中，其中不能调用\n"
       "child ended: exit 0\n"
       "parent: 1 a document\n"},
      // The library stays loaded: the call returns into its own code.
      {"dlclose", "dlclose: 0\nduring: 1 a document\n"},
      // A program the host starts while a query waits gets no socket of
      // the library's connections (libcurl's own socket pairs are out of
      // the library's reach and not counted: they are no TCP sockets).
      {"exec", "child holds 0 connection sockets\nexec: 1 a document\n"},
  };
  // The main table comes after a second: the program starts meanwhile.
  Sandbox sandbox({"--fault", "zzs102000=slow:1"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    if (row.needs_robust_list && UnderEmulator()) {
      SayRowNotRun(row.scenario,
                   "qemu's user mode does not report a thread's end to a "
                   "robust mutex (it refuses set_robust_list)");
      continue;
    }
    HostDir host;
    host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
    const ProcessResult r =
        RunProcess(Emulated({QUORVANE_CITIZEN_HOST, BuiltLibrary(), host.path(),
                             kSandboxToken, row.scenario}),
                   host.cwd(), "", 90);
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, row.out) << Describe(r);
  }
}

}  // namespace
