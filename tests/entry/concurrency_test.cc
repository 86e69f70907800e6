// Concurrent callers: a host that calls the exported function from several
// threads at once. The settings and the logging component are process-wide,
// so the function lets one call run at a time; each call must still be a
// whole run with its own document and its own lines in the run log.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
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

}  // namespace
