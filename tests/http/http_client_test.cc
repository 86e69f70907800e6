#include "http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "support/debug_output.h"
#include "support/no_descriptor_left.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tls_certs/tls_certs.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

class RecordingSink : public curl::CDebug {
 public:
  void Release() override { ++releases; }
  void OnDebug(std::stringstream& entry) override {
    entries.push_back(entry.str());
  }

  std::vector<std::string> entries;
  int releases = 0;
};

// Options of a client that traces its transfers into `sink`.
curl::HttpOptions Traced(curl::CDebug* sink) {
  curl::HttpOptions options;
  options.trace = true;
  options.sink = sink;
  return options;
}

void Reply(httplib::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.set_content(body, "text/plain");
}

bool AnyContains(const std::vector<std::string>& texts,
                 const std::string& needle) {
  for (const std::string& t : texts) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.http().Get("/q",
                       [](const httplib::Request&, httplib::Response& res) {
                         Reply(res, "hello");
                       });
    server_.http().Get("/empty",
                       [](const httplib::Request&, httplib::Response& res) {
                         Reply(res, "");
                       });
    server_.http().Get("/missing",
                       [](const httplib::Request&, httplib::Response& res) {
                         Reply(res, "no such page", 404);
                       });
    server_.http().Get("/old",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_redirect("/new?token=SECRET-1");
                       });
    server_.http().Get("/new",
                       [](const httplib::Request&, httplib::Response& res) {
                         Reply(res, "final");
                       });
    server_.http().Get("/gone",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_redirect("/missing");
                       });
    server_.http().Get("/loop",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_redirect("/loop");
                       });
    server_.http().Get("/to-ftp",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_redirect("ftp://127.0.0.1/file");
                       });
    server_.http().Get("/to-file",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_redirect("file:///etc/hostname");
                       });
    server_.http().Get("/hang",
                       [this](const httplib::Request&, httplib::Response& res) {
                         server_.HoldUntilStopped();
                         Reply(res, "too late");
                       });
    server_.http().Get(
        "/cut", [](const httplib::Request&, httplib::Response& res) {
          // Promises 1000 bytes, sends 10, then drops the connection.
          res.set_content_provider(
              1000, "text/plain",
              [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;
                sink.write("0123456789", 10);
                return true;
              });
        });
    ASSERT_TRUE(server_.Start());
  }

  LoopbackServer server_;
};

struct QueryCase {
  const char* what;
  Params params;
  const char* target;
};

TEST_F(HttpClientTest, QueryStringOrderAndEscaping) {
  const QueryCase cases[] = {
      {"sorted by name",
       {{"bh", "zzs102000"}, {"token", "T"}, {"sbbId", "S-1"}},
       "/q?bh=zzs102000&sbbId=S-1&token=T"},
      {"a name twice keeps the order added",
       {{"a", "1"}, {"b", "x"}, {"a", "2"}},
       "/q?a=1&a=2&b=x"},
      {"bytes compare unsigned, shorter first",
       {{"\xB0", "1"}, {"z", "2"}, {"ab", "3"}, {"a", "4"}},
       "/q?a=4&ab=3&z=2&%B0=1"},
      {"empty name is not sent", {{"", "v"}, {"a", "1"}}, "/q?a=1"},
      {"only an empty name: no '?'", {{"", "v"}}, "/q"},
      {"empty value", {{"a", ""}}, "/q?a="},
      {"space", {{"q", "a b"}}, "/q?q=a%20b"},
      {"names are escaped too", {{"a b", "1"}}, "/q?a%20b=1"},
      {"token signs", {{"token", "a+b/c=d"}}, "/q?token=a%2Bb%2Fc%3Dd"},
      {"unreserved characters stay", {{"k", "Az09-._~"}}, "/q?k=Az09-._~"},
      {"two-byte character, two escapes", {{"n", "\xD6\xD0"}}, "/q?n=%D6%D0"},
      {"no parameters", {}, "/q"},
  };
  size_t seen = 0;
  for (const QueryCase& c : cases) {
    curl::CHttpClient client;
    for (const auto& [name, value] : c.params) client.AddParam(name, value);
    EXPECT_EQ(client.Get(server_.Url("/q")), "hello") << c.what;
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), seen + 1) << c.what;
    EXPECT_EQ(requests.back().target, c.target) << c.what;
    seen = requests.size();
  }
}

