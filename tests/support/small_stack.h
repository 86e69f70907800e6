// Code run on a thread with a small stack, as a host may call the library
// from one (POSIX threads).
#ifndef QUORVANE_TESTS_SUPPORT_SMALL_STACK_H_
#define QUORVANE_TESTS_SUPPORT_SMALL_STACK_H_

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

// A small stack a host thread may have.
constexpr size_t kSmallStack = 256 * 1024;

// Runs `body` on a new thread whose stack is `bytes` long and waits for it.
// Fails the test when the thread cannot be made.
inline void OnThreadWithStack(size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* f) -> void* {
    (*static_cast<std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

#endif  // QUORVANE_TESTS_SUPPORT_SMALL_STACK_H_
