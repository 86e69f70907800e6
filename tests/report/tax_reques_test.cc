#include "report/tax_reques.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "support/debug_output.h"
#include "support/sandbox.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tls_certs/tls_certs.h"

namespace {

// Whether a query's `message` begins with `start`; what it holds if not.
::testing::AssertionResult BeginsWith(const std::wstring& message,
                                      const std::wstring& start) {
  // With position 0, rfind can match at index 0 alone, so a `start` that turns up later in the
  // message does not count.
  if (message.rfind(start, 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << WideToUtf8(message);
}

// The run log's warning that the service is reached without TLS.
bool IsPlainHttpWarning(const std::wstring& text) {
  return text.find(L"http://") != std::wstring::npos &&
         text.find(L"TLS") != std::wstring::npos;
}

// A web service on loopback answering the query path with a reply the
// test sets.
class TaxRequesTest : public ::testing::Test {
 protected:
  // Chooses the branch Answer takes. body_ and status_ matter in kReply; the other three modes
  // build their replies without them.
  enum class Mode { kReply, kRedirect, kCut, kEchoTable };

  // Both routes are registered before the server starts, and the query is pointed at it after
  // that. The ASSERT ends SetUp if the start fails, so no query is set up for a server that does
  // not run.
  void SetUp() override {
    server_.http().Get("/api/bspt/sbbGs/query",
                       [this](const httplib::Request& req,
                              httplib::Response& res) { Answer(req, res); });
    // Echoes the token it gets, as a careless service might.
    server_.http().Get("/api/bspt/sbbGs/moved", [](const httplib::Request& req,
                                                   httplib::Response& res) {
      // The parameter arrives percent-decoded, so the message carries the token in its plain form.
      // The HTTP status stays 200: it is the code "401" in the body that makes the query fail.
      res.set_content(R"({"code":"401","message":"bad token )" +
                          req.get_param_value("token") + "\"}",
                      "application/json");
    });
    ASSERT_TRUE(server_.Start());
    UseService(AnsiToWide(server_.Url("/api/bspt")));
  }

  // Queries of the sample return go to `host_url` from now on.
  void UseService(const std::wstring& host_url) {
    // Replaces the whole object, which is why token and sbbId are set again below. A test that
    // wants a known `message` or `data` has to set it after this call.
    query_ = TaxReques(ServiceSettings(host_url));
    query_.token = kSandboxToken;
    query_.sbbId = "SAMPLE-2026-11";
  }

  // Runs on a thread of the server, not the test's. The lock is held for the whole choice of
  // reply, so mode, body and status belong together even when queries overlap.
  void Answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (mode_) {
      case Mode::kReply:
        res.status = status_;
        res.set_content(body_, "application/json");
        break;
      case Mode::kRedirect:  // the token travels on in the Location
        // Cuts the query string out of the raw target: "/api/bspt/sbbGs/query?bh=zzs1&token=..."
        // gives "bh=zzs1&token=...". Parsed parameters would have lost the escaping, and the
        // Location is meant to show the token as it was sent.
        res.set_redirect("/api/bspt/sbbGs/moved?" +
                         req.target.substr(req.target.find('?') + 1));
        break;
      case Mode::kEchoTable: {  // each table's own reply; "fail" fails
        const std::string bh = req.get_param_value("bh");
        // The reply names the table it was asked for, so a test can tell whose reply it reads:
        // "zzs1" gives data {"bh":"zzs1"}, while "fail" gives code "500" with the message "no
        // fail".
        res.set_content(bh == "fail"
                            ? R"({"code":"500","message":"no )" + bh + "\"}"
                            : R"({"code":"200","data":{"bh":")" + bh + "\"}}",
                        "application/json");
        break;
      }
      case Mode::kCut:  // status 200, then the connection drops mid-body
        // Announces 500 bytes but delivers far fewer. The part sent is a complete JSON object with
        // code "200", padded with blanks, so the missing bytes are the one reason for the query to
        // fail.
        res.set_content_provider(
            500, "application/json",
            [](size_t offset, size_t, httplib::DataSink& sink) {
              // The provider is called again with the offset reached so far; returning false then
              // makes the server give up the transfer instead of finishing it.
              if (offset > 0) return false;
              const std::string part = R"({"code":"200","data":1}          )";
              sink.write(part.data(), part.size());
              return true;
            });
        break;
    }
  }

  void SetMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
  }

  // Sets body and status under one lock, so a request cannot see the body of one case with the
  // status of another. Leaving the status out puts it back to 200, even after a call that set 500.
  // The mode is left as it is, so the reply takes effect in kReply, the mode a test starts in.
  void SetReply(const std::string& body, int status = 200) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = body;
    status_ = status;
  }

  // Uses the parser that the replies go through, so expected values get the same JSON types as
  // received ones. The check is an EXPECT because an ASSERT cannot stand in a function that
  // returns a value.
  static Json::Value Parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(ParseReplyJson(text, &v)) << text;
    return v;
  }

  LoopbackServer server_;
  // Built from default settings just so that the member exists; SetUp replaces it through
  // UseService before a test body runs.
  TaxReques query_{Settings()};
  // Guards mode_, body_ and status_, which the test's thread writes and the server's threads read.
  std::mutex mutex_;
  Mode mode_ = Mode::kReply;
  std::string body_;
  int status_ = 200;
};

