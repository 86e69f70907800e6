// The exported function called in this process, as a host calls it, with
// the executable's directory moved into a temporary host directory.
#include "json_to_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/exe_at.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "text.h"

namespace {

const std::string kStars(44, '*');
const std::string kFailureMessage = Utf8ToAnsi("获取报文方式错误");

class JsonToXmlTest : public ::testing::Test {
 protected:
  JsonToXmlTest() : exe_(Utf8ToWide(host_.path() + "/host.exe")), scoped_(&exe_) {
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
  EXPECT_EQ(out, kFailureMessage);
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
  for (size_t at = log.find(kStars + "end stop" + kStars); at != std::string::npos;
       at = log.find(kStars + "end stop" + kStars, at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 2u);
}

TEST_F(JsonToXmlTest, NullArgumentsFailWithoutAQuery) {
  std::string out = "x";
  EXPECT_FALSE(JsonToXml(nullptr, kSampleReturnId, "10", &out));
  EXPECT_EQ(out, kFailureMessage);
  out = "x";
  EXPECT_FALSE(JsonToXml(kSandboxToken, nullptr, "10", &out));
  EXPECT_EQ(out, kFailureMessage);
  out = "x";
  EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, nullptr, &out));
  EXPECT_EQ(out, kFailureMessage);
  EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, "10", nullptr));
  EXPECT_TRUE(sandbox_.Queries().empty());
}

}  // namespace
