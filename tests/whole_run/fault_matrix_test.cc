// Whole runs against a web service, a network or a TLS peer that goes
// wrong, one row per fault: the host must come back (no signal, no hang)
// with the document or with the failure message, and the run log must name
// the table and the reason.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "http/http_client.h"
#include "support/reset_server.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tls_certs/tls_certs.h"

namespace {

// How long one run of the matrix may take before it counts as hanging.
constexpr int kRunLimitSeconds = 40;
// The start of the sample web service's normal reply.
const char kReplyHead[] = "{\"code\":\"200\",\"message\":\"成功\",\"data\":";

// Where test.ini sends the run.
enum class Service {
  kSandbox,       // the sample web service, with the row's options
  kSandboxPlain,  // the same HTTPS service, named with http://
  kClosedPort,    // a port on 127.0.0.1 where nothing listens
  kResetHttps,    // a server that resets the connection while the request is
  kResetHttp,     //   still being sent
};

enum class Outcome {
  kFailure,       // result 0; the run log's failure line is checked
  kSameDocument,  // result 1 with the document of an undisturbed run
  kDocument,      // result 1 with a well-formed document
};

// In the failure line a row expects, kAny stands for any text (a port, a
// time); the rest must match exactly.
const char kAny[] = "{...}";

struct FaultRow {
  std::string name;
  Service service;
  // Options of the sample web service; "{closed}" stands for a URL on a
  // port where nothing listens.
  std::vector<std::string> options;
  Outcome outcome;
  // The failure line (UTF-8), kAny where any text may stand. A fetch
  // failure is the table's label in marker form, CR LF and the query's
  // message, which names the cause.
  std::string failure;
  // Tables the web service was asked for, in order, the last one perhaps
  // several times (redirects).
  size_t tables;
  int timeout_seconds = 0;  // 0: test.ini names none (100 s)
};

std::string Fetch(const char* label, const std::string& message = "") {
  return kStars + label + kStars + "\r\n" + message;
}

// Whether `text` is `pattern`, each kAny in it standing for any text.
bool Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> pieces;
  SplitString(pattern, kAny, pieces);
  if (pieces.size() == 1) return text == pattern;
  if (text.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
  size_t at = pieces.front().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    at = text.find(pieces[i], at);
    if (at == std::string::npos) return false;
    at += pieces[i].size();
  }
  const std::string& last = pieces.back();
  return text.size() >= at + last.size() &&
         text.compare(text.size() - last.size(), last.size(), last) == 0;
}

// Table codes of `queries` with repeats of the same table folded.
std::vector<std::string> Tables(const std::vector<std::string>& queries) {
  std::vector<std::string> tables;
  for (const std::string& q : queries) {
    if (tables.empty() || tables.back() != q) tables.push_back(q);
  }
  return tables;
}

const std::vector<std::string> kTableCodes = {
    "zzs102000", "zzs102010", "zzs102020", "zzs102030",
    "zzs102040", "zzs102050", "zzs101020", "zzs101021"};