// Compares raw request targets, since parsed parameters would hide both their order and their
// escaping. The second query on the same object may differ in `bh` alone: nothing of the first may
// be appended or escaped again.
TEST_F(TaxRequesTest, SendsTheTableCodeReturnAndTokenEscapedInNameOrder) {
  SetReply(R"({"code":"200","data":{}})");
  ASSERT_TRUE(query_.Query("zzs102000"));
  ASSERT_TRUE(query_.Query("zzs102010"));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(
      requests[0].target,
      std::string(
          "/api/bspt/sbbGs/query?bh=zzs102000&sbbId=SAMPLE-2026-11&token=") +
          kEscapedSandboxToken);
  EXPECT_EQ(
      requests[1].target,
      std::string(
          "/api/bspt/sbbGs/query?bh=zzs102010&sbbId=SAMPLE-2026-11&token=") +
          kEscapedSandboxToken);
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
}

// One reply and what the query must leave behind. `body` is a std::string because two rows carry a
// NUL inside, where a plain C string would end. `data` counts for rows that succeed; for the
// others the loop expects an emptied object instead.
struct ReplyCase {
  const char* what;
  std::string body;
  int status;
  bool result;
  std::wstring message;  // after the query; "previous" when untouched
  const char* data;      // JSON of `data` after the query
};