TEST_F(HttpClientTest, RequestIsAPlainHttp10Get) {
  curl::CHttpClient client;
  client.AddParam("a", "1");
  EXPECT_EQ(client.Get(server_.Url("/q")), "hello");
  // The parameters were consumed by that request.
  EXPECT_EQ(client.Get(server_.Url("/q")), "hello");
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
  EXPECT_EQ(requests[0].target, "/q?a=1");
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "");
  EXPECT_EQ(requests[0].Header("User-Agent"), "");
  EXPECT_EQ(requests[0].Header("Cookie"), "");
  EXPECT_EQ(requests[1].target, "/q");
}

TEST_F(HttpClientTest, WideUrlIsConvertedToNarrow) {
  curl::CHttpClient client;
  EXPECT_EQ(client.Get(AnsiToWide(server_.Url("/q"))), "hello");
}

TEST_F(HttpClientTest, OnlyStatus200YieldsTheBody) {
  struct Case {
    const char* path;
    const char* body;
    int32_t code;
  } cases[] = {
      {"/q", "hello", 200},  {"/empty", "", 200},
      {"/missing", "", 404}, {"/old", "final", 200},  // redirect followed
      {"/gone", "", 404},                             // redirect to a 404
  };
  for (const Case& c : cases) {
    curl::CHttpClient client;
    EXPECT_EQ(client.Get(server_.Url(c.path)), c.body) << c.path;
    EXPECT_EQ(client.GetResponseCode(), c.code) << c.path;
  }
}

TEST_F(HttpClientTest, RedirectIsFollowedWithoutAReferer) {
  curl::CHttpClient client;
  client.AddParam("x", "1");
  EXPECT_EQ(client.Get(server_.Url("/old")), "final");
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/new?token=SECRET-1");
  EXPECT_FALSE(requests[1].headers.count("Referer"))
      << requests[1].Header("Referer");
}

