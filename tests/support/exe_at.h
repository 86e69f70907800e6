// A platform whose executable lies where a test says, so that the library
// finds test.ini, Lib/ and Log/ in a test directory.
#ifndef QUORVANE_TESTS_SUPPORT_EXE_AT_H_
#define QUORVANE_TESTS_SUPPORT_EXE_AT_H_

#include <string>
#include <utility>

#include "platform/platform.h"

class ExeAtPlatform : public platform::PlatformWrapper {
 public:
  // `exe` is the full path the library is to see as its host executable.
  explicit ExeAtPlatform(std::wstring exe)
      : PlatformWrapper(platform::Platform::Default()), exe_(std::move(exe)) {}
  std::wstring ExecutablePath() override { return exe_; }

 private:
  const std::wstring exe_;
};

#endif  // QUORVANE_TESTS_SUPPORT_EXE_AT_H_