TEST_F(TaxRequesTest, FailureTable) {
  const ReplyCase cases[] = {
      {"table delivered", R"({"code":"200","data":{"a":[1,2]},"message":"ok"})",
       200, true, L"previous", R"({"a":[1,2]})"},
      {"no data member", R"({"code":"200"})", 200, true, L"previous", "null"},
      {"code as a number", R"({"code":200,"data":{"a":1},"message":"number"})",
       200, false, L"number", "null"},
      {"service failure", R"({"code":"500","message":"internal"})", 200, false,
       L"internal", "null"},
      {"failure without message", R"({"code":"500"})", 200, false,
       L"the reply's code is \"500\", with no message", "null"},
      {"failure with an empty message", R"({"code":"500","message":""})", 200,
       false, L"the reply's code is \"500\", with no message", "null"},
      {"a number code without message", R"({"code":401})", 200, false,
       L"the reply's code is 401, with no message", "null"},
      {"numeric message", R"({"code":"500","message":42})", 200, false, L"42",
       "null"},
      {"boolean message", R"({"code":"500","message":true})", 200, false,
       L"true", "null"},
      {"object message", R"({"code":"500","message":{"k":"v"}})", 200, false,
       L"{\"k\":\"v\"}", "null"},
      {"array message", R"({"code":"500","message":[1]})", 200, false, L"[1]",
       "null"},
      {"JSON null", "null", 200, false, L"the reply is not a JSON object",
       "null"},
      {"top-level array", R"([{"code":"200"}])", 200, false,
       L"the reply is not a JSON object", "null"},
      {"top-level string", R"("200")", 200, false,
       L"the reply is not a JSON object", "null"},
      {"top-level number", "200", 200, false, L"the reply is not a JSON object",
       "null"},
      {"top-level boolean", "true", 200, false,
       L"the reply is not a JSON object", "null"},
      {"not JSON", "<html>error</html>", 200, false, L"<html>error</html>",
       "null"},
      // Another status drops the reply unread: the status is the cause.
      {"not JSON, status 500", "<html>error</html>", 500, false,
       L"HTTP status 500", "null"},
      {"JSON, status 404", R"({"code":"200","data":1})", 404, false,
       L"HTTP status 404", "null"},
      {"empty body", "", 200, false, L"the reply is empty", "null"},
      {"text after a NUL is not read",
       std::string(R"({"code":"200","data":7})") + '\0' + "junk{", 200, true,
       L"previous", "7"},
      {"not JSON up to the NUL",
       std::string("oops") + '\0' + R"({"code":"200"})", 200, false, L"oops",
       "null"},
      {"comments and trailing text",
       "/* c */ {\"code\":\"200\",\"data\":2} // x\n trailing", 200, true,
       L"previous", "2"},
      {"duplicate key keeps the last",
       R"({"code":"500","code":"200","data":3})", 200, true, L"previous", "3"},
      {"trailing comma", R"({"code":"200",})", 200, false,
       L"{\"code\":\"200\",}", "null"},
      // A service that writes one before its JSON: skipped.
      {"byte-order mark", "\xEF\xBB\xBF{\"code\":\"200\",\"data\":5}", 200,
       true, L"previous", "5"},
      // The message reaches the run log: a token echoed by the service is
      // hidden.
      {"message echoing the token",
       std::string(R"({"code":"401","message":"bad token )") + kSandboxToken +
           " (" + kEscapedSandboxToken + ")\"}",
       200, false,
       L"bad token " + std::wstring(std::strlen(kSandboxToken), L'*') + L" (" +
           std::wstring(std::strlen(kEscapedSandboxToken), L'*') + L")",
       "null"},
      {"not JSON, echoing the token", std::string("denied ") + kSandboxToken,
       200, false, L"denied " + std::wstring(std::strlen(kSandboxToken), L'*'),
       "null"},
      // ... re-escaped in lower-case hex, '+', '/' and '=' each.
      {"message echoing the token in lower-case escapes",
       R"({"code":"401","message":"bad token tok%2ben%2fwith%3dsigns"})", 200,
       false, L"bad token " + std::wstring(23, L'*'), "null"},
  };
  for (const ReplyCase& c : cases) {
    SetReply(c.body, c.status);
    query_.message = L"previous";
    query_.data = Json::Value(Json::objectValue);
    EXPECT_EQ(query_.Query("zzs102000"), c.result) << c.what;
    EXPECT_EQ(query_.message, c.message) << c.what;
    Json::Value expected = Parse(c.data);
    if (!c.result)
      expected = Json::Value(Json::objectValue);  // emptied, type kept
    EXPECT_EQ(query_.data, expected)
        << c.what << ": " << query_.data.toStyledString();
  }
}

// The JSON of a reply is counted before it is parsed: one past the budget
// fails the table with the count and the limit, whatever it holds; one
// within it is read. The budget is lowered here, so that a reply past it
// is small.
TEST_F(TaxRequesTest, ReplyOfMoreValuesThanTheBudgetFailsUnparsed) {
  query_.max_values = 1000;
  // The root, its code, the array and the zeros.
  const auto zeros = [](int n) {
    std::string text = R"({"code":"200","data":[)";
    for (int i = 0; i < n; ++i) text += i == 0 ? "0" : ",0";
    return text + "]}";
  };
  SetReply(zeros(997));
  ASSERT_TRUE(query_.Query("zzs102000")) << WideToUtf8(query_.message);
  EXPECT_EQ(query_.data.size(), 997u);

  const struct {
    const char* what;
    std::string body;
    const char* count;
  } rows[] = {
      {"zeros", zeros(998), "1001"},
      {"a refusal of many values",
       R"({"code":"500","data":[)" + std::string(2000, '[') +
           std::string(2000, ']') + "]}",
       "2003"},
      {"keys and strings, comments not counted",
       "{\"code\":\"200\",\"data\":{" +
           [] {
             std::string members;
             for (int i = 0; i < 600; ++i) {
               members += (i == 0 ? "" : ",") + std::string("/* , 1 */\"k") +
                          std::to_string(i) + "\":[\"v,[1]\"]";
             }
             return members;
           }() +
           "}}",
       "1203"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SetReply(row.body);
    EXPECT_FALSE(query_.Query("zzs102000"));
    EXPECT_EQ(query_.message,
              L"the reply holds " + Utf8ToWide(row.count) +
                  L" JSON values, more than the 1000 a reply may hold");
  }
}

// A reply that is not JSON is the cause, cut where the run log's line is
// cut: the reason handed on is no longer than that, and a token the cut
// meets is hidden whole before it is cut.
TEST_F(TaxRequesTest, LongTextOfAReplyIsCutAsTheLogLineIs) {
  const std::string head(kMaxCauseBytes - 5, 'x');
  SetReply(head + kSandboxToken + std::string(1 << 20, 'y'));
  EXPECT_FALSE(query_.Query("zzs102000"));
  EXPECT_EQ(query_.message, Utf8ToWide(head) + L"*****");
  SetReply(R"({"code":"500","message":")" + std::string(1 << 20, 'm') + "\"}");
  EXPECT_FALSE(query_.Query("zzs102000"));
  EXPECT_EQ(query_.message, std::wstring(kMaxCauseBytes, L'm'));
}

