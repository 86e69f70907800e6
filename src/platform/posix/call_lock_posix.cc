// The call lock on POSIX: a robust mutex, whose owner's end the kernel
// reports (EOWNERDEAD), and a fork handler for the one case it cannot see.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "platform/call_lock.h"
#include "platform/never_destroyed.h"

namespace platform {
namespace {

class PosixCallLock : public CallLock {
 public:
  PosixCallLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) != 0 ||
        pthread_mutex_init(&mutex_, &attr) != 0) {
      // A C library without robust mutexes: a plain one, whose owner's end
      // goes unseen.
      pthread_mutex_init(&mutex_, nullptr);
    }
    pthread_mutexattr_destroy(&attr);
    pthread_atfork(nullptr, nullptr, &PosixCallLock::InChild);
  }

  LockWait Acquire(int64_t timeout_ms) override {
    if (forked_.load(std::memory_order_acquire)) return LockWait::kForked;
    int rc;
    if (timeout_ms < 0) {
      rc = pthread_mutex_lock(&mutex_);
    } else {
      struct timespec at;
      clock_gettime(CLOCK_MONOTONIC, &at);
      at.tv_sec += static_cast<time_t>(timeout_ms / 1000);
      at.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
      if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
      }
      rc = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &at);
    }
    switch (rc) {
      case 0:
        return LockWait::kAcquired;
      case ETIMEDOUT:
        return LockWait::kTimedOut;
      case EOWNERDEAD:
        // Unlocked without being marked consistent: from now on every lock
        // fails at once with ENOTRECOVERABLE, and no call runs on what the
        // dead owner left half done.
        pthread_mutex_unlock(&mutex_);
        return LockWait::kAbandoned;
      default:  // ENOTRECOVERABLE
        return LockWait::kAbandoned;
    }
  }

  void Release() override { pthread_mutex_unlock(&mutex_); }

  static PosixCallLock* Instance() {
    static NeverDestroyed<PosixCallLock> instance;
    return instance.get();
  }

 private:
  // In the child of a fork only the forking thread lives: a lock another
  // thread held stays held by nobody, and the kernel never reports that
  // owner's end. The mutex itself says whether it was held.
  static void InChild() {
    PosixCallLock* lock = Instance();
    if (pthread_mutex_trylock(&lock->mutex_) == 0) {
      pthread_mutex_unlock(&lock->mutex_);
    } else {
      lock->forked_.store(true, std::memory_order_release);
    }
  }

  pthread_mutex_t mutex_;
  std::atomic<bool> forked_{false};
};

}  // namespace

CallLock* ProcessCallLock() { return PosixCallLock::Instance(); }

}  // namespace platform
