// The process out of file descriptors while an object of this class
// lives: the soft limit lowered to 1,024 and every descriptor below it
// taken, so that the next open fails with EMFILE. Freed, and the limit put
// back, when it goes.
//
// Under UndefinedBehaviorSanitizer the check of a virtual call whose
// dynamic type it has not seen yet needs a pipe: make the calls of the
// code under test once before (and no other) while this lives.
#ifndef QUORVANE_TESTS_SUPPORT_NO_DESCRIPTOR_LEFT_H_
#define QUORVANE_TESTS_SUPPORT_NO_DESCRIPTOR_LEFT_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    struct rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
    taken_.reserve(low.rlim_cur);
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
      taken_.push_back(fd);
    }
    exhausted_ = errno == EMFILE;
  }
  ~NoDescriptorLeft() {
    for (const int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

  // True when the last open failed with EMFILE.
  bool exhausted() const { return exhausted_; }

 private:
  struct rlimit saved_ {};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

#endif  // QUORVANE_TESTS_SUPPORT_NO_DESCRIPTOR_LEFT_H_
