// Concurrent callers: a host that calls the exported function from several
// threads at once. The settings and the logging component are process-wide,
// so the function lets one call run at a time; each call must still be a
// whole run with its own document and its own lines in the run log.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
#include "quorvane.h"
#include "support/exe_at.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 20;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// True when the GBK document parses and holds the declaration element.
bool IsCompleteDocument(const std::string& gbk) {
  tinyxml2::XMLDocument document;
  const std::string utf8 = AnsiToUtf8(gbk);
  if (document.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) {
    return false;
  }
  const tinyxml2::XMLElement* root = document.FirstChildElement();
  return root != nullptr &&
         root->FirstChildElement("zzsybsbSbbdxxVO") != nullptr;
}

// The parameter: whether test.ini asks for the eight queries at once.
class ConcurrencyTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrencyTest, EightThreadsOfTwentyCallsEachGetWholeRuns) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, GetParam());
  ExeAtPlatform exe(Utf8ToWide(host.path() + "/host.exe"));
  platform::ScopedPlatform scoped(&exe);

  // One call alone first: the document every concurrent call must match.
  std::string expected;
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &expected));
  ASSERT_TRUE(IsCompleteDocument(expected));

  std::vector<std::vector<std::string>> documents(kThreads);
  std::vector<std::vector<bool>> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so that the calls really meet.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i) {
        std::string out = "left over";
        results[t].push_back(
            JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
        documents[t].push_back(std::move(out));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), static_cast<size_t>(kCallsPerThread));
    for (int i = 0; i < kCallsPerThread; ++i) {
      SCOPED_TRACE("thread " + std::to_string(t) + ", call " +
                   std::to_string(i));
      EXPECT_TRUE(results[t][i]);
      EXPECT_EQ(documents[t][i], expected);  // whole, and nobody else's
    }
  }

  const size_t runs = 1 + kThreads * kCallsPerThread;
  EXPECT_EQ(sandbox.Queries().size(), runs * 8);
  const std::string log = host.LogText();
  EXPECT_EQ(Count(log, kStars + "token" + kStars), runs);
  EXPECT_EQ(Count(log, kStars + "end data" + kStars), runs);
  EXPECT_EQ(Count(log, kStars + "end stop" + kStars), runs);
  // The lines of a run stay together: each run's start comes after the
  // previous run's end.
  size_t at = 0;
  for (size_t run = 0; run < runs; ++run) {
    const size_t start = log.find(kStars + "token" + kStars, at);
    ASSERT_NE(start, std::string::npos) << "run " << run;
    const size_t stop = log.find(kStars + "end stop" + kStars, start);
    ASSERT_NE(stop, std::string::npos) << "run " << run;
    const size_t next = log.find(kStars + "token" + kStars, start + 1);
    EXPECT_TRUE(next == std::string::npos || next > stop) << "run " << run;
    at = stop;
  }
}

INSTANTIATE_TEST_SUITE_P(OneByOneAndAtOnce, ConcurrencyTest, ::testing::Bool());

// A call whose deadline passes while another thread's call runs gives up
// at its deadline, with the reason, and writes no run log of its own; the
// other call goes on to its document.
TEST(DeadlineConcurrencyTest, WaitForAnotherCallEndsAtTheDeadline) {
  Sandbox sandbox({"--fault", "zzs102000=slow:3"});
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  ExeAtPlatform exe(Utf8ToWide(host.path() + "/host.exe"));
  platform::ScopedPlatform scoped(&exe);

  std::atomic<bool> first_started{false};
  std::string first;
  bool first_ok = false;
  std::thread holder([&] {
    QuorvaneOptions options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.progress = [](void* started, int, int, const char*) {
      static_cast<std::atomic<bool>*>(started)->store(true);
      return 0;
    };
    options.context = &first_started;
    first_ok = quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "10", &first,
                                   &options);
  });
  // The first call holds the lock once it tells its progress.
  while (!first_started.load()) std::this_thread::yield();

  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.flags = QUORVANE_UTF8 | QUORVANE_REASON;
  options.deadlineMs = 500;
  std::string second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "10",
                                   &second, &options));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  holder.join();

  EXPECT_EQ(second, std::string(kFailureMessage) +
                        "\n调用超时：等待另一调用结束，时限 deadlineMs=500");
  EXPECT_LT(waited, 2.5) << "the first call takes 3 s";
  EXPECT_TRUE(first_ok);
  EXPECT_EQ(first.compare(0, 5, "<?xml"), 0);
  EXPECT_EQ(sandbox.Queries().size(), 8u);
  EXPECT_EQ(Count(host.LogText(), kStars + "token" + kStars), 1u);
}

}  // namespace
