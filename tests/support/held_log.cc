/*
 * Forks a child that appends to a log and keeps it open, with a pipe in each direction: `ready`
 * brings one byte, 'y' or 'n', to the parent, and `go` carries the release. The child's exit
 * status then tells Release() whether the last write and the close succeeded.
 */
#include "support/held_log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

HeldLog::HeldLog(const std::string& native_path) {
  int ready[2];
  int go[2];
  if (pipe(ready) != 0) return;
  if (pipe(go) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    platform::Platform* os = platform::Platform::Default();
    std::FILE* log = os->OpenFile(os->PathFromNative(native_path),
                                  platform::FileMode::kAppendHeld, nullptr);
    char c = log != nullptr && std::fputs("before\n", log) >= 0 &&
                     std::fflush(log) == 0
                 ? 'y'
                 : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);  // until released
    if (log == nullptr || std::fputs("after\n", log) < 0 ||
        std::fclose(log) != 0) {
      _exit(1);
    }
    _exit(0);
  }
  // With this copy open, the read below would block forever if the child died before answering.
  close(ready[1]);
  close(go[0]);
  go_ = go[1];
  char c = 0;
  holding_ = child_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
  close(ready[0]);
}

HeldLog::~HeldLog() { Release(); }

bool HeldLog::Release() {
  if (child_ <= 0) return false;
  const char done = 'd';
  (void)!write(go_, &done, 1);
  close(go_);
  int status = 0;
  const bool reaped = waitpid(child_, &status, 0) == child_;
  // Makes the destructor's call after an explicit Release() do nothing.
  child_ = -1;
  return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
