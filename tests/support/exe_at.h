// A platform whose executable lies where a test says, so that the library
// finds test.ini, Lib/ and Log/ in a test directory. Every other call goes
// to the platform it wraps, so it can sit on another fake:
//   DebugOutputCapture capture;
//   ExeAtPlatform exe(Utf8ToWide(dir + "/host.exe"), &capture);
//   platform::ScopedPlatform use(&exe);
#ifndef QUORVANE_TESTS_SUPPORT_EXE_AT_H_
#define QUORVANE_TESTS_SUPPORT_EXE_AT_H_

#include <mutex>
#include <string>
#include <utility>

#include "platform/platform.h"

class ExeAtPlatform : public platform::PlatformWrapper {
 public:
  // `exe` is the full path the library is to see as its host executable.
  // `target` is not owned and must outlive this object.
  explicit ExeAtPlatform(std::wstring exe, platform::Platform* target =
                                               platform::Platform::Default())
      : PlatformWrapper(target), exe_(std::move(exe)) {}

  std::wstring ExecutablePath() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return exe_;
  }
  // Moves the executable; other threads (a log writer) may be asking.
  void SetExecutable(std::wstring exe) {
    std::lock_guard<std::mutex> lock(mutex_);
    exe_ = std::move(exe);
  }

 private:
  std::mutex mutex_;
  std::wstring exe_;
};

#endif  // QUORVANE_TESTS_SUPPORT_EXE_AT_H_
