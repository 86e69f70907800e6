#include "http/tls_context.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "http/http_client.h"
#include "report/tax_reques.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tls_certs/tls_certs.h"

namespace {

// What the server saw of one TLS connection.
struct Handshake {
  bool resumed = false;
  int remote_port = 0;
};

// An HTTPS server on loopback that notes, for each request, whether its
// connection resumed an earlier TLS session.
class ResumptionServer {
 public:
  explicit ResumptionServer(const tls_certs::KeyAndCert& identity)
      : server_(identity) {
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      Handshake h;
      // SSL_session_reused takes a non-const SSL in OpenSSL 1.1.
      h.resumed = req.ssl != nullptr &&
                  SSL_session_reused(const_cast<SSL*>(req.ssl)) == 1;
      h.remote_port = req.remote_port;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        handshakes_.push_back(h);
      }
      res.set_content(R"({"code":"200","data":{"ok":true}})",
                      "application/json");
    };
    server_.http().Get("/q", answer);
    server_.http().Get("/api/bspt/sbbGs/query", answer);
  }

  bool Start() { return server_.Start(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
  std::vector<Handshake> Handshakes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakes_;
  }
  std::vector<bool> Resumed() const {
    std::vector<bool> out;
    for (const Handshake& h : Handshakes()) out.push_back(h.resumed);
    return out;
  }

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::vector<Handshake> handshakes_;
};

class TlsContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("ca.pem", ca_.cert_pem());
    ca_file_ = AnsiToWide(dir_.Sub("ca.pem"));
  }

  // One fresh client per request, as a run makes them.
  std::string GetWith(curl::CTlsContext* context, const std::string& url,
                      int32_t* result = nullptr) {
    curl::HttpOptions options;
    options.tls_context = context;
    options.ca_info = ca_file_;
    curl::CHttpClient client(options);
    const std::string body = client.Get(url);
    if (result != nullptr) *result = client.GetLastResult();
    return body;
  }

  TempDir dir_;
  tls_certs::TestCa ca_;
  std::wstring ca_file_;
};

TEST_F(TlsContextTest, LaterRequestsResumeTheFirstSessionOnNewConnections) {
  ResumptionServer server(ca_.Issue());
  ASSERT_TRUE(server.Start());
  {
    curl::CTlsContext context(ca_file_);
    for (int i = 0; i < 8; ++i) {
      EXPECT_FALSE(GetWith(&context, server.Url("/q")).empty())
          << "request " << i;
    }
  }
  const std::vector<bool> resumed = server.Resumed();
  EXPECT_EQ(resumed, std::vector<bool>(
                         {false, true, true, true, true, true, true, true}));

  // Nothing else a peer sees changes: a connection of its own for each
  // request, HTTP/1.0.
  std::vector<int> ports;
  for (const Handshake& h : server.Handshakes()) {
    for (int port : ports) EXPECT_NE(port, h.remote_port);
    ports.push_back(h.remote_port);
  }
  for (const RecordedRequest& r : server.Requests())
    EXPECT_EQ(r.version, "HTTP/1.0");
}

TEST_F(TlsContextTest, ClientsWithoutAContextMakeAFullHandshakeEachTime) {
  ResumptionServer server(ca_.Issue());
  ASSERT_TRUE(server.Start());
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(GetWith(nullptr, server.Url("/q")).empty());
  EXPECT_EQ(server.Resumed(), std::vector<bool>({false, false, false}));
}

// The shared store verifies as the handle's own would: another CA's
// certificate, a certificate for another host and an unreadable CA file
// all end the request, before and after a resumable session exists.
TEST_F(TlsContextTest, VerificationStaysOn) {
  ResumptionServer good(ca_.Issue());
  ResumptionServer other_ca(tls_certs::TestCa("Other CA").Issue());
  ResumptionServer wrong_name(
      ca_.Issue(tls_certs::ServerCertOptions::WrongName()));
  ASSERT_TRUE(good.Start());
  ASSERT_TRUE(other_ca.Start());
  ASSERT_TRUE(wrong_name.Start());

  curl::CTlsContext context(ca_file_);
  int32_t result = 0;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(GetWith(&context, other_ca.Url("/q"), &result).empty());
    EXPECT_EQ(result, CURLE_PEER_FAILED_VERIFICATION) << "round " << round;
    EXPECT_TRUE(GetWith(&context, wrong_name.Url("/q"), &result).empty());
    EXPECT_EQ(result, CURLE_PEER_FAILED_VERIFICATION) << "round " << round;
    EXPECT_FALSE(GetWith(&context, good.Url("/q"), &result).empty());
  }
  EXPECT_TRUE(other_ca.Requests().empty());
  EXPECT_TRUE(wrong_name.Requests().empty());
  EXPECT_EQ(good.Resumed(), std::vector<bool>({false, true}));

  // An unreadable CA file trusts nothing, although the client's own
  // setting names a good one.
  curl::CTlsContext missing(AnsiToWide(dir_.Sub("no-such-ca.pem")));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(GetWith(&missing, good.Url("/q"), &result).empty());
  EXPECT_EQ(result, CURLE_PEER_FAILED_VERIFICATION);
}

// With no CA file the store is the built-in one, which does not hold the
// test CA.
TEST_F(TlsContextTest, NoCaFileMeansTheBuiltInStore) {
  ResumptionServer server(ca_.Issue());
  ASSERT_TRUE(server.Start());
  curl::CTlsContext context(L"");
  curl::HttpOptions options;
  options.tls_context = &context;
  curl::CHttpClient client(options);
  EXPECT_TRUE(client.Get(server.Url("/q")).empty());
  EXPECT_EQ(client.GetLastResult(), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(server.Requests().empty());
}

// The queries of one TaxReques share its context; a new TaxReques (a new
// run) starts with a full handshake again.
TEST_F(TlsContextTest, OneTaxRequesIsOneTlsSession) {
  ResumptionServer server(ca_.Issue());
  ASSERT_TRUE(server.Start());
  const Settings settings =
      ServiceSettings(AnsiToWide(server.Url("/api/bspt")), ca_file_);
  for (int run = 0; run < 2; ++run) {
    TaxReques request(settings);
    request.token = "t";
    request.sbbId = "s";
    for (const char* code : {"zzs102000", "zzs102010", "zzs102020"}) {
      EXPECT_TRUE(request.Query(code)) << code;
    }
  }
  EXPECT_EQ(server.Resumed(),
            std::vector<bool>({false, true, true, false, true, true}));
}

}  // namespace
