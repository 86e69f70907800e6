// A platform that keeps the debugger output instead of sending it on.
#ifndef QUORVANE_TESTS_SUPPORT_DEBUG_OUTPUT_H_
#define QUORVANE_TESTS_SUPPORT_DEBUG_OUTPUT_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

// Captures the debugger output (narrow and wide) while installed as the
// current platform; everything else goes to the default platform.
//   DebugOutputCapture capture;
//   platform::ScopedPlatform use(&capture);
class DebugOutputCapture : public platform::PlatformWrapper {
 public:
  // `wanted`: what DebugOutputWanted() answers (true: someone reads it).
  explicit DebugOutputCapture(bool wanted = true);

  void DebugOutput(const std::wstring& text) override;
  void DebugOutputNarrow(const std::string& text) override;
  bool DebugOutputWanted() override { return wanted_; }

  std::vector<std::string> Narrow() const;
  std::vector<std::wstring> Wide() const;

 private:
  bool wanted_;
  mutable std::mutex mutex_;
  std::vector<std::string> narrow_;
  std::vector<std::wstring> wide_;
};

#endif  // QUORVANE_TESTS_SUPPORT_DEBUG_OUTPUT_H_