// Queries started together are read by Query as if sent then, in any
// order; a table not started is sent by its Query.
TEST_F(TaxRequesTest, StartedQueriesAreReadByTheirQuery) {
  // Set before StartAll, whose requests may reach the server at once.
  SetMode(Mode::kEchoTable);
  query_.StartAll({"zzs1", "fail", "zzs2"});
  // Reads in another order than the one started, with the unstarted zzs3 in between. The message
  // is empty until "fail" is read and then stays "no fail", because a later success does not clear
  // it.
  const struct {
    const char* bh;
    bool ok;
    const char* message;
  } steps[] = {{"zzs2", true, ""},
               {"fail", false, "no fail"},
               {"zzs3", true, "no fail"},
               {"zzs1", true, "no fail"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bh);
    ASSERT_EQ(query_.Query(step.bh), step.ok);
    EXPECT_EQ(query_.message, Utf8ToWide(step.message));
    if (step.ok) {
      // Shows that the reply belongs to the table asked for and not to another one started with
      // it.
      EXPECT_EQ(query_.data["bh"].asString(), step.bh);
    }
  }
  std::vector<std::string> sent;
  // Takes the four characters after "bh=", which fits because the codes used here are all four
  // long: "bh=zzs1&sbbId=..." gives "zzs1".
  for (const RecordedRequest& r : server_.Requests()) {
    sent.push_back(r.target.substr(r.target.find("bh=") + 3, 4));
  }
  // Requests started together may arrive in any order, so they are compared sorted. Four entries
  // also mean that reading a started query did not send it a second time.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"fail", "zzs1", "zzs2", "zzs3"}));
}

// After a failed query an array or object is empty but keeps its type, and any other value becomes
// null. Status 500 makes the queries fail whatever the body says.
TEST_F(TaxRequesTest, DataIsEmptiedWhateverItHeld) {
  SetReply("{}", 500);
  const char* previous[] = {"5",    R"("text")", "true",      "1.5",
                            "null", "[1,2]",     R"({"a":1})"};
  for (const char* p : previous) {
    query_.data = Parse(p);
    // Has to be read before the query, which changes `data`.
    const Json::ValueType type = query_.data.type();
    EXPECT_FALSE(query_.Query("zzs102000")) << p;
    if (type == Json::arrayValue || type == Json::objectValue) {
      EXPECT_EQ(query_.data.type(), type) << p;
      EXPECT_EQ(query_.data.size(), 0u) << p;
    } else {
      EXPECT_TRUE(query_.data.isNull()) << p;
    }
  }
}

TEST_F(TaxRequesTest, ChineseTextArrivesAsUtf8) {
  // 嘰 is GBK 87 5C: its second byte is a backslash.
  const std::string text =
      "\xE5\x98\xB0 \xE6\x88\x90\xE5\x8A\x9F "
      "\xE5\xA2\x9E\xE5\x80\xBC\xE7\xA8\x8E";
  SetReply(R"({"code":"200","data":{"name":")" + text +
           R"(","esc":"\u5630"}})");
  ASSERT_TRUE(query_.Query("zzs101020"));
  EXPECT_EQ(query_.data["name"].asString(), text);
  EXPECT_EQ(query_.data["esc"].asString(), "\xE5\x98\xB0");

  // The same text now takes the failure path, where it is converted to wide characters for
  // `message`, while `data` above stays UTF-8.
  SetReply(R"({"code":"500","message":")" + text + R"("})");
  ASSERT_FALSE(query_.Query("zzs101020"));
  EXPECT_EQ(query_.message, L"\x5630 \x6210\x529F \x589E\x503C\x7A0E");
}