// Bytes XML 1.0 does not allow in a document (the GBK document's bytes below
// 0x20 are all single characters).
size_t ForbiddenByte(const std::string& document) {
  for (size_t i = 0; i < document.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(document[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
  }
  return std::string::npos;
}

bool WellFormed(const std::string& gbk_document) {
  const std::string utf8 = AnsiToUtf8(gbk_document);
  tinyxml2::XMLDocument doc;
  return doc.Parse(utf8.c_str(), utf8.size()) == tinyxml2::XML_SUCCESS &&
         doc.FirstChildElement() != nullptr &&
         doc.FirstChildElement()->FirstChildElement("zzsybsbSbbdxxVO") !=
             nullptr;
}

// The document of a run without faults.
std::string UndisturbedDocument() {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  ProcessResult r = host.RunSample("10");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

std::string CodeAt(const std::string& code, const char* kind) {
  return code + "=" + kind;
}

std::vector<FaultRow> Rows() {
  // A failed exchange names libcurl's error with its detail, or the HTTP
  // status; a timeout also the limits in force.
  const std::string refused =
      "libcurl error 7 (Couldn't connect to server): Failed to connect to "
      "127.0.0.1 port ";
  const std::string bad_certificate =
      "libcurl error 60 (SSL peer certificate or SSH remote key was not OK): ";
  std::vector<FaultRow> rows = {
      {"connection refused",
       Service::kClosedPort,
       {},
       Outcome::kFailure,
       Fetch("主表获取失败", refused) + kAny,
       0},
      {"accepts and never answers",
       Service::kSandbox,
       {"--fault", "zzs102010=hang"},
       Outcome::kFailure,
       Fetch("附表一获取失败",
             "libcurl error 28 (Timeout was reached): Operation timed out "
             "after ") +
           kAny + "; the limits: timeout=2 s for the query, 10 s to connect",
       2,
       /*timeout_seconds=*/2},
      {"reply cut off mid-body",
       Service::kSandbox,
       {"--fault", "zzs102020=cut"},
       Outcome::kFailure,
       Fetch("附表二获取失败",
             "libcurl error 18 (Transferred a partial file): transfer closed "
             "with ") +
           kAny,
       3},
      {"connection reset while the request is sent (HTTPS)",
       Service::kResetHttps,
       {},
       Outcome::kFailure,
       Fetch("主表获取失败", "libcurl error ") + kAny,
       0},
      {"connection reset while the request is sent (HTTP)",
       Service::kResetHttp,
       {},
       Outcome::kFailure,
       Fetch("主表获取失败", "libcurl error ") + kAny,
       0},
      {"status 500",
       Service::kSandbox,
       {"--fault", "zzs102030=status:500"},
       Outcome::kFailure,
       Fetch("附表三获取失败", "HTTP status 500"),
       4},
      {"status 503 with an HTML page",
       Service::kSandbox,
       {"--fault", "zzs102000=status:503"},
       Outcome::kFailure,
       Fetch("主表获取失败", "HTTP status 503"),
       1},
      {"302 to a failing URL",
       Service::kSandbox,
       {"--fault", "zzs102040=redirect:{closed}"},
       Outcome::kFailure,
       Fetch("附表四获取失败", refused) + kAny,
       5},
      {"redirect loop",
       Service::kSandbox,
       {"--fault", "zzs102050=redirect-loop"},
       Outcome::kFailure,
       Fetch("附表五（附加税）获取失败",
             "libcurl error 47 (Number of redirects hit maximum amount): "
             "Maximum (10) redirects followed"),
       6},
      // A reply that is not JSON is the message, as text.
      {"not JSON",
       Service::kSandbox,
       {"--fault", "zzs101020=not-json"},
       Outcome::kFailure,
       Fetch("减税获取失败",
             "<html><head><title>系统维护</title></"
             "head><body>系统维护中，请稍后再试"
             "</body></html>"),
       7},
      {"empty body",
       Service::kSandbox,
       {"--fault", "zzs101021=empty"},
       Outcome::kFailure,
       Fetch("免税获取失败", "the reply is empty"),
       8},
      // The reply is read up to its first NUL: half a document is not JSON.
      {"NUL in the middle of the body",
       Service::kSandbox,
       {"--fault", "zzs102000=nul:mid"},
       Outcome::kFailure,
       Fetch("主表获取失败", kReplyHead) + kAny,
       1},
      // ... and a NUL after a whole document hides the junk behind it.
      {"NUL after the body",
       Service::kSandbox,
       {"--fault", "zzs102010=nul"},
       Outcome::kSameDocument,
       "",
       8},
      // Ill-formed UTF-8 in every string of every table: each sequence is
      // replaced, the document stays well-formed.
      {"invalid UTF-8",
       Service::kSandbox,
       {"--fault", "*=bad-utf8"},
       Outcome::kDocument,
       "",
       8},
      // Valid JSON, padded with a 50 MB member nobody reads.
      {"50 MB body",
       Service::kSandbox,
       {"--fault", "zzs102030=huge:50"},
       Outcome::kSameDocument,
       "",
       8},
      // Beyond the nesting limit the reply counts as not JSON.
      {"JSON nested 100,000 deep",
       Service::kSandbox,
       {"--fault", "zzs102040=deep"},
       Outcome::kFailure,
       Fetch("附表四获取失败", std::string(kReplyHead) + "[[[[[[[[") + kAny,
       5},
      {"code as the number 200",
       Service::kSandbox,
       {"--fault", "zzs102050=code-number"},
       Outcome::kFailure,
       Fetch("附表五（附加税）获取失败", "成功"),
       6},
      {"certificate for another name",
       Service::kSandbox,
       {"--cert-mode", "wrong-name"},
       Outcome::kFailure,
       Fetch("主表获取失败",
             bad_certificate +
                 "SSL: no alternative certificate subject name matches "
                 "target host name 'localhost'"),
       0},
      {"expired certificate",
       Service::kSandbox,
       {"--cert-mode", "expired"},
       Outcome::kFailure,
       Fetch("主表获取失败", bad_certificate +
                                 "SSL certificate problem: certificate has "
                                 "expired"),
       0},
      {"certificate from an untrusted CA",
       Service::kSandbox,
       {"--cert-mode", "untrusted"},
       Outcome::kFailure,
       Fetch("主表获取失败", bad_certificate +
                                 "SSL certificate problem: unable to get local "
                                 "issuer certificate"),
       0},
      // A TLS service named with http:// answers the plain request with
      // nothing it can read.
      {"http:// to an HTTPS service",
       Service::kSandboxPlain,
       {},
       Outcome::kFailure,
       Fetch("主表获取失败", "libcurl error ") + kAny,
       0},
  };
  // Numbers sent as strings: the JSON library's reason ends the run at the
  // table's conversion, which the failure names (the reduction table's with
  // the exemption table's).
  const char* const kConversionLabels[] = {
      "主表转化失败",       "附表一转化失败",    "附表二转化失败",
      "附表三转化失败",     "附表四转化失败",    "附表五（附加税）转化失败",
      "减税、免税转化失败", "减税、免税转化失败"};
  for (size_t i = 0; i < kTableCodes.size(); ++i) {
    rows.push_back(
        {"wrong type in " + kTableCodes[i],
         Service::kSandbox,
         {"--fault", CodeAt(kTableCodes[i], "wrong-type")},
         Outcome::kFailure,
         Fetch(kConversionLabels[i], "Value is not convertible") + kAny,
         kTableCodes[i] == "zzs101020" ? 8 : i + 1});
  }
  // What a reply holds: no data is no main table (a document of zeros
  // would be no answer), but another table may be nil; a byte-order mark
  // and chunks are read through; a reply of more JSON values than a reply
  // may hold, or a return of more relief rows than a document takes, fails
  // before it costs the memory.
  const std::string no_data =
      Fetch("主表获取失败",
            "the reply of code \"200\" holds no data (missing or null)");
  const std::vector<FaultRow> replies = {
      {"main table without data",
       Service::kSandbox,
       {"--fault", "zzs102000=no-data"},
       Outcome::kFailure,
       no_data,
       1},
      {"main table with null data",
       Service::kSandbox,
       {"--fault", "zzs102000=data:null"},
       Outcome::kFailure,
       no_data,
       1},
      {"main table an empty object",
       Service::kSandbox,
       {"--fault", "zzs102000=data:{}"},
       Outcome::kDocument,
       "",
       8},
      {"schedule 1 with null data",
       Service::kSandbox,
       {"--fault", "zzs102010=data:null"},
       Outcome::kDocument,
       "",
       8},
      {"schedule 5 an empty array",
       Service::kSandbox,
       {"--fault", "zzs102050=data:[]"},
       Outcome::kDocument,
       "",
       8},
      {"a byte-order mark before every reply",
       Service::kSandbox,
       {"--fault", "*=bom"},
       Outcome::kSameDocument,
       "",
       8},
      {"every reply chunked",
       Service::kSandbox,
       {"--fault", "*=chunked"},
       Outcome::kSameDocument,
       "",
       8},
      {"a million zeros",
       Service::kSandbox,
       {"--fault", "zzs102020=zeros:1000000"},
       Outcome::kFailure,
       Fetch("附表二获取失败",
             "the reply holds 1000004 JSON values, more than the 1000000 a "
             "reply may hold"),
       3},
      // The reply's text is the cause, cut where a log line is.
      {"a megabyte that is not JSON",
       Service::kSandbox,
       {"--fault", "zzs102030=garbage:1"},
       Outcome::kFailure,
       Fetch("附表三获取失败",
             "<html><body>\\n<p>系统维护中，请稍后再试</p>\\n<p>") +
           kAny,
       4},
      {"150,001 relief rows",
       Service::kSandbox,
       {"--fault", "zzs101020=rows:75001", "--fault", "zzs101021=rows:75004"},
       Outcome::kFailure,
       Fetch("减税、免税转化失败",
             "the relief tables hold 150001 rows, more than the 150000 a "
             "document takes"),
       8},
  };
  rows.insert(rows.end(), replies.begin(), replies.end());
  return rows;
}

TEST(FaultMatrixTest, EveryFaultEndsTheRunWithAnAnswer) {
  const std::string undisturbed = UndisturbedDocument();
  ASSERT_TRUE(WellFormed(undisturbed));
  const std::string closed_url =
      "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/api/bspt";
  tls_certs::TestCa reset_ca("Reset CA");

  for (const FaultRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    HostDir host;
    TempDir files;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<ResetServer> reset;
    std::vector<std::string> args = {"--token", kSandboxToken, "--sbbid",
                                     kSampleReturnId};
    switch (row.service) {
      case Service::kSandbox:
      case Service::kSandboxPlain: {
        std::vector<std::string> options = row.options;
        for (std::string& o : options) {
          const size_t at = o.find("{closed}");
          if (at != std::string::npos)
            o.replace(at, 8, closed_url + "/sbbGs/query");
        }
        sandbox = std::make_unique<Sandbox>(options);
        std::string url = sandbox->base_url();
        if (row.service == Service::kSandboxPlain)
          url.replace(0, std::strlen("https"), "http");
        host.WriteSettings(url, sandbox->ca_file(), row.timeout_seconds);
        break;
      }
      case Service::kClosedPort:
        host.WriteSettings(closed_url, "", row.timeout_seconds);
        break;
      case Service::kResetHttps:
      case Service::kResetHttp: {
        reset = row.service == Service::kResetHttps
                    ? std::make_unique<ResetServer>(reset_ca.Issue())
                    : std::make_unique<ResetServer>();
        ASSERT_TRUE(reset->Start());
        files.Write("ca.pem", reset_ca.cert_pem());
        host.WriteSettings(reset->Url("/api/bspt"), files.Sub("ca.pem"),
                           row.timeout_seconds);
        // A request of most of a megabyte (libcurl's limit for one is 1 MB)
        // is still being written when the server resets the connection.
        files.Write("token", std::string(800 * 1024, 't') + "\n");
        args = {"--token-file", files.Sub("token"), "--sbbid", kSampleReturnId};
        break;
      }
    }

    // Far below the 100 s a query may take by default: a fault that made
    // the run wait for that limit (or forever) shows as a time-out.
    ProcessResult r = host.Run(args, kRunLimitSeconds);
    ASSERT_FALSE(r.timed_out);
    // The library returned: the host ended on its own, not by a signal.
    EXPECT_EQ(r.signal, 0);
    if (row.outcome == Outcome::kFailure) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.err.find(std::string("quorvane: ") + kFailureMessage),
                std::string::npos)
          << r.err.substr(0, 300);
      EXPECT_TRUE(r.out.empty());
      const std::string failure = FailureLine(host.LogText());
      EXPECT_TRUE(Matches(failure, Utf8ToAnsi(row.failure)))
          << failure.substr(0, 300);
    } else {
      EXPECT_EQ(r.exit_code, 0)
          << r.err.substr(r.err.size() > 500 ? r.err.size() - 500 : 0);
      EXPECT_EQ(ForbiddenByte(r.out), std::string::npos);
      EXPECT_TRUE(WellFormed(r.out));
      if (row.outcome == Outcome::kSameDocument) {
        EXPECT_TRUE(r.out == undisturbed);
      }
      EXPECT_NE(host.LogText().find(kStars + "end stop" + kStars),
                std::string::npos);
    }
    if (sandbox != nullptr) {
      // Failure texts echo replies: none of them may show the token.
      const std::string log = host.LogText();
      for (const char* secret : {kSandboxToken, kEscapedSandboxToken}) {
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos);
      }
    }
    if (sandbox != nullptr) {
      const std::vector<std::string> expected(kTableCodes.begin(),
                                              kTableCodes.begin() + row.tables);
      EXPECT_EQ(Tables(sandbox->Queries()), expected);
    }
    if (reset != nullptr) {
      EXPECT_GE(reset->resets(), 1);
    }
  }
}

// Control characters in the relief codes of every table are dropped from
// the cells: the document is the undisturbed one, byte for byte.
TEST(FaultMatrixTest, ControlCharactersInCodesLeaveTheDocumentWellFormed) {
  const std::string undisturbed = UndisturbedDocument();
  Sandbox sandbox({"--fault", "*=control-codes"});

  // The reply really carries them.
  curl::HttpOptions options;
  options.ca_info = Utf8ToWide(sandbox.ca_file());
  curl::CHttpClient client(options);
  client.AddParam("bh", "zzs101020");
  client.AddParam("sbbId", kSampleReturnId);
  client.AddParam("token", kSandboxToken);
  const std::string reply = client.Get(sandbox.base_url() + "/sbbGs/query");
  EXPECT_NE(reply.find("\\u0001"), std::string::npos) << reply.substr(0, 300);

  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  ProcessResult r = host.RunSample("10");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ForbiddenByte(r.out), std::string::npos);
  EXPECT_TRUE(WellFormed(r.out));
  EXPECT_TRUE(r.out == undisturbed);
}

}  // namespace
