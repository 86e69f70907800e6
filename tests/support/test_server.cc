/*
 * Runs an HTTP or HTTPS server on a loopback port for client tests. Handlers are registered first,
 * then Start binds, launches the listening thread and waits for it; each request is recorded
 * before routing. The mutex guards both the record and the stop flag, which Stop sets to wake held
 * handlers before it joins the thread.
 */
#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::string();
}

LoopbackServer::LoopbackServer()
    : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const tls_certs::KeyAndCert& identity)
    : server_(std::make_unique<httplib::SSLServer>([identity](SSL_CTX& ctx) {
        return tls_certs::UseIdentity(ctx, identity);
      })),
      tls_(true) {}

LoopbackServer::~LoopbackServer() { Stop(); }

bool LoopbackServer::Start() {
  if (!server_->is_valid()) return false;
  server_->set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response&) {
        RecordedRequest r{req.method, req.version, req.target, req.path,
                          req.headers};
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(r));
        // Unhandled lets the request go on to the registered handlers; recording does not answer
        // it.
        return httplib::Server::HandlerResponse::Unhandled;
      });
  // Binding before the thread starts makes port_ known to Url() without a race.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stop() must not come before the listening loop has started.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return server_->is_running();
}

void LoopbackServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a handler between its check and its wait cannot miss the
    // notification. Joining first would wait for handlers that are still held.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  // After the first join the thread is no longer joinable, which makes repeated calls harmless.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::HoldUntilStopped(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait releases the mutex, so other requests can still be recorded. The flag is never
  // cleared, so calls after Stop() return at once.
  stopping_cv_.wait_for(lock, limit, [this] { return stopping_; });
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);  // never listened on: connections are refused
  return port;
}