TEST_F(TaxRequesTest, InvalidUtf8InAMessageBecomesReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
  // The byte FF cannot occur in UTF-8; one U+FFFD replaces it and its neighbours stay.
  SetReply(
      "{\"code\":\"500\",\"message\":\"a\xFF"
      "b\"}");
  ASSERT_FALSE(query_.Query("zzs102000"));
  EXPECT_EQ(query_.message,
            L"a\xFFFD"
            L"b");
}

TEST_F(TaxRequesTest, NestingIsLimited) {
  const std::string deep(100000, '[');
  SetReply(deep);
  EXPECT_FALSE(query_.Query("zzs102000"));
  EXPECT_EQ(query_.message, std::wstring(kMaxCauseBytes, L'['));

  const std::string sixty = std::string(60, '[') + std::string(60, ']');
  SetReply(R"({"code":"200","data":)" + sixty + "}");
  ASSERT_TRUE(query_.Query("zzs102000"));
  Json::Value v = query_.data;
  int depth = 0;
  while (v.isArray() && v.size() == 1) {
    v = Json::Value(v[0]);
    ++depth;
  }
  EXPECT_EQ(depth, 59);  // the innermost array is empty
}

TEST_F(TaxRequesTest, NoConnectionNamesItsCause) {
  UseService(L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) +
             L"/api/bspt");
  query_.message = L"previous";
  EXPECT_FALSE(query_.Query("zzs102000"));
  // Compared up to the port number, which may differ from run to run.
  EXPECT_TRUE(BeginsWith(query_.message,
                         L"libcurl error 7 (Couldn't connect to server): "
                         L"Failed to connect to 127.0.0.1 port "));
}

TEST_F(TaxRequesTest, NeitherTraceNorLogShowsTheToken) {
  DebugOutputCapture capture;
  // Declared after the capture it points to, so it is destroyed first.
  platform::ScopedPlatform use(&capture);
  SetMode(Mode::kRedirect);

  EXPECT_FALSE(query_.Query("zzs102000"));
  // The service echoed the token; the message (which the run log shows)
  // hides it.
  EXPECT_EQ(query_.message,
            L"bad token " + std::wstring(std::strlen(kSandboxToken), L'*'));
  // Two requests mean the redirect was followed, so the token also stood in a Location header and
  // in a second request line that a trace could show.
  ASSERT_EQ(server_.Requests().size(), 2u);

  // The queries trace their transfers for the debugger output.
  const std::vector<std::string> entries = capture.Narrow();
  // Without entries the loop below would pass having checked nothing.
  ASSERT_FALSE(entries.empty());
  for (const std::string& e : entries) {
    EXPECT_EQ(e.find(kSandboxToken), std::string::npos) << e;
    EXPECT_EQ(e.find(kEscapedSandboxToken), std::string::npos) << e;
  }
  // The run log's texts (also sent to the debugger output).
  const std::vector<std::wstring> wide = capture.Wide();
  // One plain-HTTP query logs a fixed label, the warning and the URL. The URL comes without its
  // query string, which is where the token stands.
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[0], L"taxTableJson\r\n");
  EXPECT_TRUE(IsPlainHttpWarning(wide[1])) << WideToUtf8(wide[1]);
  EXPECT_EQ(wide[2],
            AnsiToWide(server_.Url("/api/bspt/sbbGs/query")) + L"\r\n");
}

