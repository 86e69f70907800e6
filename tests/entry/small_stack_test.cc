// Whole runs of the exported function on a host thread with a small stack
// (256 KiB). A deeply nested reply must end as a failed fetch, not as a
// stack overflow: the JSON reader without a nesting limit takes about 350
// bytes of stack per level, so the 2 KB reply nested 1,000 deep that it
// accepts by default already overflows such a thread.
#include "support/small_stack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
#include "support/exe_at.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace {

struct Call {
  bool result = false;
  std::string out;
};

// One call of JsonToXml for the sample return on a small stack, with the
// sample web service started with `options`.
Call RunOnSmallStack(const std::vector<std::string>& options,
                     const HostDir& host) {
  Sandbox sandbox(options);
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  ExeAtPlatform exe(Utf8ToWide(host.path() + "/host.exe"));
  platform::ScopedPlatform scoped(&exe);
  Call call;
  OnThreadWithStack(kSmallStack, [&call] {
    call.result = JsonToXml(kSandboxToken, kSampleReturnId, "10", &call.out);
  });
  return call;
}

TEST(SmallStackTest, DeepRepliesFailTheFetch) {
  const struct {
    const char* fault;
    const char* failure;  // the failure text's label
  } cases[] = {
      {"zzs102000=deep:1000", "主表获取失败"},  // a reply of about 2 KB
      {"zzs102000=deep", "主表获取失败"},       // 100,000 levels
      {"zzs101021=deep:1000", "免税获取失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    HostDir host;
    const Call call = RunOnSmallStack({"--fault", c.fault}, host);
    EXPECT_FALSE(call.result);
    EXPECT_EQ(call.out, GbkFailureMessage());
    const std::string log = host.LogText();
    const size_t error = log.rfind(GbkMarker("增值税转换异常"));
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(log.find(GbkMarker(c.failure) + "\r\n{", error),
              std::string::npos);
  }
}

TEST(SmallStackTest, WholeRunSucceeds) {
  // Without or with directories in the run log whose names hold '\' and
  // look like the directory itself (".\"), which a walk that turned '\'
  // into '/' entered again and again until the stack ran out.
  for (bool self_looking : {false, true}) {
    SCOPED_TRACE(self_looking);
    HostDir host;
    if (self_looking) {
      host.WriteFile("Log/Quorvane/.\\/a.log", "x");
      host.WriteFile("Log/Quorvane/.\\\\/b.log", "x");
    }
    const Call call = RunOnSmallStack({}, host);
    EXPECT_TRUE(call.result);
    EXPECT_EQ(call.out.compare(0, 5, "<?xml"), 0) << call.out.substr(0, 100);
    EXPECT_NE(call.out.find("zzsybsbSbbdxxVO"), std::string::npos);
    EXPECT_NE(host.LogText().find(kStars + "end stop" + kStars),
              std::string::npos);
  }
}

// A host thread of 64 KiB, as a Windows host may make one, calls twice:
// the second call finds the run-log directory the first made and walks it.
// No call may need more than 16 KiB of stack beyond the host's frames and
// what the system's own calls take. (Where threads take more at least,
// as on aarch64 with 128 KiB, the thread has that least.)
TEST(SmallStackTest, SixtyFourKibibyteThreadCallsTwice) {
  const size_t stack = std::max<size_t>(
      64 * 1024, static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  if (stack != 64 * 1024) {
    std::printf("note: threads here take at least %zu bytes of stack\n", stack);
  }
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  ExeAtPlatform exe(Utf8ToWide(host.path() + "/host.exe"));
  platform::ScopedPlatform scoped(&exe);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Call call;
    OnThreadWithStack(stack, [&call] {
      call.result = JsonToXml(kSandboxToken, kSampleReturnId, "10", &call.out);
    });
    EXPECT_TRUE(call.result) << call.out;
    EXPECT_NE(call.out.find("zzsybsbSbbdxxVO"), std::string::npos);
    EXPECT_FALSE(host.LogFiles().empty());
  }
}

}  // namespace
