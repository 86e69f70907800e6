// Whether anyone reads the debugger output, so that nothing is formatted
// for nobody. On Windows a debugger or a debug-output viewer does: a
// viewer creates the event DBWIN_BUFFER_READY, so the test creates it to
// stand for one. POSIX has no debugger output.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

#if defined(_WIN32)

TEST(DebugOutputWantedTest, OnlyADebuggerOrAViewerReadsIt) {
  ASSERT_FALSE(IsDebuggerPresent()) << "the test stands for the listener";
  platform::Platform* os = platform::Platform::Default();
  EXPECT_FALSE(os->DebugOutputWanted()) << "no viewer yet";
  const HANDLE viewer =
      CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(os->DebugOutputWanted()) << "a viewer's event is there";
  CloseHandle(viewer);
  EXPECT_FALSE(os->DebugOutputWanted()) << "the viewer has gone";
}

#else

TEST(DebugOutputWantedTest, NobodyReadsItOnPosix) {
  platform::Platform* os = platform::Platform::Default();
  EXPECT_FALSE(os->DebugOutputWanted());
  // And what is sent there goes nowhere, without a word.
  os->DebugOutput(L"nobody\r\n");
  os->DebugOutputNarrow("nobody\r\n");
}

#endif

}  // namespace