TEST_F(HttpClientTest, RedirectsAreCappedAndStayOnHttp) {
  {
    curl::CHttpClient client;
    EXPECT_EQ(client.Get(server_.Url("/loop")), "");
    EXPECT_EQ(client.GetLastResult(), CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(server_.Requests().size(), 11u);  // the first and 10 redirects
  }
  for (const char* path : {"/to-ftp", "/to-file"}) {
    curl::CHttpClient client;
    EXPECT_EQ(client.Get(server_.Url(path)), "") << path;
    EXPECT_EQ(client.GetLastResult(), CURLE_UNSUPPORTED_PROTOCOL) << path;
  }
}

TEST(UrlSchemeTest, SchemeAsARequestUsesIt) {
  const struct {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"https://host/a", "https"},
      {"http://host/a", "http"},
      {"HTTP://host/a", "http"},
      {"127.0.0.1:8080/api", "https"},  // no scheme: HTTPS, not libcurl's guess
      {"localhost:8080/api", "https"},
      {"ftp.example.com/x", "https"},
      {"http://user:pw@host/", "http"},
      {"ftp://host/", "ftp"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(curl::UrlScheme(c.url), c.scheme) << c.url;
}

// The user-info is what libcurl's URL parser finds, whatever it holds; a
// URL it cannot read shows as such (and a request to it fails).
TEST(LoggedUrlTest, UserInfoAsTheUrlParserFindsItIsMasked) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://svcuser:S3cretPw@host/api", "https://****@host/api"},
      {"https://bob:it's@host/api", "https://****@host/api"},
      {"https://bob:a\"b@host/api", "https://****@host/api"},
      {"https://bob:a<b@host/api", "https://****@host/api"},
      {"https://bob:a>b@host/api", "https://****@host/api"},
      {"https://bob:a%27b@host/api", "https://****@host/api"},
      {"https://bob:a%40b@host/api", "https://****@host/api"},
      {"https://bob@host/api", "https://****@host/api"},
      {"https://:pw@host/api", "https://****@host/api"},
      {"http://u:p@h:8080/x?a=b@c", "http://****@h:8080/x?a=b@c"},
      {"host:8080/api", "https://host:8080/api"},
      {"https://host/path@x?q=@", "https://host/path@x?q=@"},
      {"https://host/a%E4%B8%AD", "https://host/a%E4%B8%AD"},
      // Where libcurl reads no host, nothing is sent at all.
      {"https://bob:a@b@host/api", "(unparsable URL)"},
      {"https://bob:a?b@host/api", "(unparsable URL)"},
      {"https://bob:a#b@host/api", "(unparsable URL)"},
      {"https://host/a b", "(unparsable URL)"},
      {"", "(unparsable URL)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl::LoggedUrl(c.url), c.logged) << c.url;
  }
}

TEST(RequestUrlTest, NonAsciiIsPercentEncodedUtf8) {
  const struct {
    const wchar_t* url;
    const char* request;
  } cases[] = {
      {L"https://h:8/api/bspt", "https://h:8/api/bspt"},
      {L"https://h/\x4E2D\x6587", "https://h/%E4%B8%AD%E6%96%87"},
      {L"https://h/a\x0E01pi", "https://h/a%E0%B8%81pi"},  // outside GBK
      {L"https://h/\xE9?x=\xE9", "https://h/%C3%A9?x=%C3%A9"},
      // An unpaired surrogate (a UTF-16 test.ini may hold one) is U+FFFD,
      // not a '?' that would start a query string.
      {L"https://h/a\xD800pi", "https://h/a%EF%BF%BDpi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl::RequestUrl(c.url), c.request) << c.request;
  }
}

TEST_F(HttpClientTest, UrlCredentialsAppearInNoTraceEntry) {
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::CHttpClient client(Traced(&sink));
  const std::string url = server_.Url("/q");
  ASSERT_EQ(
      client.Get(url.substr(0, 7) + "svcuser:S3cret%21Pw@" + url.substr(7)),
      "hello");
  // libcurl sent them (as Basic authentication), so the trace had them.
  ASSERT_EQ(server_.Requests().size(), 1u);
  const std::string authorization =
      server_.Requests()[0].Header("Authorization");
  ASSERT_EQ(authorization.rfind("Basic ", 0), 0u) << authorization;

  std::vector<std::string> all = capture.Narrow();
  all.insert(all.end(), sink.entries.begin(), sink.entries.end());
  ASSERT_TRUE(AnyContains(all, "\nheader=> GET /q HTTP/1.0\r\n"));
  for (const std::string& secret :
       {std::string("S3cret"), std::string("svcuser"),
        authorization.substr(6)}) {
    EXPECT_FALSE(AnyContains(all, secret)) << secret;
  }
  EXPECT_TRUE(AnyContains(all, "Authorization: ****"));
}

// A redirect that names a user and password: the trace hides them from the
// Location header on, as it hides those of the request's own URL.
TEST_F(HttpClientTest, RedirectCredentialsAppearInNoTraceEntry) {
  LoopbackServer target;
  target.http().Get("/q", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, "moved here");
  });
  ASSERT_TRUE(target.Start());
  const std::string location = "http://alice:Redir'ect5ecret@127.0.0.1:" +
                               std::to_string(target.port()) + "/q";
  server_.http().Get("/to-credentials",
                     [&](const httplib::Request&, httplib::Response& res) {
                       res.set_redirect(location);
                     });
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::CHttpClient client(Traced(&sink));
  ASSERT_EQ(client.Get(server_.Url("/to-credentials")), "moved here");
  ASSERT_EQ(target.Requests().size(), 1u);

  std::vector<std::string> all = capture.Narrow();
  all.insert(all.end(), sink.entries.begin(), sink.entries.end());
  ASSERT_TRUE(AnyContains(all, "Location: http://*"));
  for (const char* secret : {"alice", "Redir%27ect5ecret", "Redir'ect5ecret"}) {
    EXPECT_FALSE(AnyContains(all, secret)) << secret;
  }
}

