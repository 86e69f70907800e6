// Another process writing a log file: a child that opens a file as the log
// writer does (FileMode::kAppendHeld) and keeps it open until released.
#ifndef QUORVANE_TESTS_SUPPORT_HELD_LOG_H_
#define QUORVANE_TESTS_SUPPORT_HELD_LOG_H_

#include <sys/types.h>

#include <string>

class HeldLog {
 public:
  // Forks the child, which opens the file at `native_path` (created when
  // missing), writes "before\n" and waits. Returns once the child has done
  // so or failed to: holding() tells which.
  explicit HeldLog(const std::string& native_path);
  // Releases the child when Release() was not called.
  ~HeldLog();
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

  // True when the child holds the file and has written to it.
  bool holding() const { return holding_; }
  // Lets the child write "after\n" and close the file; true when all of it
  // succeeded.
  bool Release();

 private:
  pid_t child_ = -1;
  int go_ = -1;  // the parent's end of the pipe the child waits on
  bool holding_ = false;
};

#endif  // QUORVANE_TESTS_SUPPORT_HELD_LOG_H_
