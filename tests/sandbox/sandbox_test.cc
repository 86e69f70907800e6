// The sample web service (tools/sandbox) as a child process, queried the
// way the library queries it.
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "http/http_client.h"
#include "report/tax_reques.h"
#include "support/process.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"

namespace {

const char kSandboxBinary[] = QUORVANE_SANDBOX_PATH;

// The order matters: the first test compares it with the server's record of queries and then reads
// Chinese text from the last reply, which must be zzs101021.
const char* const kTableCodes[] = {"zzs102000", "zzs102010", "zzs102020",
                                   "zzs102030", "zzs102040", "zzs102050",
                                   "zzs101020", "zzs101021"};

std::string SampleFile(const std::string& code) {
  return ReadFileBytes(std::string(QUORVANE_SOURCE_DIR) +
                       "/tools/sandbox/returns/" + kSampleReturnId + "/" +
                       code + ".json");
}

// Tests compare parsed values, so spacing and member order in the files make no difference.
Json::Value SampleData(const std::string& code) {
  Json::Value v;
  EXPECT_TRUE(ParseReplyJson(SampleFile(code), &v)) << code;
  return v;
}

// Skips when the tools are not built.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test tries to start a missing
    // binary.
    if (!std::filesystem::exists(kSandboxBinary))
      GTEST_SKIP() << "no " << kSandboxBinary;
  }
};

// A query of the sample return to `sandbox`.
TaxReques SampleQuery(const Sandbox& sandbox) {
  TaxReques query(ServiceSettings(sandbox));
  query.token = kSandboxToken;
  query.sbbId = kSampleReturnId;
  // A leftover text makes a stale message visible: the checks on `message` after a failed query
  // pass only if Query replaced it.
  query.message = L"previous";
  return query;
}

TEST_F(SandboxTest, ServesTheSampleReturnOverHttpsForAllEightTables) {
  Sandbox sandbox;
  ASSERT_EQ(sandbox.base_url().rfind("https://localhost:", 0), 0u)
      << sandbox.base_url();
  TaxReques query = SampleQuery(sandbox);
  for (const char* code : kTableCodes) {
    ASSERT_TRUE(query.Query(code)) << code;
    EXPECT_EQ(query.data, SampleData(code)) << code;
  }
  EXPECT_EQ(sandbox.Queries(), std::vector<std::string>(std::begin(kTableCodes),
                                                        std::end(kTableCodes)));
  // Chinese text arrives as the file holds it (UTF-8).
  EXPECT_EQ(
      query.data[3]["jmxzMc"].asString(),
      "\xE5\x86\x9C\xE4\xB8\x9A\xE7\x94\x9F\xE4\xBA\xA7\xE8\x80\x85"  // 农业生产者
      "\xE9\x94\x80\xE5\x94\xAE\xE7\x9A\x84\xE8\x87\xAA\xE4\xBA\xA7"  // 销售的自产
      "\xE5\x86\x9C\xE4\xBA\xA7\xE5\x93\x81\xE5\x85\x8D\xE5\xBE\x81"  // 农产品免征
      "\xE5\xA2\x9E\xE5\x80\xBC\xE7\xA8\x8E");  // 增值税
}

TEST_F(SandboxTest, PlainHttpOnRequest) {
  Sandbox sandbox({"--http"});
  ASSERT_EQ(sandbox.base_url().rfind("http://localhost:", 0), 0u)
      << sandbox.base_url();
  TaxReques query = SampleQuery(sandbox);
  ASSERT_TRUE(query.Query("zzs102040"));
  EXPECT_EQ(query.data, SampleData("zzs102040"));
}

