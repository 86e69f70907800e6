/*
 * Collects each debugger text in a narrow or a wide list under one mutex, so threads may write
 * while a test reads; the order between the two lists is not recorded.
 */
#include "support/debug_output.h"

DebugOutputCapture::DebugOutputCapture(bool wanted)
    : PlatformWrapper(platform::Platform::Default()), wanted_(wanted) {}

void DebugOutputCapture::DebugOutput(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  wide_.push_back(text);
}

void DebugOutputCapture::DebugOutputNarrow(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  narrow_.push_back(text);
}

// Returns a copy, which later output cannot change.
std::vector<std::string> DebugOutputCapture::Narrow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return narrow_;
}

std::vector<std::wstring> DebugOutputCapture::Wide() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wide_;
}
