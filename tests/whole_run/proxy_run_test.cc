// Whole runs through a proxy (HTTP CONNECT, and SOCKS5 with the name
// resolved at the proxy): test.ini's proxy and noproxy, the environment's
// proxy variables as libcurl reads them, proxy=none, a proxy with
// credentials (a password holding '@' and '\''), one that refuses the
// tunnel and settings that cannot be used. The settings line names the
// proxy in force, its credentials masked.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "support/connect_proxy.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"

namespace {

// The text of the run log's line that starts with `start`, or "<none>".
std::string LineStarting(const std::string& log, const std::string& start) {
  for (const std::string& text : LineTexts(log)) {
    if (text.compare(0, start.size(), start) == 0) return text;
  }
  return "<none>";
}

// `url` ("http://127.0.0.1:PORT") with `user_info` in front of its host.
std::string WithUserInfo(std::string url, const std::string& user_info) {
  return url.insert(url.find("://") + 3, user_info);
}

class ProxyRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The document a direct run gets: every run through a proxy must get
    // the same bytes.
    HostDir direct;
    direct.WriteSettings(sandbox_.base_url(), sandbox_.ca_file());
    ProcessResult r = direct.RunSample();
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    document_ = r.out;
  }

  // The sandbox's authority as a CONNECT names it.
  std::string Target() const {
    const std::string& url = sandbox_.base_url();
    const size_t host = url.find("://") + 3;
    return url.substr(host, url.find('/', host) - host);
  }

  Sandbox sandbox_;
  std::string document_;
};

// Where the proxy comes from, and whether the queries take it.
TEST_F(ProxyRunTest, TheProxyInForceCarriesTheQueriesAndIsNamed) {
  ConnectProxy proxy;
  ASSERT_TRUE(proxy.Start());
  const std::string url = proxy.Url();
  const std::string shown = url + "/";  // as libcurl writes the URL back
  const struct {
    const char* what;
    std::string ini;  // lines of test.ini beyond url and cainfo
    std::vector<std::string> environment;
    bool through_proxy;
    std::string shown;  // the settings line after "settings: proxy="
  } rows[] = {
      {"test.ini", "proxy=" + url + "\n", {}, true, shown + " (test.ini)"},
      {"test.ini, no scheme",
       "proxy=127.0.0.1:" + std::to_string(proxy.port()),
       {},
       true,
       shown + " (test.ini)"},
      {"socks5h",
       "proxy=socks5h://127.0.0.1:" + std::to_string(proxy.port()),
       {},
       true,
       "socks5h://127.0.0.1:" + std::to_string(proxy.port()) + "/ (test.ini)"},
      {"https_proxy",
       "",
       {"https_proxy=" + url},
       true,
       shown + " (the environment's https_proxy)"},
      {"HTTPS_PROXY",
       "",
       {"HTTPS_PROXY=" + url},
       true,
       shown + " (the environment's HTTPS_PROXY)"},
      {"all_proxy after an empty https_proxy",
       "",
       {"https_proxy=", "all_proxy=" + url},
       true,
       shown + " (the environment's all_proxy)"},
      {"http_proxy is not for https",
       "",
       {"http_proxy=" + url},
       false,
       "none (neither test.ini nor the environment names one)"},
      {"proxy=none over the environment",
       "proxy=None\n",
       {"https_proxy=" + url},
       false,
       "none (a direct connection: proxy=none in test.ini)"},
      {"test.ini over the environment",
       "proxy=" + url + "\n",
       {"https_proxy=http://127.0.0.1:9"},
       true,
       shown + " (test.ini)"},
      {"the environment's no_proxy",
       "",
       {"https_proxy=" + url, "no_proxy=localhost"},
       false,
       shown + " (the environment's https_proxy), not for localhost"},
      {"noproxy of test.ini over the environment's",
       "proxy=" + url + "\nnoproxy=localhost\n",
       {"NO_PROXY=other.example"},
       false,
       shown + " (test.ini), not for localhost"},
  };
  int tunnels = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HostDir host;
    host.WriteSettings(sandbox_.base_url(), sandbox_.ca_file(), 0, false,
                       row.ini);
    host.SetEnvironment(row.environment);
    ProcessResult r = host.RunSample();
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, document_);
    EXPECT_EQ(LineStarting(host.LogText(), "settings: proxy="),
              "settings: proxy=" + row.shown);
    if (row.through_proxy) tunnels += 8;
    EXPECT_EQ(proxy.tunnels(), tunnels);
  }
  for (const std::string& target : proxy.Targets()) {
    EXPECT_EQ(target, Target());
  }
}