// A reply longer than max_reply ends the request, whether it announces its
// length (refused at once) or not (ended where it passes the limit).
TEST_F(HttpClientTest, ReplyPastTheLimitIsRefused) {
  const std::string body(3000, 'b');
  server_.http().Get("/long",
                     [&](const httplib::Request&, httplib::Response& res) {
                       Reply(res, body);
                     });
  server_.http().Get("/long-unannounced", [&](const httplib::Request&,
                                              httplib::Response& res) {
    res.set_content_provider("text/plain",
                             [&](size_t offset, httplib::DataSink& sink) {
                               if (offset < body.size()) {
                                 sink.write(body.data() + offset, 100);
                               } else {
                                 sink.done();
                               }
                               return true;
                             });
  });
  const struct {
    const char* path;
    int64_t limit;
    bool taken;
  } rows[] = {
      {"/long", 2999, false},
      {"/long", 3000, true},
      {"/long-unannounced", 2999, false},
      {"/long-unannounced", 3000, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.limit));
    curl::HttpOptions options;
    options.max_reply = row.limit;
    curl::CHttpClient client(options);
    EXPECT_EQ(client.Get(server_.Url(row.path)), row.taken ? body : "");
    EXPECT_EQ(client.ReplyTooLarge(), !row.taken);
    EXPECT_EQ(client.GetFailureText(),
              row.taken ? "" : "the reply is larger than 2999 bytes");
  }
}

// A reply sent in chunks comes decoded, as libcurl reads the transfer
// encoding; the body is otherwise exactly what was sent.
TEST_F(HttpClientTest, ChunkedReplyIsDecoded) {
  server_.http().Get(
      "/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/json", [](size_t offset, httplib::DataSink& sink) {
              if (offset == 0) {
                sink.write("{\"code\":", 8);
                sink.write("\"200\"}", 6);
              } else {
                sink.done();
              }
              return true;
            });
      });
  curl::CHttpClient client;
  EXPECT_EQ(client.Get(server_.Url("/chunked")), "{\"code\":\"200\"}");
  EXPECT_EQ(client.GetFailureText(), "");
}

