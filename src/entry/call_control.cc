#include "entry/call_control.h"

#include <utility>

#include "base/text.h"
#include "platform/call_lock.h"
#include "platform/platform.h"

namespace {

int64_t Clock() { return platform::Current()->MonotonicMilliseconds(); }

}  // namespace

CCallControl::CCallControl(ProgressFunction progress, bool utf8)
    : progress_(std::move(progress)), utf8_(utf8), start_(Clock()) {}

void CCallControl::Bound(std::chrono::milliseconds deadline,
                         std::string bound) {
  deadline_ = deadline.count() > 0 ? start_ + deadline.count() : 0;
  bound_ = std::move(bound);
}

void CCallControl::Enter(std::string step) { step_ = std::move(step); }

bool CCallControl::Report(size_t done, size_t total, const std::string& label,
                          const std::string& next) {
  Enter(next.empty() ? std::string("生成报文") : next);
  if (Ended()) return false;
  if (!progress_) return true;
  done_ = static_cast<int>(done);
  total_ = static_cast<int>(total);
  try {
    label_ = utf8_ ? label : Utf8ToAnsi(label);
  } catch (...) {
    label_.clear();  // a label the system cannot convert goes empty
  }
  reported_ = true;
  return Tell();
}

bool CCallControl::GoOn() noexcept {
  if (Ended()) return false;
  if (!reported_ || Clock() - told_at_ < kReportInterval.count()) return true;
  return Tell();
}

bool CCallControl::Tell() {
  told_at_ = Clock();
  int answer = 0;
  try {
    answer = progress_(done_, total_, label_.c_str());
  } catch (...) {
    // The function ended its thread (or threw another runtime's exception,
    // which cannot be caught): the call goes with it.
    if (platform::ForeignUnwinding()) throw;
    // Nothing else may cross a host's frames; a function that throws is
    // taken to want the call to end.
    answer = -1;
  }
  if (answer != 0) {
    state_ = State::kCancelled;
    answer_ = answer;
    return false;
  }
  return !Ended();
}

std::chrono::milliseconds CCallControl::TimeLeft() noexcept {
  if (deadline_ == 0) return std::chrono::milliseconds::max();
  const int64_t left = deadline_ - Clock();
  return std::chrono::milliseconds(left > 0 ? left : 0);
}

bool CCallControl::Ended() noexcept {
  if (state_ == State::kRunning && deadline_ != 0 && Clock() >= deadline_) {
    state_ = State::kTimedOut;
  }
  return state_ != State::kRunning;
}

Failure CCallControl::EndFailure() const {
  if (state_ == State::kCancelled) {
    return {"调用已取消", step_ + "，进度回调返回 " + std::to_string(answer_)};
  }
  return {"调用超时", step_ + "，时限 " + bound_};
}