// A proxy's user name and password go to the proxy (Basic), not into the
// run log: the settings line shows them as one "****".
TEST_F(ProxyRunTest, CredentialsGoToTheProxyAndNotIntoTheLog) {
  const std::string password = "pr@xy'Pw0rd";
  const std::string basic =
      httplib::make_basic_authentication_header("proxyuser", password).second;
  const struct {
    const char* scheme;
    std::string sent;  // what the proxy got
  } rows[] = {
      {"http", basic},
      {"socks5h", "proxyuser:" + password},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scheme);
    ConnectProxy proxy({"proxyuser", password});
    ASSERT_TRUE(proxy.Start());
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    HostDir host;
    host.WriteSettings(sandbox_.base_url(), sandbox_.ca_file(), 0, false,
                       std::string("proxy=") + row.scheme +
                           "://proxyuser:pr%40xy'Pw0rd@" + address + "\n");
    ProcessResult r = host.RunSample();
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, document_);
    EXPECT_EQ(proxy.tunnels(), 8);
    EXPECT_EQ(proxy.Authorizations(), std::vector<std::string>(8, row.sent));
    const std::string log = host.LogText();
    EXPECT_EQ(LineStarting(log, "settings: proxy="),
              std::string("settings: proxy=") + row.scheme + "://****@" +
                  address + "/ (test.ini)");
    for (const std::string& secret :
         {std::string("proxyuser"), password, std::string("pr%40xy"),
          std::string("Pw0rd"), basic.substr(6)}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    }
  }
}

// A proxy that refuses the tunnel, or the credentials, fails the first
// table with libcurl's account and the proxy it went to; the web service
// gets nothing.
TEST_F(ProxyRunTest, AProxyThatRefusesFailsTheCallWithTheCause) {
  const struct {
    const char* what;
    ConnectProxy::Options options;
    const char* user_info;
    const char* status;  // the proxy's answer
  } rows[] = {
      {"403", {"", "", 403}, "", "403"},
      {"a wrong password",
       {"proxyuser", "right"},
       "proxyuser:wr%40ng'@",
       "407"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ConnectProxy proxy(row.options);
    ASSERT_TRUE(proxy.Start());
    HostDir host;
    const std::string proxy_url = WithUserInfo(proxy.Url(), row.user_info);
    host.WriteSettings(sandbox_.base_url(), sandbox_.ca_file(), 0, false,
                       "proxy=" + proxy_url + "\n");
    const size_t queries = sandbox_.Queries().size();
    ProcessResult r = host.RunSample();
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_EQ(sandbox_.Queries().size(), queries);
    EXPECT_EQ(proxy.Targets(), std::vector<std::string>{Target()});
    const std::string shown =
        (*row.user_info == '\0' ? proxy.Url()
                                : WithUserInfo(proxy.Url(), "****@")) +
        "/";
    const std::string reason = LoggedReason(host.LogText());
    EXPECT_EQ(reason,
              Utf8ToAnsi(std::string("主表获取失败：libcurl error 56 (Failure "
                                     "when receiving data from the peer): "
                                     "CONNECT tunnel failed, response ") +
                         row.status + "; the proxy: " + shown + " (test.ini)"));
    EXPECT_EQ(reason.find("wr%40ng"), std::string::npos);
  }
}

// A proxy asked for that cannot be had fails the call before any query
// (配置无效), rather than sending the queries another way.
TEST_F(ProxyRunTest, AProxySettingThatCannotBeUsedFailsBeforeAnyQuery) {
  const struct {
    const char* proxy;
    const char* reason;
  } rows[] = {
      {"ftp://127.0.0.1:21",
       "配置无效：proxy=ftp://127.0.0.1:21/ cannot be used (a URL of http://, "
       "https:// or socks5h://, none or system)"},
      {"socks4://u:secret@127.0.0.1:1080",
       "配置无效：proxy=socks4://****@127.0.0.1:1080/ cannot be used (a URL of "
       "http://, https:// or socks5h://, none or system)"},
      {"system",
       "配置无效：proxy=system cannot be used: this system has no proxy "
       "settings of its own beyond the environment's variables"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.proxy);
    HostDir host;
    host.WriteSettings(sandbox_.base_url(), sandbox_.ca_file(), 0, false,
                       std::string("proxy=") + row.proxy + "\n");
    const size_t queries = sandbox_.Queries().size();
    ProcessResult r = host.RunSample();
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_EQ(sandbox_.Queries().size(), queries);
    EXPECT_EQ(LoggedReason(host.LogText()), Utf8ToAnsi(row.reason));
  }
}

}  // namespace
