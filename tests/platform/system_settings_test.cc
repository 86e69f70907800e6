// What the seam takes from the system for the proxy and the run log's
// digest: environment variables, the user's static proxy settings (on
// Windows WinHTTP's current-user view, which Wine reads from the registry
// value that Internet Options writes) and SHA-256. Also run under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/platform.h"
#include "support/system_settings.h"

namespace {

TEST(SystemSettingsTest, Sha256OfKnownTexts) {
  const struct {
    std::string text;
    const char* digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : rows) {
    unsigned char digest[platform::kSha256Bytes];
    ASSERT_TRUE(
        platform::Current()->Sha256(row.text.data(), row.text.size(), digest));
    EXPECT_EQ(
        HexOf(std::string(reinterpret_cast<char*>(digest), sizeof digest)),
        row.digest)
        << row.text.size();
  }
}

void SetVariable(const char* name, const char* value) {
#if defined(_WIN32)
  SetEnvironmentVariableA(name, value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

TEST(SystemSettingsTest, EnvironmentVariablesSetEmptyAndMissing) {
  platform::Platform* p = platform::Current();
  std::string value = "unchanged";
  SetVariable("QUORVANE_TEST_PROXY", "http://proxy.example:3128");
  EXPECT_TRUE(p->EnvironmentVariable("QUORVANE_TEST_PROXY", &value));
  EXPECT_EQ(value, "http://proxy.example:3128");
#if defined(_WIN32)
  // Windows matches names without regard to case.
  EXPECT_TRUE(p->EnvironmentVariable("quorvane_test_proxy", &value));
  EXPECT_EQ(value, "http://proxy.example:3128");
#endif
  SetVariable("QUORVANE_TEST_PROXY", "");
  EXPECT_TRUE(p->EnvironmentVariable("QUORVANE_TEST_PROXY", &value));
  EXPECT_EQ(value, "");
  SetVariable("QUORVANE_TEST_PROXY", nullptr);
  value = "unchanged";
  EXPECT_FALSE(p->EnvironmentVariable("QUORVANE_TEST_PROXY", &value));
  EXPECT_EQ(value, "unchanged");
}

#if defined(_WIN32)
const wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
    L"Settings\\Connections";

TEST(SystemSettingsTest, SystemProxyIsTheUsersStaticSettings) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string blob = ConnectionSettingsBlob(
      "http=127.0.0.1:3128;https=127.0.0.1:3129", "<local>;*.corp.example");
  ASSERT_EQ(RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(blob.data()),
                           static_cast<DWORD>(blob.size())),
            ERROR_SUCCESS);
  platform::SystemProxySettings settings;
  std::string reason;
  const bool ok = platform::Current()->SystemProxy(&settings, &reason);
  RegDeleteValueW(key, L"DefaultConnectionSettings");
  RegCloseKey(key);
  ASSERT_TRUE(ok) << reason;
  EXPECT_EQ(settings.proxy, "http=127.0.0.1:3128;https=127.0.0.1:3129");
  EXPECT_EQ(settings.bypass, "<local>;*.corp.example");
}
#else
TEST(SystemSettingsTest, PosixHasNoSystemProxyBeyondTheEnvironment) {
  platform::SystemProxySettings settings;
  std::string reason;
  EXPECT_FALSE(platform::Current()->SystemProxy(&settings, &reason));
  EXPECT_EQ(reason,
            "this system has no proxy settings of its own beyond the "
            "environment's variables");
}
#endif

}  // namespace
