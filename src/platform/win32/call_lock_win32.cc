// The call lock on Windows: a mutex object, which Windows hands to the next
// waiter with WAIT_ABANDONED when its owner thread ended holding it.
#include <windows.h>

#include <atomic>

#include "platform/call_lock.h"
#include "platform/never_destroyed.h"

namespace platform {
namespace {

class Win32CallLock : public CallLock {
 public:
  Win32CallLock() : mutex_(CreateMutexW(nullptr, FALSE, nullptr)) {}

  LockWait Acquire(int64_t timeout_ms) override {
    if (abandoned_.load(std::memory_order_acquire) || mutex_ == nullptr) {
      return LockWait::kAbandoned;
    }
    const DWORD wait = timeout_ms < 0 ? INFINITE
                       : timeout_ms >= static_cast<int64_t>(INFINITE)
                           ? INFINITE - 1
                           : static_cast<DWORD>(timeout_ms);
    switch (WaitForSingleObject(mutex_, wait)) {
      case WAIT_OBJECT_0:
        // A waiter that saw the abandonment first let go of it since.
        if (!abandoned_.load(std::memory_order_acquire)) {
          return LockWait::kAcquired;
        }
        ReleaseMutex(mutex_);
        return LockWait::kAbandoned;
      case WAIT_TIMEOUT:
        return LockWait::kTimedOut;
      case WAIT_ABANDONED:
        // Ours now, but what the ended owner guarded may be half done: no
        // call runs on it any more.
        abandoned_.store(true, std::memory_order_release);
        ReleaseMutex(mutex_);
        return LockWait::kAbandoned;
      default:  // WAIT_FAILED
        return LockWait::kAbandoned;
    }
  }

  void Release() override { ReleaseMutex(mutex_); }

 private:
  const HANDLE mutex_;
  std::atomic<bool> abandoned_{false};
};

}  // namespace

CallLock* ProcessCallLock() {
  static NeverDestroyed<Win32CallLock> instance;
  return instance.get();
}

}  // namespace platform
