#include "http/multi_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "http/http_client.h"
#include "support/test_server.h"

namespace {

// Requests to /together wait (at most 5 s) until kTogether of them are in:
// they meet only when they really run at the same time.
constexpr int kTogether = 3;

class MultiTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.http().Get("/together", [this](const httplib::Request& req,
                                           httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++arrived_;
      met_.notify_all();
      const bool together =
          met_.wait_for(lock, std::chrono::seconds(5),
                        [this] { return arrived_ >= kTogether; });
      res.set_content((together ? "met " : "alone ") + req.get_param_value("n"),
                      "text/plain");
    });
    server_.http().Get("/missing",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.status = 404;
                         res.set_content("no", "text/plain");
                       });
    server_.http().Get("/hang",
                       [this](const httplib::Request&, httplib::Response& res) {
                         server_.HoldUntilStopped();
                         res.set_content("too late", "text/plain");
                       });
    ASSERT_TRUE(server_.Start());
  }

  LoopbackServer server_;
  std::mutex mutex_;
  std::condition_variable met_;
  int arrived_ = 0;
};

struct Row {
  const char* path;
  const char* n;          // the query parameter "n", when not empty
  const char* body;       // what Wait returns
  int32_t response_code;  // GetResponseCode afterwards
  int32_t last_result;    // GetLastResult afterwards
};

// Every transfer starts at Add; each Wait gives its own client's answer,
// whatever the order of the Waits, as Get would have; a hung one ends at
// its time limit without holding up the others.
TEST_F(MultiTransferTest, EachWaitGivesWhatGetWouldHaveGiven) {
  const Row rows[] = {
      {"/together", "1", "met 1", 200, CURLE_OK},
      {"/hang", "", "", CURLE_OPERATION_TIMEDOUT, CURLE_OPERATION_TIMEDOUT},
      {"/together", "2", "met 2", 200, CURLE_OK},
      {"/missing", "", "", 404, CURLE_OK},
      {"/together", "3", "met 3", 200, CURLE_OK},
  };
  std::vector<std::unique_ptr<curl::CHttpClient>> clients;
  curl::CMultiTransfer transfers;
  curl::HttpOptions options;
  options.timeout = std::chrono::seconds(2);
  for (const Row& row : rows) {
    clients.push_back(std::make_unique<curl::CHttpClient>(options));
    if (row.n[0] != '\0') clients.back()->AddParam("n", row.n);
    ASSERT_TRUE(
        transfers.Add(clients.back().get(), Utf8ToWide(server_.Url(row.path))));
  }
  for (size_t i = std::size(rows); i-- > 0;) {
    SCOPED_TRACE(rows[i].path);
    EXPECT_EQ(transfers.Wait(clients[i].get()), rows[i].body);
    EXPECT_EQ(clients[i]->GetResponseCode(), rows[i].response_code);
    EXPECT_EQ(clients[i]->GetLastResult(), rows[i].last_result);
  }
  // Each went out once, as an HTTP/1.0 GET with its own parameters.
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), std::size(rows));
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.0");
  }
}

// Transfers never waited for are dropped when the driver goes, before
// their clients are.
TEST_F(MultiTransferTest, UnreadTransfersEndWithTheDriver) {
  curl::CHttpClient waited;
  curl::CHttpClient dropped;
  {
    curl::CMultiTransfer transfers;
    ASSERT_TRUE(transfers.Add(&dropped, Utf8ToWide(server_.Url("/hang"))));
    ASSERT_TRUE(transfers.Add(&waited, Utf8ToWide(server_.Url("/missing"))));
    EXPECT_EQ(transfers.Wait(&waited), "");
    EXPECT_EQ(waited.GetResponseCode(), 404);
  }
  // The dropped client is whole and can make a request of its own.
  EXPECT_EQ(dropped.Get(server_.Url("/missing")), "");
  EXPECT_EQ(dropped.GetResponseCode(), 404);
}

// A watch that says to stop once `stop_after` has passed since it was
// made, or never, leaves each transfer `left`, and notes when it is asked.
class ClockWatch : public curl::CTransferWatch {
 public:
  using Clock = std::chrono::steady_clock;
  ClockWatch(std::chrono::milliseconds stop_after,
             std::chrono::milliseconds left)
      : start_(Clock::now()), stop_after_(stop_after), left_(left) {}

  bool GoOn() noexcept override {
    const Clock::time_point now = Clock::now();
    if (asked_ > 0) longest_gap_ = std::max(longest_gap_, now - last_);
    last_ = now;
    ++asked_;
    return now - start_ < stop_after_;
  }
  std::chrono::milliseconds TimeLeft() noexcept override { return left_; }

  int asked() const { return asked_; }
  std::chrono::milliseconds longest_gap() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap_);
  }
  double seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }

 private:
  Clock::time_point start_;
  Clock::time_point last_;
  Clock::duration longest_gap_{0};
  std::chrono::milliseconds stop_after_;
  std::chrono::milliseconds left_;
  int asked_ = 0;
};

// A watched transfer that nothing answers is asked whether to go on at
// least every kWatchInterval, a Get as well as transfers run together, and
// ends at once, aborted, when the watch says so.
TEST_F(MultiTransferTest, WatchIsAskedWhileNothingArrivesAndEndsTransfers) {
  {
    ClockWatch watch(std::chrono::milliseconds(800),
                     std::chrono::milliseconds::max());
    curl::HttpOptions options;
    options.watch = &watch;
    curl::CHttpClient client(options);
    EXPECT_EQ(client.Get(server_.Url("/hang")), "");
    EXPECT_EQ(client.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(watch.seconds(), 1.5);
    EXPECT_LE(watch.longest_gap().count(), 250);
    EXPECT_GE(watch.asked(), 4);
  }
  ClockWatch watch(std::chrono::milliseconds(800),
                   std::chrono::milliseconds::max());
  curl::HttpOptions options;
  options.watch = &watch;
  curl::CHttpClient first(options), second(options);
  curl::CMultiTransfer transfers;
  ASSERT_TRUE(transfers.Add(&first, Utf8ToWide(server_.Url("/hang"))));
  ASSERT_TRUE(transfers.Add(&second, Utf8ToWide(server_.Url("/hang"))));
  EXPECT_EQ(transfers.Wait(&second), "");
  EXPECT_EQ(transfers.Wait(&first), "");
  EXPECT_EQ(first.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(second.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(watch.seconds(), 1.5);
  EXPECT_LE(watch.longest_gap().count(), 250);
}

// A transfer whose watch never ends it takes no longer than the watch
// leaves it and kWatchGrace, however long its own limit.
TEST_F(MultiTransferTest, TransferTakesAtMostTheTimeLeftAndTheGrace) {
  ClockWatch watch(std::chrono::hours(1), std::chrono::milliseconds(500));
  curl::HttpOptions options;
  options.watch = &watch;
  options.timeout = std::chrono::seconds(100);
  curl::CHttpClient client(options);
  EXPECT_EQ(client.Get(server_.Url("/hang")), "");
  EXPECT_EQ(client.GetLastResult(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(watch.seconds(), 0.5 + 0.4);  // libcurl's timer may round
  EXPECT_LT(watch.seconds(), 2.0);
}

}  // namespace