// Inputs too long for a request that libcurl will send are refused before
// any request, with a cause that says so, not libcurl's "Out of memory"
// (a URL past its 1 MiB request buffer) or "No URL set" (past 8,000,000
// bytes, where it takes no URL).
TEST_F(HttpClientTest, InputsTooLongForARequestAreSaidToBe) {
  const struct {
    const char* name;
    size_t size;
  } rows[] = {{"sbbId", 1u << 20}, {"token", 8u << 20}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    curl::CHttpClient client;
    client.AddParam(row.name, std::string(row.size, '/'));
    EXPECT_EQ(client.Get(server_.Url("/q")), "");
    const std::string failure = client.GetFailureText();
    EXPECT_NE(failure.find("too long"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("Out of memory"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("No URL set"), std::string::npos) << failure;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// When the process has no descriptor left for the connection's socket,
// the cause says that, not libcurl's "Couldn't connect".
TEST_F(HttpClientTest, NoDescriptorLeftIsSaid) {
  curl::CHttpClient client;
  const std::string url = server_.Url("/q");
  client.Get(url);  // the same calls once with descriptors to spare
  bool exhausted = false;
  {
    const NoDescriptorLeft none;
    exhausted = none.exhausted();
    EXPECT_EQ(client.Get(url), "");
  }
  ASSERT_TRUE(exhausted);
  const std::string failure = client.GetFailureText();
  EXPECT_NE(failure.find("EMFILE"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("Couldn't connect"), std::string::npos) << failure;
}

// A service may echo a hidden text in any form a URL carries it in: as it
// is, percent-escaped in upper- or lower-case hex, only partly escaped, or
// with '+' for a space. None of them shows.
TEST(HiddenTest, EveryFormOfAHiddenTextIsMasked) {
  curl::CHttpClient client;
  client.HideInTrace("tok+en/with=signs two");
  const char* const forms[] = {
      "tok+en/with=signs two",
      "tok%2Ben%2Fwith%3Dsigns%20two",
      "tok%2ben%2fwith%3dsigns%20two",
      "tok%2Ben/with%3dsigns two",
      "tok%2Ben%2Fwith%3Dsigns+two",
      "tok%2ben%2fwith%3dsigns+two",
      "%74%6F%6B%2B%65n%2Fwith%3Dsigns+two",
  };
  for (const char* form : forms) {
    const std::string text = std::string("echo [") + form + "] done";
    EXPECT_EQ(client.Hidden(text),
              "echo [" + std::string(std::strlen(form), '*') + "] done")
        << form;
  }
  // Not the hidden text: another text, a space escaped as '+' where the
  // text has a '+' of its own.
  for (const char* other : {"tok+en/with=signs", "tok en/with=signs two",
                            "tok%2Ben%2Fwith%3Dsign"}) {
    EXPECT_EQ(client.Hidden(other), other);
  }
}

TEST_F(HttpClientTest, ServerThatNeverAnswersEndsAtTheTimeout) {
  curl::HttpOptions options;
  options.timeout = std::chrono::seconds(1);
  curl::CHttpClient client(options);
  EXPECT_EQ(client.Get(server_.Url("/hang")), "");
  // No status came: the libcurl result stands in for it.
  EXPECT_EQ(client.GetResponseCode(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(HttpClientTest, RefusedConnectionYieldsTheLibcurlResult) {
  const int port = UnusedLoopbackPort();
  ASSERT_GT(port, 0);
  curl::CHttpClient client;
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(port) + "/q"), "");
  EXPECT_EQ(client.GetResponseCode(), CURLE_COULDNT_CONNECT);
}

TEST_F(HttpClientTest, ReplyCutShortIsNoReply) {
  curl::CHttpClient client;
  EXPECT_EQ(client.Get(server_.Url("/cut")), "");
  EXPECT_EQ(client.GetResponseCode(), 200);
  EXPECT_EQ(client.GetLastResult(), CURLE_PARTIAL_FILE);
}

TEST_F(HttpClientTest, TheSinkIsReleasedWhenTheClientGoes) {
  RecordingSink sink;
  {
    curl::CHttpClient client(Traced(&sink));
    EXPECT_EQ(client.Get(server_.Url("/q")), "hello");
    EXPECT_EQ(sink.releases, 0);
  }
  EXPECT_EQ(sink.releases, 1);
}

TEST_F(HttpClientTest, TraceEntriesOfAPlainRequestGoToSinkAndDebugger) {
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::CHttpClient client(Traced(&sink));
  ASSERT_EQ(client.Get(server_.Url("/q")), "hello");

  ASSERT_FALSE(sink.entries.empty());
  EXPECT_EQ(sink.entries, capture.Narrow());
  for (const std::string& e : sink.entries) {
    EXPECT_EQ(e.front(), '\n');
    EXPECT_EQ(e.substr(e.size() - 2), "\r\n");
  }
  EXPECT_TRUE(AnyContains(sink.entries, "\nheader=> GET /q HTTP/1.0\r\n"));
  EXPECT_TRUE(AnyContains(sink.entries, "\nheader<= HTTP/1.1 200 OK"));
  EXPECT_TRUE(AnyContains(sink.entries, "\ndata<= hello\r\n"));
  EXPECT_TRUE(AnyContains(sink.entries, "\ntext: "));
  EXPECT_FALSE(AnyContains(sink.entries, "code 200 data"));
}

// Only the URL's scheme makes a request HTTPS, not "https" in its query.
TEST_F(HttpClientTest, HttpsInTheQueryIsStillAPlainRequest) {
  RecordingSink sink;
  curl::CHttpClient client(Traced(&sink));
  client.AddParam("next", "https://elsewhere/");
  ASSERT_EQ(client.Get(server_.Url("/q")), "hello");
  EXPECT_TRUE(AnyContains(sink.entries, "\ndata<= hello\r\n"));
  EXPECT_FALSE(AnyContains(sink.entries, "code 200 data"));
}

TEST_F(HttpClientTest, NoTraceUnlessAskedFor) {
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::HttpOptions options;
  options.sink = &sink;
  curl::CHttpClient client(options);
  ASSERT_EQ(client.Get(server_.Url("/q")), "hello");
  EXPECT_TRUE(sink.entries.empty());
  EXPECT_TRUE(capture.Narrow().empty());
}

TEST_F(HttpClientTest, TraceNeverShowsAQueryString) {
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::CHttpClient client(Traced(&sink));
  client.AddParam("token", "SECRET-0");
  ASSERT_EQ(client.Get(server_.Url("/old")), "final");

  std::vector<std::string> all = capture.Narrow();
  all.insert(all.end(), sink.entries.begin(), sink.entries.end());
  for (const char* secret : {"SECRET-0", "SECRET-1"}) {
    EXPECT_FALSE(AnyContains(all, secret)) << secret;
  }
  // Request line, Location and libcurl's redirect text are masked.
  EXPECT_TRUE(AnyContains(all, "GET /old?************** HTTP/1.0"));
  EXPECT_TRUE(AnyContains(all, "Location: /new?**************\r\n"));
  EXPECT_TRUE(AnyContains(all, "GET /new?************** HTTP/1.0"));
}

// HTTPS against servers whose certificates come from a CA made here.
class HttpClientTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("ca.pem", ca_.cert_pem()); }

  // Options that trust the test CA, tracing into `sink` when it is given.
  curl::HttpOptions Trusting(curl::CDebug* sink = nullptr) {
    curl::HttpOptions options =
        sink != nullptr ? Traced(sink) : curl::HttpOptions();
    options.ca_info = AnsiToWide(dir_.Sub("ca.pem"));
    return options;
  }

  // Starts an HTTPS server with `identity` and GETs /q from it.
  std::string Fetch(const tls_certs::KeyAndCert& identity,
                    const std::string& host, int32_t* result) {
    LoopbackServer server(identity);
    server.http().Get("/q",
                      [](const httplib::Request&, httplib::Response& res) {
                        Reply(res, "secure");
                      });
    EXPECT_TRUE(server.Start());
    curl::CHttpClient client(Trusting());
    std::string body = client.Get("https://" + host + ":" +
                                  std::to_string(server.port()) + "/q");
    *result = client.GetLastResult();
    return body;
  }

  TempDir dir_;
  tls_certs::TestCa ca_;
};

TEST_F(HttpClientTlsTest, CertificateFromTheGivenCaIsAccepted) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    int32_t result = -1;
    EXPECT_EQ(Fetch(ca_.Issue(), host, &result), "secure") << host;
    EXPECT_EQ(result, CURLE_OK) << host;
  }
}

TEST_F(HttpClientTlsTest, BadCertificatesAreRefused) {
  tls_certs::TestCa other("Some Other CA");
  struct Case {
    const char* what;
    tls_certs::KeyAndCert identity;
  } cases[] = {
      {"another CA", other.Issue()},
      {"another name", ca_.Issue(tls_certs::ServerCertOptions::WrongName())},
      {"expired", ca_.Issue(tls_certs::ServerCertOptions::Expired())},
  };
  for (const Case& c : cases) {
    int32_t result = CURLE_OK;
    EXPECT_EQ(Fetch(c.identity, "127.0.0.1", &result), "") << c.what;
    EXPECT_NE(result, CURLE_OK) << c.what;
  }
}

TEST_F(HttpClientTlsTest, WithoutTheCaFileTheBuiltInStoreRefusesTheTestCa) {
  LoopbackServer server(ca_.Issue());
  server.http().Get("/q", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, "secure");
  });
  ASSERT_TRUE(server.Start());
  curl::CHttpClient client;
  EXPECT_EQ(client.Get(server.Url("/q")), "");
  EXPECT_EQ(client.GetLastResult(), CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(HttpClientTlsTest, RedirectsOfAnHttpsRequestStayOnHttps) {
  // A plain-HTTP listener, the HTTPS server, and redirects between them.
  LoopbackServer plain;
  LoopbackServer secure(ca_.Issue());
  for (LoopbackServer* server : {&plain, &secure}) {
    server->http().Get("/final",
                       [](const httplib::Request&, httplib::Response& res) {
                         Reply(res, "final");
                       });
  }
  secure.http().Get("/to-plain",
                    [&plain](const httplib::Request&, httplib::Response& res) {
                      res.set_redirect(plain.Url("/final?token=SECRET-3"));
                    });
  secure.http().Get("/to-secure",
                    [](const httplib::Request&, httplib::Response& res) {
                      res.set_redirect("/final?token=SECRET-3");
                    });
  plain.http().Get("/to-secure",
                   [&secure](const httplib::Request&, httplib::Response& res) {
                     res.set_redirect(secure.Url("/final?token=SECRET-3"));
                   });
  ASSERT_TRUE(plain.Start());
  ASSERT_TRUE(secure.Start());

  const struct {
    const char* what;
    LoopbackServer* first;
    const char* path;
    const char* body;
    int32_t result;
    size_t plain_requests;
    size_t secure_requests;
  } cases[] = {
      {"https to http is refused", &secure, "/to-plain", "",
       CURLE_UNSUPPORTED_PROTOCOL, 0, 1},
      {"https to https is followed", &secure, "/to-secure", "final", CURLE_OK,
       0, 2},
      {"http to https is followed", &plain, "/to-secure", "final", CURLE_OK, 1,
       1},
  };
  size_t plain_seen = 0, secure_seen = 0;
  for (const auto& c : cases) {
    curl::CHttpClient client(Trusting());
    client.AddParam("token", "SECRET-3");
    EXPECT_EQ(client.Get(c.first->Url(c.path)), c.body) << c.what;
    EXPECT_EQ(client.GetLastResult(), c.result) << c.what;
    EXPECT_EQ(plain.Requests().size() - plain_seen, c.plain_requests) << c.what;
    EXPECT_EQ(secure.Requests().size() - secure_seen, c.secure_requests)
        << c.what;
    plain_seen = plain.Requests().size();
    secure_seen = secure.Requests().size();
  }
  for (LoopbackServer* server : {&plain, &secure}) {
    for (const RecordedRequest& request : server->Requests()) {
      EXPECT_FALSE(request.headers.count("Referer"))
          << request.Header("Referer");
    }
  }
}

TEST_F(HttpClientTlsTest, UrlWithoutASchemeIsRequestedOverHttps) {
  LoopbackServer plain;
  LoopbackServer secure(ca_.Issue());
  for (LoopbackServer* server : {&plain, &secure}) {
    server->http().Get("/q",
                       [](const httplib::Request&, httplib::Response& res) {
                         Reply(res, "answered");
                       });
  }
  ASSERT_TRUE(plain.Start());
  ASSERT_TRUE(secure.Start());
  {
    curl::CHttpClient client(Trusting());
    client.AddParam("token", "SECRET-4");
    EXPECT_EQ(client.Get("127.0.0.1:" + std::to_string(secure.port()) + "/q"),
              "answered");
    EXPECT_EQ(secure.Requests().size(), 1u);
  }
  {
    // A plain listener gets a TLS handshake it cannot read, never the token.
    curl::CHttpClient client;
    client.AddParam("token", "SECRET-4");
    EXPECT_EQ(client.Get("127.0.0.1:" + std::to_string(plain.port()) + "/q"),
              "");
    EXPECT_NE(client.GetLastResult(), CURLE_OK);
    EXPECT_TRUE(plain.Requests().empty());
  }
}

TEST_F(HttpClientTlsTest, HttpsTraceGoesToTheDebuggerOnlyAndHidesTheQuery) {
  LoopbackServer server(ca_.Issue());
  server.http().Get("/q", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, "secure");
  });
  ASSERT_TRUE(server.Start());
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::CHttpClient client(Trusting(&sink));
  client.AddParam("token", "SECRET-2");
  ASSERT_EQ(client.Get(server.Url("/q")), "secure");
  EXPECT_EQ(sink.entries, std::vector<std::string>{"code 200 data secure"});
  const std::vector<std::string> narrow = capture.Narrow();
  EXPECT_TRUE(AnyContains(narrow, "\nSSL data=> "));
  EXPECT_TRUE(AnyContains(narrow, "\nheader=> GET /q?************** HTTP/1.0"));
  EXPECT_FALSE(AnyContains(narrow, "SECRET-2"));
}

