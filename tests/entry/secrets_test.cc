// The token and the password of a URL must not leave the library: not in
// the run log, not on the console (a terminal at standard error, where the
// log also goes), not in the debugger output with its transfer trace, not in a
// Referer, not over plain HTTP to where it was not sent. Checked for a full
// run, a failed run whose failure text echoes the token, a redirected run,
// whose Location header and follow-up request carry it in their query
// strings, a run whose URL holds a user and password, and runs that a
// redirect or a missing scheme would have sent in clear.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
#include "support/connect_proxy.h"
#include "support/debug_output.h"
#include "support/exe_at.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/test_server.h"

namespace {

// User-info of a base URL; the service ignores it, libcurl sends it as
// Basic authentication.
const char kUserInfo[] = "svcuser:S3cretPw0rd@";

// Every entry of the captured debugger output, one a line, in UTF-8.
std::string AllText(const DebugOutputCapture& capture) {
  std::string text;
  for (const std::string& t : capture.Narrow()) text += t + "\n";
  for (const std::wstring& t : capture.Wide()) text += WideToUtf8(t) + "\n";
  return text;
}

// Every piece of eight characters of the token, raw and escaped (both hex
// cases): a token cut short in a line shows too. And the user-info's user
// name, its password and their Basic authentication form.
std::vector<std::string> SecretPieces() {
  std::string lower = kEscapedSandboxToken;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> pieces = {"svcuser", "S3cretPw0rd",
                                     "c3ZjdXNlcjpTM2NyZXRQdzByZA"};
  for (const std::string& form :
       {std::string(kSandboxToken), std::string(kEscapedSandboxToken), lower}) {
    for (size_t i = 0; i + 8 <= form.size(); ++i)
      pieces.push_back(form.substr(i, 8));
  }
  return pieces;
}

struct Captured {
  bool result = false;
  std::string log;                    // the run-log files
  std::string console;                // the terminal at standard error
  std::string debugger;               // the debugger output
  std::vector<std::string> referers;  // what the service's requests carried
  std::vector<std::string> auths;     // "basic" or "none" for each request
};

// The base URL with `user_info` ("user:password@") put in front of its
// host.
std::string WithUserInfo(const std::string& url, const std::string& user_info) {
  const size_t host = url.find("://") + 3;
  return url.substr(0, host) + user_info + url.substr(host);
}
std::string WithUserInfo(const std::string& url) {
  return WithUserInfo(url, kUserInfo);
}

// One run against the sample web service started with `service_options`;
// test.ini names the service's base URL as `url` makes it of that.
Captured RunCapturing(
    const std::vector<std::string>& service_options,
    const std::function<std::string(const std::string&)>& url = nullptr,
    const std::string& more_settings = "") {
  Sandbox sandbox(service_options);
  HostDir host;
  host.WriteSettings(
      url != nullptr ? url(sandbox.base_url()) : sandbox.base_url(),
      sandbox.ca_file(), 0, false, more_settings);
  // Someone reads the debugger output, so the trace is built; a person
  // reads standard error, so the log's lines are copied there.
  DebugOutputCapture capture(true);
  ExeAtPlatform platform(Utf8ToWide(host.path() + "/host.exe"), &capture);
  PseudoTerminal terminal;
  terminal.StartReading();
  Captured c;
  {
    platform::ScopedPlatform scoped(&platform);
    StandardErrorTo console(terminal.terminal());
    std::string out;
    c.result = JsonToXml(kSandboxToken, kSampleReturnId, "10", &out);
  }
  c.log = host.LogText();
  c.console = terminal.StopReading();
  c.debugger = AllText(capture);
  c.referers = sandbox.Referers();
  c.auths = sandbox.RequestField("auth");
  return c;
}

// The credentials of a Basic authentication header, as libcurl sends them.
std::string BasicCredentials(const std::string& user,
                             const std::string& password) {
  const std::string header =
      httplib::make_basic_authentication_header(user, password).second;
  return header.substr(header.find(' ') + 1);  // after "Basic "
}

TEST(SecretsTest, SecretsAppearInNoOutputOfARun) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string (*url)(const std::string&);
    bool result;
    const char* in_trace;  // shows that the trace of the exchange was built
    const char* in_log;    // shows that the run got where it should
  } runs[] = {
      {"full run",
       {},
       nullptr,
       true,
       "GET /api/bspt/sbbGs/query?*****",
       "end stop"},
      {"failed run echoing the token",
       {"--fault", std::string("zzs102020=fail:token ") + kSandboxToken + " (" +
                       kEscapedSandboxToken + ") expired"},
       nullptr,
       false,
       "GET /api/bspt/sbbGs/query?*****",
       "token *****"},
      {"redirected run",
       {"--fault", "zzs102010=redirect"},
       nullptr,
       true,
       "GET /api/bspt/sbbGs/moved/query?*****",
       "end stop"},
      {"user and password in the URL",
       {},
       WithUserInfo,
       true,
       "Authorization: ****",
       "https://****@localhost:"},
  };
  const std::vector<std::string> pieces = SecretPieces();
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const Captured c = RunCapturing(run.options, run.url);
    EXPECT_EQ(c.result, run.result);
    // Each output was really written to.
    EXPECT_NE(c.log.find(run.in_log), std::string::npos);
    EXPECT_NE(c.console.find("taxTableJson"), std::string::npos);
    EXPECT_NE(c.debugger.find(run.in_trace), std::string::npos);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(c.log.find(piece), std::string::npos) << "run log: " << piece;
      EXPECT_EQ(c.console.find(piece), std::string::npos)
          << "console: " << piece;
      EXPECT_EQ(c.debugger.find(piece), std::string::npos)
          << "debugger: " << piece;
    }
    // No request carried a Referer, so none carried the token in one.
    EXPECT_FALSE(c.referers.empty());
    for (const std::string& referer : c.referers) EXPECT_EQ(referer, "none");
  }
}

