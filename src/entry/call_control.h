// The bound of one call and the host's eye on it: the call's deadline,
// measured on the platform's monotonic clock from the call's start, and the
// host's progress function, which is told how far the call has come and may
// cancel it. Everything here runs on the calling thread.
//
//   CCallControl control(progress, utf8);        // at the call's start
//   control.Bound(std::chrono::seconds(5), "deadline=5 s");
//   control.Enter("运行日志");
//   ...
//   if (control.Ended()) return Fail(control.EndFailure(), failure);
#ifndef QUORVANE_ENTRY_CALL_CONTROL_H_
#define QUORVANE_ENTRY_CALL_CONTROL_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/failure.h"
#include "http/http_client.h"

// The host's progress function as the entry calls it: `done` of `total`
// tables handled, the last of them `label` (in the inputs' encoding,
// NUL-terminated); a result other than 0 asks the call to end.
using ProgressFunction =
    std::function<int(int done, int total, const char* label)>;

class CCallControl : public curl::CTransferWatch {
 public:
  // Starts the call's clock now. `progress` may be empty (no host function);
  // `utf8` says in which encoding it gets the labels (else GBK).
  CCallControl(ProgressFunction progress, bool utf8);
  CCallControl(const CCallControl&) = delete;
  CCallControl& operator=(const CCallControl&) = delete;

  // Bounds the call to `deadline` from its start (zero: no bound), which a
  // reason names as `bound` ("deadlineMs=2000", "deadline=5 s").
  void Bound(std::chrono::milliseconds deadline, std::string bound);

  // The step the call is in now, as a reason names it when the call ends
  // there (UTF-8): "等待另一调用结束", "运行日志", "附表三".
  void Enter(std::string step);

  // Tells the host that `done` of `total` tables are handled, the last of
  // them known as `label` (UTF-8); the call goes on with the step `next`
  // ("" after the last table: the document is made). Returns false when
  // the call is to end: the host's function answered other than 0 (or
  // threw), or the deadline has passed.
  bool Report(size_t done, size_t total, const std::string& label,
              const std::string& next);

  // A transfer in flight: true to go on. After a first Report, tells the
  // host the numbers it was told last, at most every kReportInterval.
  // False once the call is to end, as Report.
  bool GoOn() noexcept override;
  // What is left of the deadline now (zero once it has passed);
  // duration::max() without one.
  std::chrono::milliseconds TimeLeft() noexcept override;

  // True when there is something to watch a transfer for: a deadline or a
  // progress function. Without either, transfers run unwatched.
  bool Watches() const {
    return deadline_ != 0 || static_cast<bool>(progress_);
  }

  // True when the call is to end: cancelled, or its deadline has passed
  // (looked at now). Calls nothing of the host's.
  bool Ended() noexcept;
  // Why the call ended, UTF-8:
  //   {"调用已取消", "附表三，进度回调返回 1"}
  //   {"调用超时", "附表三，时限 deadlineMs=2000"}
  // REQUIRES: Ended().
  Failure EndFailure() const;

  // The host is told the same numbers again no more often than this while
  // a transfer runs; transfers are asked at least every
  // curl::kWatchInterval, so that it hears at least every 250 ms.
  static constexpr std::chrono::milliseconds kReportInterval{100};

 private:
  enum class State { kRunning, kCancelled, kTimedOut };

  // Calls the host's function with the numbers last reported; false when
  // it asks to end the call. A function that ends its thread
  // (platform::ForeignUnwinding) ends the call with it.
  bool Tell();

  ProgressFunction progress_;
  bool utf8_;
  int64_t start_;         // the call's start, platform milliseconds
  int64_t deadline_ = 0;  // 0: none
  std::string bound_;
  std::string step_;
  State state_ = State::kRunning;
  int answer_ = 0;  // the host's answer that cancelled the call

  // What the host was told last, and when.
  bool reported_ = false;
  int done_ = 0;
  int total_ = 0;
  std::string label_;  // in the inputs' encoding
  int64_t told_at_ = 0;
};

#endif  // QUORVANE_ENTRY_CALL_CONTROL_H_
