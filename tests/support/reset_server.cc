#include "support/reset_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

SSL_CTX* NewServerContext(const tls_certs::KeyAndCert& identity) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx != nullptr && !tls_certs::UseIdentity(*ctx, identity)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Closes `fd` with an RST instead of a FIN.
void Reset(int fd) {
  linger hard{};
  hard.l_onoff = 1;
  hard.l_linger = 0;
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  close(fd);
}

}  // namespace

ResetServer::ResetServer(size_t read_bytes) : read_bytes_(read_bytes) {}

ResetServer::ResetServer(const tls_certs::KeyAndCert& identity,
                         size_t read_bytes)
    : tls_(true), identity_(identity), read_bytes_(read_bytes) {}

ResetServer::~ResetServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

bool ResetServer::Start() {
  if (tls_) {
    ssl_ctx_ = NewServerContext(identity_);
    if (ssl_ctx_ == nullptr) return false;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) return false;
  // A small receive window (inherited by accepted sockets) keeps most of a
  // large request in the client's hands.
  int small = 4096;
  setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      listen(listen_fd_, 16) != 0) {
    return false;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

std::string ResetServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + path;
}

void ResetServer::Serve() {
  // A handshake answer written to a client that has gone must not end the
  // process: SIGPIPE stays pending on this thread instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  while (!stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (ReadSome(fd)) {
      // Let the client fill both ends' buffers and block in its write.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++resets_;
    }
    Reset(fd);
  }
}

bool ResetServer::ReadSome(int fd) {
  std::vector<char> buffer(read_bytes_ > 0 ? read_bytes_ : 1);
  size_t got = 0;
  if (!tls_) {
    while (got < read_bytes_) {
      const ssize_t n = recv(fd, buffer.data() + got, read_bytes_ - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  if (ssl == nullptr) return false;
  bool ok = SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
  while (ok && got < read_bytes_) {
    const int n =
        SSL_read(ssl, buffer.data() + got, static_cast<int>(read_bytes_ - got));
    if (n <= 0)
      ok = false;
    else
      got += static_cast<size_t>(n);
  }
  // No close_notify: the connection is reset, not shut down.
  SSL_free(ssl);
  return ok;
}