// A URL's password, whatever characters it holds, shows nowhere: libcurl's
// URL parser finds it. Where libcurl reads the URL the queries go out with
// it (Basic authentication); where it cannot, nothing goes out: the call
// fails before any query, and the run log says that the URL could not be
// read.
TEST(SecretsTest, UrlPasswordsOfAnyCharactersAppearInNoOutput) {
  const struct {
    const char* special;  // in the middle of the password
    bool sent;
  } rows[] = {
      {"'", true},   {"\"", true}, {"<", true},  {">", true},
      {"%27", true}, {"@", false}, {"?", false}, {"#", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.special);
    const std::string password = std::string("Secr") + row.special + "etPw0rd";
    const Captured c = RunCapturing({}, [&](const std::string& url) {
      return WithUserInfo(url, "svcuser:" + password + "@");
    });
    EXPECT_EQ(c.result, row.sent);
    EXPECT_EQ(!c.auths.empty(), row.sent);
    for (const std::string& auth : c.auths) EXPECT_EQ(auth, "basic");
    EXPECT_EQ(c.log.find("(unparsable URL)") != std::string::npos, !row.sent);
    EXPECT_EQ(c.console.find("taxTableJson") != std::string::npos, row.sent);
    EXPECT_EQ(c.log.find(Utf8ToAnsi("配置无效")) != std::string::npos,
              !row.sent);
    if (row.sent) {
      EXPECT_NE(c.debugger.find("Authorization: ****"), std::string::npos);
    }
    // As written, as sent (decoded) and in the Basic authentication form.
    std::string decoded = password;
    if (decoded.find("%27") != std::string::npos) decoded.replace(4, 3, "'");
    for (const std::string& piece :
         {std::string("svcuser"), std::string("etPw0rd"), password,
          BasicCredentials("svcuser", decoded)}) {
      EXPECT_EQ(c.log.find(piece), std::string::npos) << "run log: " << piece;
      EXPECT_EQ(c.console.find(piece), std::string::npos)
          << "console: " << piece;
      EXPECT_EQ(c.debugger.find(piece), std::string::npos)
          << "debugger: " << piece;
    }
  }
}

// A proxy's user name and password go to the proxy alone: the run log, the
// console and the transfer trace (the CONNECT request's
// Proxy-Authorization, libcurl's own texts) show none of them.
TEST(SecretsTest, ProxyCredentialsAppearInNoOutput) {
  ConnectProxy proxy({"proxyuser", "pr@xy'Pw0rd"});
  ASSERT_TRUE(proxy.Start());
  const std::string proxy_url = "http://proxyuser:pr%40xy'Pw0rd@127.0.0.1:" +
                                std::to_string(proxy.port());
  const Captured c = RunCapturing({}, nullptr, "proxy=" + proxy_url + "\n");
  EXPECT_TRUE(c.result);
  EXPECT_EQ(proxy.tunnels(), 8);
  EXPECT_NE(c.debugger.find("CONNECT localhost:"), std::string::npos);
  EXPECT_NE(c.debugger.find("Proxy-Authorization: ****"), std::string::npos);
  EXPECT_NE(c.log.find("settings: proxy=http://****@127.0.0.1:"),
            std::string::npos);
  EXPECT_NE(c.console.find("settings: proxy=http://****@127.0.0.1:"),
            std::string::npos);
  const std::string basic = BasicCredentials("proxyuser", "pr@xy'Pw0rd");
  for (const std::string& piece :
       {std::string("proxyuser"), std::string("pr@xy'Pw0rd"),
        std::string("pr%40xy"), std::string("Pw0rd"), basic}) {
    EXPECT_EQ(c.log.find(piece), std::string::npos) << "run log: " << piece;
    EXPECT_EQ(c.console.find(piece), std::string::npos) << "console: " << piece;
    EXPECT_EQ(c.debugger.find(piece), std::string::npos)
        << "debugger: " << piece;
  }
}

// Runs that would have sent the token in clear: to a plain-HTTP listener,
// which must get no request at all.
TEST(SecretsTest, NoRunSendsTheTokenInClear) {
  LoopbackServer plain;
  plain.http().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":"500","message":"plain"})", "application/json");
  });
  ASSERT_TRUE(plain.Start());
  const std::string plain_host = "127.0.0.1:" + std::to_string(plain.port());
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string url;  // test.ini's url; empty: the sandbox's
  } runs[] = {
      {"HTTPS redirected to plain HTTP",
       {"--fault", "zzs102000=redirect:http://" + plain_host + "/elsewhere"},
       ""},
      {"URL without a scheme", {}, plain_host + "/api/bspt"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    Sandbox sandbox(run.options);
    HostDir host;
    host.WriteSettings(run.url.empty() ? sandbox.base_url() : run.url,
                       sandbox.ca_file());
    ExeAtPlatform exe(Utf8ToWide(host.path() + "/host.exe"));
    platform::ScopedPlatform scoped(&exe);
    std::string out;
    EXPECT_FALSE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
    EXPECT_NE(host.LogText().find(Utf8ToAnsi("主表获取失败")),
              std::string::npos);
    EXPECT_TRUE(plain.Requests().empty()) << plain.Requests().front().target;
  }
}

}  // namespace
