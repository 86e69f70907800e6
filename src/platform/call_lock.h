// The lock that lets one call of the library run at a time in a process,
// and that knows when it can never be had again: its owner ended holding
// it, or the process was forked while another thread held it.
#ifndef QUORVANE_PLATFORM_CALL_LOCK_H_
#define QUORVANE_PLATFORM_CALL_LOCK_H_

#include <cstdint>
#include <exception>

namespace platform {

// How a wait for the call lock ended.
enum class LockWait {
  kAcquired,  // the caller holds the lock and must Release it
  kTimedOut,  // not held: the time given passed first
  // Not held, and never again: a thread ended (returned from its start,
  // pthread_exit, TerminateThread) while it held the lock, so what the lock
  // guards may be half done. Every later wait answers the same at once.
  kAbandoned,
  // Not held, and never in this process: it was forked while a thread of
  // its parent held the lock (POSIX). Every later wait answers the same.
  kForked,
};

class CallLock {
 public:
  virtual ~CallLock() = default;

  // Waits for the lock at most `timeout_ms` milliseconds, measured on a
  // clock that only goes forward (negative: without a bound) and tells how
  // the wait ended. Never waits for an owner that is gone.
  // REQUIRES: the calling thread does not hold the lock.
  virtual LockWait Acquire(int64_t timeout_ms) = 0;
  // REQUIRES: the calling thread holds the lock (Acquire gave kAcquired).
  virtual void Release() = 0;
};

// True inside a catch-all when what unwinds the stack is no exception of
// this C++ runtime: the end of the thread (pthread_exit, pthread_cancel
// unwind it so) or another runtime's exception. Such a handler must throw
// it on (the C library ends the process for a thread's end that is
// swallowed), and it must not meet a noexcept frame; the call lock is
// then left to the thread's end, which abandons it.
inline bool ForeignUnwinding() { return !std::current_exception(); }

// The process's one call lock, made at its first use and never destroyed.
CallLock* ProcessCallLock();

}  // namespace platform

#endif  // QUORVANE_PLATFORM_CALL_LOCK_H_
