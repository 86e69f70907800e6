// A loopback server that breaks every connection while the client is still
// sending its request: it accepts, completes the TLS handshake (when made
// with an identity), reads the first bytes of the request and then resets
// the connection (SO_LINGER 0: an RST, no orderly close). A client whose
// request is larger than the socket buffers of both ends is then writing
// into a reset connection.
//
//   ResetServer server(ca.Issue());
//   ASSERT_TRUE(server.Start());
//   client.Get(server.Url("/q"));   // with a request of some megabytes
#ifndef QUORVANE_TESTS_SUPPORT_RESET_SERVER_H_
#define QUORVANE_TESTS_SUPPORT_RESET_SERVER_H_

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "tls_certs/tls_certs.h"

class ResetServer {
 public:
  // Plain TCP.
  explicit ResetServer(size_t read_bytes = 1024);
  // TLS with this key and certificate.
  explicit ResetServer(const tls_certs::KeyAndCert& identity,
                       size_t read_bytes = 1024);
  // Stops serving and waits for the server's thread.
  ~ResetServer();
  ResetServer(const ResetServer&) = delete;
  ResetServer& operator=(const ResetServer&) = delete;

  // Listens on a free port of 127.0.0.1 and serves on a thread of its own.
  // False when the socket or the TLS setup fails.
  bool Start();

  // "http://127.0.0.1:PORT" or "https://...", followed by `path`.
  std::string Url(const std::string& path = "") const;

  // Connections reset after `read_bytes` of request had arrived.
  int resets() const { return resets_.load(); }

 private:
  void Serve();
  // Reads read_bytes_ from the accepted socket `fd` (through TLS when set
  // up); true when they came.
  bool ReadSome(int fd);

  bool tls_ = false;
  tls_certs::KeyAndCert identity_;
  size_t read_bytes_;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*, kept out of this header
  int listen_fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> resets_{0};
  std::thread thread_;
};

#endif  // QUORVANE_TESTS_SUPPORT_RESET_SERVER_H_
