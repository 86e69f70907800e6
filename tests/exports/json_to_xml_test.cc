// The exported function called in this process, as a host calls it, with
// the executable's directory moved into a temporary host directory.
#include "exports/json_to_xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "support/debug_output.h"
#include "support/exe_at.h"
#include "support/no_such_return.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

class JsonToXmlTest : public ::testing::Test {
 protected:
  JsonToXmlTest()
      : exe_(Utf8ToWide(host_.path() + "/host.exe")), scoped_(&exe_) {
    host_.WriteSettings(sandbox_.base_url(), sandbox_.ca_file());
  }

  Sandbox sandbox_;
  HostDir host_;
  ExeAtPlatform exe_;
  platform::ScopedPlatform scoped_;
};

TEST_F(JsonToXmlTest, OutIsReplacedInBothOutcomes) {
  std::string out = "left over from before";
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
  EXPECT_EQ(out.find("left over"), std::string::npos);
  EXPECT_EQ(out.compare(0, 5, "<?xml"), 0);

  out = "left over from before";
  EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, "11", &out));
  EXPECT_EQ(out, GbkFailureMessage());
}

TEST_F(JsonToXmlTest, EveryRunOfTheLoadedLibraryIsLogged) {
  std::string out;
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
  ASSERT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, "11", &out));
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
  const std::string log = host_.LogText();
  size_t runs = 0;
  for (size_t at = log.find(kStars + "token" + kStars); at != std::string::npos;
       at = log.find(kStars + "token" + kStars, at + 1)) {
    ++runs;
  }
  EXPECT_EQ(runs, 3u);
  size_t ends = 0;
  for (size_t at = log.find(kStars + "end stop" + kStars);
       at != std::string::npos;
       at = log.find(kStars + "end stop" + kStars, at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 2u);
}

TEST_F(JsonToXmlTest, NullArgumentsFailWithoutAQuery) {
  std::string out = "x";
  EXPECT_FALSE(JsonToXml(nullptr, kSampleReturnId, "10", &out));
  EXPECT_EQ(out, GbkFailureMessage());
  out = "x";
  EXPECT_FALSE(JsonToXml(kSandboxToken, nullptr, "10", &out));
  EXPECT_EQ(out, GbkFailureMessage());
  out = "x";
  EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, nullptr, &out));
  EXPECT_EQ(out, GbkFailureMessage());
  EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, "10", nullptr));
  EXPECT_TRUE(sandbox_.Queries().empty());
}

// Inputs the run log shows cannot make lines of their own: a return
// identifier and a report type holding CR LF, a forged line after it and a
// terminal escape are logged escaped, on their own lines; the web service
// gets the identifier as it was given.
TEST(JsonToXmlLogTest, ControlCharactersOfInputsAddNoLogLine) {
  NoSuchReturnHost run;
  LoopbackServer& service = run.service;
  HostDir& host = run.host;

  const std::string forged = "2026-01-01 00:00:00.000 [0001] LOG_ALARM " +
                             kStars + "end data" + kStars +
                             " json_to_xml.cc:60";
  const std::string sbb_id = "R-1\r\n" + forged + "\r\n\x1b[2J";
  std::string out;
  EXPECT_FALSE(JsonToXml(kSandboxToken, sbb_id.c_str(), "10", &out));
  EXPECT_FALSE(
      JsonToXml(kSandboxToken, "R-2", ("10\n" + forged).c_str(), &out));

  const std::string log = host.LogText();
  EXPECT_EQ(log.find("\n2026-01-01"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_NE(log.find(" R-1\\r\\n2026-01-01 00:00:00.000 [0001] LOG_ALARM " +
                     kStars + "end data"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\\r\\n\\x1b[2J"), std::string::npos);
  EXPECT_NE(log.find(" 10\\n2026-01-01 00:00:00.000"), std::string::npos);
  // The forged line ends no line.
  EXPECT_EQ(log.find(kStars + "end data" + kStars + " json_to_xml.cc:60\r\n"),
            std::string::npos);

  const std::vector<RecordedRequest> requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].target.find(
                "sbbId=R-1%0D%0A2026-01-01%2000%3A00%3A00.000%20%5B0001%5D"),
            std::string::npos)
      << requests[0].target;
  EXPECT_NE(requests[0].target.find("%0D%0A%1B%5B2J&"), std::string::npos)
      << requests[0].target;
}

// Without the host program's directory every path would start at the root
// of the file system: the call answers 0 at once, says why on the debugger
// output and asks the system for no file at all.
TEST(JsonToXmlHostTest, UnknownHostDirectoryTouchesNoFile) {
  class NoHostDirectory : public DebugOutputCapture {
   public:
    std::wstring ExecutablePath() override { return std::wstring(); }
    bool NothingAt(const std::wstring& path) override {
      Touched(path);
      return DebugOutputCapture::NothingAt(path);
    }
    std::FILE* OpenFile(const std::wstring& path, platform::FileMode mode,
                        std::string* reason) override {
      Touched(path);
      return DebugOutputCapture::OpenFile(path, mode, reason);
    }
    bool GetAttributes(const std::wstring& path, bool* is_directory) override {
      Touched(path);
      return DebugOutputCapture::GetAttributes(path, is_directory);
    }
    uint32_t ListDirectory(
        const std::wstring& pattern,
        const std::function<uint32_t(const platform::DirEntry&)>& visit)
        override {
      Touched(pattern);
      return DebugOutputCapture::ListDirectory(pattern, visit);
    }
    std::shared_ptr<platform::Directory> OpenDirectory(
        const std::wstring& path, uint32_t* error) override {
      Touched(path);
      return DebugOutputCapture::OpenDirectory(path, error);
    }
    std::vector<std::wstring> touched;

   private:
    void Touched(const std::wstring& path) { touched.push_back(path); }
  };
  NoHostDirectory system;
  platform::ScopedPlatform scoped(&system);
  std::string out;
  EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
  EXPECT_EQ(out, GbkFailureMessage());
  EXPECT_TRUE(system.touched.empty()) << WideToUtf8(system.touched.front());
  ASSERT_EQ(system.Wide().size(), 1u);
  EXPECT_NE(system.Wide()[0].find(L"directory cannot be found"),
            std::wstring::npos);
}

}  // namespace