TEST_F(SandboxTest, RefusesWrongTokensAndUnknownTables) {
  Sandbox sandbox;
  // A null `message` stands for the not-found reply, of which only the beginning is compared. An
  // empty token must be refused just like a wrong one, and an id that looks like a path must count
  // as an unknown return.
  struct Case {
    const char* token;
    const char* sbb_id;
    const char* code;
    const wchar_t* message;
  } cases[] = {
      {"wrong", kSampleReturnId, "zzs102000",
       L"\x4EE4\x724C\x65E0\x6548\x6216\x5DF2\x8FC7\x671F"},
      {"", kSampleReturnId, "zzs102000",
       L"\x4EE4\x724C\x65E0\x6548\x6216\x5DF2\x8FC7\x671F"},
      {kSandboxToken, "NO-SUCH-RETURN", "zzs102000", nullptr},
      {kSandboxToken, kSampleReturnId, "zzs999999", nullptr},
      {kSandboxToken, "../returns", "zzs102000", nullptr},
  };
  for (const Case& c : cases) {
    // A new query for each case keeps the message of one refusal from satisfying the check of the
    // next.
    TaxReques query = SampleQuery(sandbox);
    query.token = c.token;
    query.sbbId = c.sbb_id;
    EXPECT_FALSE(query.Query(c.code)) << c.sbb_id << " " << c.code;
    if (c.message != nullptr) {
      EXPECT_EQ(query.message, c.message);
    } else {  // 未找到申报表：...
      EXPECT_EQ(query.message.rfind(L"\x672A\x627E\x5230\x7533\x62A5\x8868", 0),
                0u)
          << WideToUtf8(query.message);
    }
  }
}

// One injected fault and its expected outcome. `check` is a plain function pointer, so the lambdas
// in the tables cannot capture anything.
struct FaultCase {
  const char* code;
  const char* fault;
  bool result;
  // Checks `message` and `data` after the query.
  void (*check)(const TaxReques& query, const char* code);
};

// The exchange failed: the message is libcurl's error or the status.
void NoReply(const TaxReques& q, const char*) {
  EXPECT_TRUE(q.message.rfind(L"libcurl error ", 0) == 0 ||
              q.message.rfind(L"HTTP status ", 0) == 0)
      << WideToUtf8(q.message);
}
// For faults the client must get over: the data has to equal the sample file in full.
void SameData(const TaxReques& q, const char* code) {
  EXPECT_EQ(q.data, SampleData(code));
}

// Each row becomes a pair of arguments such as "--fault zzs102000=status:500". All rows share one
// server, so give each table code only one fault per call. A wrong result does not stop the row's
// own check from running.
void RunFaults(const std::vector<FaultCase>& cases) {
  std::vector<std::string> args;
  for (const FaultCase& c : cases) {
    args.push_back("--fault");
    args.push_back(std::string(c.code) + "=" + c.fault);
  }
  Sandbox sandbox(args);
  for (const FaultCase& c : cases) {
    TaxReques query = SampleQuery(sandbox);
    EXPECT_EQ(query.Query(c.code), c.result) << c.fault;
    c.check(query, c.code);
  }
}

TEST_F(SandboxTest, TransportFaults) {
  // A single redirect, a slow reply and a huge one still deliver the whole table; the other three
  // must end as a failed exchange, not as empty data.
  RunFaults({
      {"zzs102000", "status:500", false, NoReply},
      {"zzs102010", "cut", false, NoReply},
      {"zzs102020", "redirect", true, SameData},
      {"zzs102030", "redirect-loop", false, NoReply},
      {"zzs102040", "slow:1", true, SameData},
      {"zzs102050", "huge:2", true, SameData},
  });
}

