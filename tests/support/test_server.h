// An HTTP or HTTPS server (cpp-httplib) on 127.0.0.1 for client tests: a
// free port of its own, its own threads, a record of the requests it got.
//
//   LoopbackServer server;                         // or
//   LoopbackServer(identity) server.http().Get("/q", [](const
//   httplib::Request&, httplib::Response& r) {
//     r.set_content("ok", "text/plain");
//   });
//   ASSERT_TRUE(server.Start());
//   client.Get(server.Url("/q"));
#ifndef QUORVANE_TESTS_SUPPORT_TEST_SERVER_H_
#define QUORVANE_TESTS_SUPPORT_TEST_SERVER_H_

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tls_certs/tls_certs.h"

// What the server saw of one request, taken before it was answered.
struct RecordedRequest {
  std::string method;
  std::string version;  // "HTTP/1.0", "HTTP/1.1"
  std::string target;   // raw request target: path and query as sent
  std::string path;     // decoded path
  httplib::Headers headers;

  // The value of header `name` (any case), or empty.
  std::string Header(const std::string& name) const;
};

class LoopbackServer {
 public:
  // Plain HTTP.
  LoopbackServer();
  // HTTPS with this key and certificate (e.g. from TestCa::Issue).
  explicit LoopbackServer(const tls_certs::KeyAndCert& identity);
  // Stop().
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The server, to register handlers on before Start().
  httplib::Server& http() { return *server_; }

  // Binds a free port on 127.0.0.1 and serves on a thread of its own.
  // Returns when the server accepts connections; false when it cannot.
  bool Start();
  // Releases handlers blocked in HoldUntilStopped, stops serving and waits
  // for the server's threads. Idempotent.
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", followed by `path`.
  std::string Url(const std::string& path = "") const;

  // For handlers that must not answer (a server that hangs): blocks until
  // Stop() begins or `limit` has passed.
  void HoldUntilStopped(
      std::chrono::milliseconds limit = std::chrono::seconds(60));

  // The requests received so far, in order.
  std::vector<RecordedRequest> Requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

// A TCP port on 127.0.0.1 on which nothing listens (it was free a moment
// ago): connections to it are refused.
int UnusedLoopbackPort();

#endif  // QUORVANE_TESTS_SUPPORT_TEST_SERVER_H_