TEST_F(TaxRequesTest, PlainHttpIsNamedOnceAndUserInfoIsNeverLogged) {
  const std::string url =
      server_.Url("/api/bspt");  // http://127.0.0.1:PORT/...
  UseService(
      AnsiToWide(url.substr(0, 7) + "svcuser:S3cretPw@" + url.substr(7)));
  SetReply(R"({"code":"200","data":{}})");
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  EXPECT_TRUE(query_.Query("zzs102000"));
  EXPECT_TRUE(query_.Query("zzs102010"));
  // libcurl sent the credentials, so they were there to leak.
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_NE(server_.Requests()[0].Header("Authorization"), "");

  const std::wstring logged_url =
      L"http://****@" + AnsiToWide(url.substr(7)) + L"/sbbGs/query\r\n";
  const std::vector<std::wstring> wide = capture.Wide();
  // Three entries for the first query and two for the second, as the warning is not repeated.
  ASSERT_EQ(wide.size(), 5u);
  EXPECT_EQ(wide[0], L"taxTableJson\r\n");
  EXPECT_TRUE(IsPlainHttpWarning(wide[1])) << WideToUtf8(wide[1]);
  EXPECT_EQ(wide[2], logged_url);
  EXPECT_EQ(wide[3], L"taxTableJson\r\n");
  EXPECT_EQ(wide[4], logged_url);
  for (const std::string& text : capture.Narrow()) {
    EXPECT_EQ(text.find("S3cretPw"), std::string::npos) << text;
    EXPECT_EQ(text.find("svcuser"), std::string::npos) << text;
  }
}

TEST_F(TaxRequesTest, CutReplyIsAFailedFetch) {
  SetMode(Mode::kCut);
  query_.message = L"previous";
  EXPECT_FALSE(query_.Query("zzs102000"));
  // The prefix ends before the number of missing bytes that libcurl adds.
  EXPECT_TRUE(BeginsWith(
      query_.message,
      L"libcurl error 18 (Transferred a partial file): transfer closed with "));
}

class TaxRequesTlsTest : public ::testing::Test {
 protected:
  // Returns the result of one query to a server that lives for this call and shows `identity` as
  // its certificate. On success `*message` is still "previous". The checks are EXPECTs because the
  // function returns a value.
  bool QueryFrom(const tls_certs::KeyAndCert& identity, std::wstring* message) {
    LoopbackServer server(identity);
    server.http().Get("/api/bspt/sbbGs/query",
                      [](const httplib::Request&, httplib::Response& res) {
                        res.set_content(R"({"code":"200","data":{"ok":true}})",
                                        "application/json");
                      });
    EXPECT_TRUE(server.Start());
    TaxReques query(ServiceSettings(AnsiToWide(server.Url("/api/bspt")),
                                    AnsiToWide(dir_.Sub("ca.pem"))));
    query.token = kSandboxToken;
    query.message = L"previous";
    const bool ok = query.Query("zzs102000");
    *message = query.message;
    if (ok) {
      EXPECT_TRUE(query.data["ok"].asBool());
    }
    return ok;
  }

  // QueryFrom passes the path of this file in its settings, so it has to exist before a test body
  // runs.
  void SetUp() override { dir_.Write("ca.pem", ca_.cert_pem()); }

  TempDir dir_;
  // Source of both sides: its own certificate is what the client trusts, and Issue() makes the
  // server's.
  tls_certs::TestCa ca_;
};

TEST_F(TaxRequesTlsTest, HttpsQueryLogsNoPlainHttpWarning) {
  DebugOutputCapture capture;
  platform::ScopedPlatform use(&capture);
  std::wstring message;
  EXPECT_TRUE(QueryFrom(ca_.Issue(), &message));
  const std::vector<std::wstring> wide = capture.Wide();
  // One entry fewer than over plain HTTP: the label and the URL, with no warning between them.
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[0], L"taxTableJson\r\n");
  EXPECT_EQ(wide[1].rfind(L"https://127.0.0.1:", 0), 0u) << WideToUtf8(wide[1]);
}

// The first query shows that the setup works when the issuer matches, so the second one fails
// because of its issuer, a CA that is not in ca.pem.
TEST_F(TaxRequesTlsTest, TrustsTheCaOfTheSettings) {
  std::wstring message;
  EXPECT_TRUE(QueryFrom(ca_.Issue(), &message));
  tls_certs::TestCa other("Other CA");
  EXPECT_FALSE(QueryFrom(other.Issue(), &message));
  EXPECT_EQ(message,
            L"libcurl error 60 (SSL peer certificate or SSH remote key was not "
            L"OK): SSL certificate problem: unable to get local issuer "
            L"certificate");
}

}  // namespace