TEST_F(SandboxTest, ReplyFaults) {
  RunFaults({
      {"zzs102000", "not-json", false,
       [](const TaxReques& q, const char*) {
         EXPECT_EQ(q.message.rfind(L"<html>", 0), 0u);
         EXPECT_NE(q.message.find(L"\x7CFB\x7EDF\x7EF4\x62A4"),
                   std::wstring::npos);  // 系统维护
       }},
      // The text, cut as the run log's line is.
      {"zzs102010", "deep", false,
       [](const TaxReques& q, const char*) {
         EXPECT_EQ(q.message.rfind(L"{\"code\":\"200\"", 0), 0u);
         EXPECT_EQ(WideToUtf8(q.message).size(), kMaxCauseBytes);
       }},
      {"zzs102020", "fail", false,
       [](const TaxReques& q, const char*) {
         EXPECT_EQ(q.message, Utf8ToWide("服务内部错误，请稍后重试"));
       }},
      {"zzs102030", "code-number", false,
       [](const TaxReques& q, const char*) {
         EXPECT_EQ(q.message, Utf8ToWide("成功"));
       }},
      {"zzs102040", "empty", false,
       [](const TaxReques& q, const char*) {
         EXPECT_EQ(q.message, L"the reply is empty");
       }},
      {"zzs102050", "nul", true, SameData},
      {"zzs101020", "nul:mid", false,
       [](const TaxReques& q, const char*) {
         EXPECT_FALSE(q.message.empty());
         EXPECT_EQ(q.message.find(L"junk"), std::wstring::npos);
       }},
  });
}

TEST_F(SandboxTest, DataFaults) {
  // Query succeeds on both rows: damaged values are passed on as they came, so whoever reads the
  // data has to cope with them.
  RunFaults({
      {"zzs102000", "wrong-type:byLbxm", true,
       [](const TaxReques& q, const char*) {
         const Json::Value& line = q.data["zzs102000s"][1];
         EXPECT_TRUE(line["byLbxm"].isString());
         // The same amount as in the sample, now as a string; the neighbouring member stays a
         // number, so the fault touches only the member it names.
         EXPECT_EQ(line["byLbxm"].asString(), "1234567.89");
         EXPECT_TRUE(line["bnLbxm"].isNumeric());
       }},
      {"zzs102010", "bad-utf8", true,
       [](const TaxReques& q, const char*) {
         const std::string name = q.data[0]["hmc"].asString();
         // These three bytes are not valid UTF-8, and they must arrive unchanged, not as
         // replacement characters.
         EXPECT_EQ(name.substr(name.size() - 3), "\xFF\xFE\xC3");
       }},
  });
}

