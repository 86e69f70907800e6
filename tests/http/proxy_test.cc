// The proxy a run chooses from the user's system settings, as a Windows
// system hands them over (a seam wrapper plays the system here; the Wine
// runs read them from the registry): the entry for the request's scheme or
// the one for all, the bypass list as libcurl matches hosts, and what is
// left out said.
#include "http/proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/platform.h"

namespace {

class SystemSettings : public platform::PlatformWrapper {
 public:
  explicit SystemSettings(platform::SystemProxySettings settings)
      : PlatformWrapper(platform::Platform::Default()),
        settings_(std::move(settings)) {}
  bool SystemProxy(platform::SystemProxySettings* settings,
                   std::string*) override {
    *settings = settings_;
    return true;
  }
  // No proxy variable reaches these cases.
  bool EnvironmentVariable(const char*, std::string*) override { return false; }

 private:
  platform::SystemProxySettings settings_;
};

TEST(ProxyTest, SystemSettingsForTheRequestsScheme) {
  const struct {
    const char* what;
    platform::SystemProxySettings system;
    const char* request_url;
    const char* no_proxy_setting;
    const char* shown;
  } rows[] = {
      {"one proxy for all",
       {"proxy.corp:8080", "", false},
       "https://h/a",
       "",
       "http://proxy.corp:8080/ (the system's settings)"},
      {"the https entry over the one for all",
       {"proxy.corp:8080 https=tls.corp:3129;http=plain.corp:3128", "", false},
       "https://h/a",
       "",
       "http://tls.corp:3129/ (the system's settings)"},
      {"the http entry for an http:// url",
       {"https=tls.corp:3129;http=plain.corp:3128", "", false},
       "http://h/a",
       "",
       "http://plain.corp:3128/ (the system's settings)"},
      {"socks only",
       {"socks=socks.corp:1080", "", false},
       "https://h/a",
       "",
       "none (the system's settings name none for https)"},
      {"the bypass list",
       {"proxy.corp:8080", "<local>;*.corp.example; .other.example 10.*,host",
        false},
       "https://h/a",
       "",
       "http://proxy.corp:8080/ (the system's settings; left out of the "
       "bypass list: <local>, 10.*), not for "
       "corp.example,other.example,host"},
      {"noproxy of test.ini over the bypass list",
       {"proxy.corp:8080", "*.corp.example", false},
       "https://h/a",
       "localhost",
       "http://proxy.corp:8080/ (the system's settings), not for "
       "localhost"},
      {"automatic detection",
       {"", "", true},
       "https://h/a",
       "",
       "none (the system's settings name none for https; automatic detection "
       "and PAC scripts are not used)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SystemSettings system(row.system);
    platform::ScopedPlatform use(&system);
    const curl::ProxyInForce proxy =
        curl::ChooseProxy(row.request_url, "System", row.no_proxy_setting);
    EXPECT_EQ(proxy.failure, "");
    EXPECT_EQ(curl::ShownProxy(proxy), row.shown);
  }
}

}  // namespace