TEST_F(HttpClientTlsTest, NoHttpsTraceWorkWhenNobodyReads) {
  LoopbackServer server(ca_.Issue());
  server.http().Get("/q", [](const httplib::Request&, httplib::Response& res) {
    Reply(res, "secure");
  });
  ASSERT_TRUE(server.Start());
  DebugOutputCapture capture(/*wanted=*/false);
  platform::ScopedPlatform use(&capture);
  RecordingSink sink;
  curl::CHttpClient client(Trusting(&sink));
  ASSERT_EQ(client.Get(server.Url("/q")), "secure");
  EXPECT_TRUE(capture.Narrow().empty());
  EXPECT_EQ(sink.entries, std::vector<std::string>{"code 200 data secure"});
}

TEST_F(HttpClientTlsTest, HiddenTextsAreMaskedInEveryEntry) {
  // Each server echoes what it got, query included, in its body.
  LoopbackServer plain;
  LoopbackServer secure(ca_.Issue());
  for (LoopbackServer* server : {&plain, &secure}) {
    server->http().Get("/echo",
                       [](const httplib::Request& req, httplib::Response& res) {
                         Reply(res, "you sent " + req.target + " and " +
                                        req.get_param_value("token"));
                       });
    ASSERT_TRUE(server->Start());
  }
  for (LoopbackServer* server : {&plain, &secure}) {
    // A capture of each request's own entries: the plain one's must not
    // stand in for the secure one's.
    DebugOutputCapture capture;
    platform::ScopedPlatform use(&capture);
    const std::string url = server->Url("/echo");
    RecordingSink sink;
    curl::CHttpClient client(Trusting(&sink));
    client.HideInTrace("tok+en/x");
    client.AddParam("token", "tok+en/x");
    const std::string body = client.Get(url);
    ASSERT_NE(body.find("tok+en/x"),
              std::string::npos);  // the body is untouched
    std::vector<std::string> all = capture.Narrow();
    all.insert(all.end(), sink.entries.begin(), sink.entries.end());
    EXPECT_FALSE(AnyContains(all, "tok+en/x")) << url;
    EXPECT_FALSE(AnyContains(all, "tok%2Ben%2Fx")) << url;
    EXPECT_TRUE(AnyContains(all, " and ********")) << url;
  }
}

}  // namespace