TEST_F(SandboxTest, HangingReplyEndsAtTheClientsTimeout) {
  Sandbox sandbox({"--fault", "*=hang"});
  curl::HttpOptions options;
  options.ca_info = AnsiToWide(sandbox.ca_file());
  options.timeout = std::chrono::seconds(1);
  curl::CHttpClient client(options);
  client.AddParam("bh", "zzs102000");
  client.AddParam("sbbId", kSampleReturnId);
  client.AddParam("token", kSandboxToken);
  EXPECT_EQ(client.Get(sandbox.base_url() + "/sbbGs/query"), "");
  EXPECT_EQ(client.GetResponseCode(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(SandboxTest, BadCertificatesAreRefused) {
  for (const char* mode : {"wrong-name", "expired", "untrusted"}) {
    // The certificate is chosen at start, so each mode needs its own server. NoReply ignores its
    // second argument; the mode is passed only to fit the signature.
    Sandbox sandbox({"--cert-mode", mode});
    TaxReques query = SampleQuery(sandbox);
    EXPECT_FALSE(query.Query("zzs102000")) << mode;
    NoReply(query, mode);
  }
}

TEST_F(SandboxTest, LogsNeverHoldTheToken) {
  TempDir dir;
  const std::string token = "very-secret+token";
  std::unique_ptr<BackgroundProcess> process =
      std::make_unique<BackgroundProcess>(
          std::vector<std::string>{kSandboxBinary, "--http", "--token", token,
                                   "--request-log", dir.Sub("requests.log")},
          dir.Sub("stderr.log"));
  const std::string url = process->ReadLine(30);
  ASSERT_EQ(url.rfind("http://localhost:", 0), 0u) << url;
  for (const std::string& t : {token, std::string("wrong-token")}) {
    curl::CHttpClient client;
    client.AddParam("bh", "zzs102000");
    client.AddParam("sbbId", kSampleReturnId);
    client.AddParam("token", t);
    EXPECT_NE(client.Get(url + "/sbbGs/query"), "");
  }
  process.reset();  // ends the server; its logs are complete
  const std::string requests = ReadFileBytes(dir.Sub("requests.log"));
  EXPECT_EQ(requests,
            "zzs102000 SAMPLE-2026-11 token=ok path=/api/bspt/sbbGs/query "
            "auth=none referer=none\n"
            "zzs102000 SAMPLE-2026-11 token=wrong path=/api/bspt/sbbGs/query "
            "auth=none referer=none\n");
  const std::string errors = ReadFileBytes(dir.Sub("stderr.log"));
  EXPECT_NE(errors.find("zzs102000"), std::string::npos);
  for (const std::string& log : {requests, errors}) {
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong-token"), std::string::npos) << log;
  }
}

// Without --ca-dir the CA lives in the user's state directory: made at the
// first start (its key readable by the user alone), kept for every later
// one, also when two start at once. The start-up lines give what test.ini
// needs, the token and the returns.
TEST_F(SandboxTest, KeepsItsCaInTheUsersDirectory) {
  const TempDir home;
  const std::string ca_dir = home.Sub(".local/state/quorvane-sandbox");
  auto start = [&] {
    return std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/env", "-u", "XDG_STATE_HOME", "HOME=" + home.path(),
        kSandboxBinary, "--port", "0"});
  };
  auto serves = [&](const std::string& url) {
    curl::HttpOptions options;
    options.ca_info = AnsiToWide(ca_dir + "/ca.pem");
    curl::CHttpClient client(options);
    client.AddParam("bh", "zzs102000");
    client.AddParam("sbbId", kSampleReturnId);
    client.AddParam("token", "sandbox-token");
    return client.Get(url + "/sbbGs/query").find("\"code\":\"200\"") !=
           std::string::npos;
  };
  std::string ca;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first start, two at once" : "a later start");
    std::vector<std::unique_ptr<BackgroundProcess>> services;
    services.push_back(start());
    if (round == 0) services.push_back(start());
    for (auto& service : services) {
      const std::string url = service->ReadLine(30);
      ASSERT_EQ(url.rfind("https://localhost:", 0), 0u) << url;
      std::string lines;
      for (int i = 0; i < 5; ++i) lines += service->ReadLine(5) + "\n";
      EXPECT_NE(lines.find("  test.ini: url=" + url + "\n" +
                           "            cainfo=" + ca_dir + "/ca.pem\n" +
                           "  token:    sandbox-token\n" +
                           "  returns:  BROKEN-2026-11, SAMPLE-2026-11 (in "),
                std::string::npos)
          << lines;
      EXPECT_TRUE(serves(url)) << url;
    }
    if (round == 0) ca = ReadFileBytes(ca_dir + "/ca.pem");
    EXPECT_EQ(ReadFileBytes(ca_dir + "/ca.pem"), ca);
  }
  EXPECT_NE(ca.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(ca.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(
      std::filesystem::status(ca_dir + "/ca-key.pem").permissions(),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ca_dir),
                          std::filesystem::directory_iterator()),
            2)
      << "only ca.pem and ca-key.pem";
}

TEST_F(SandboxTest, CommandLine) {
  const ProcessResult help = RunProcess({kSandboxBinary, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word :
       {"--ca-out", "--ca-dir", "--fault", "redirect-loop", "bad-utf8",
        "--cert-mode", "https://localhost:8443/api/bspt", "sandbox-token",
        "SAMPLE-2026-11", "~/.local/state/quorvane-sandbox"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--fault", "zzs102000=no-such-fault"},
        std::vector<std::string>{"--fault", "zzs102000=status"},
        std::vector<std::string>{"--cert-mode", "odd"},
        std::vector<std::string>{"--bogus"}}) {
    std::vector<std::string> argv = {kSandboxBinary};
    argv.insert(argv.end(), bad.begin(), bad.end());
    EXPECT_EQ(RunProcess(argv).exit_code, 2) << bad[0] << " " << bad.back();
  }
}

}  // namespace
