// A row of a table of cases that this machine cannot make (no mount
// namespace, a file it cannot read, an emulator in the way) is said, never
// passed over in silence.
#ifndef QUORVANE_TESTS_SUPPORT_ROW_NOT_RUN_H_
#define QUORVANE_TESTS_SUPPORT_ROW_NOT_RUN_H_

#include <cstdio>
#include <string>

// Prints that row `what` did not run, and why. Not as "[  SKIPPED ]":
// CTest takes that line for the whole test skipped, whatever its other
// rows gave, and so would hide their failures.
inline void SayRowNotRun(const std::string& what, const std::string& why) {
  std::printf("[ NOT RUN  ] row \"%s\": %s\n", what.c_str(), why.c_str());
  std::fflush(stdout);
}

#endif  // QUORVANE_TESTS_SUPPORT_ROW_NOT_RUN_H_
