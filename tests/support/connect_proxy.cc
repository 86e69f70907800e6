#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// How long a poll waits before the threads look at `stopping_` again.
constexpr int kPollMs = 100;

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A connection to `target` ("host:port"), or -1.
int ConnectTo(const std::string& target) {
  const size_t colon = target.rfind(':');
  if (colon == std::string::npos) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(target.substr(0, colon).c_str(),
                  target.substr(colon + 1).c_str(), &hints, &found) != 0) {
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// The value of header `name` (lower-case) in the request head `head`.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return std::string();
  size_t begin = at + 2 + name.size() + 1;
  while (begin < head.size() && head[begin] == ' ') ++begin;
  return head.substr(begin, head.find("\r\n", begin) - begin);
}

}  // namespace

ConnectProxy::ConnectProxy(Options options) : options_(std::move(options)) {}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool ConnectProxy::Start() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

std::string ConnectProxy::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::Targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targets_;
}

std::vector<std::string> ConnectProxy::Authorizations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authorizations_;
}

void ConnectProxy::Accept() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

// Reads from a client socket, polling so that a stop is seen.
class ConnectProxy::Reader {
 public:
  Reader(int fd, const std::atomic<bool>& stopping)
      : fd_(fd), stopping_(stopping) {}
  // At least `n` bytes in pending(); false when the connection ended.
  bool Fill(size_t n) {
    while (pending_.size() < n) {
      if (stopping_) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kPollMs) <= 0) continue;
      char buffer[4096];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // Takes `n` bytes off the front. REQUIRES: Fill(n).
  std::string Take(size_t n) {
    std::string front = pending_.substr(0, n);
    pending_.erase(0, n);
    return front;
  }
  std::string& pending() { return pending_; }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string pending_;
};

void ConnectProxy::Serve(int fd) {
  Reader reader(fd, stopping_);
  if (!reader.Fill(1)) return;
  std::string target, authorization;
  int upstream = -1;
  if (reader.pending()[0] == 5) {
    if (!Socks5Handshake(fd, &reader, &target, &authorization)) return;
    Record(target, authorization);
    const bool allowed =
        options_.refuse_status == 0 &&
        (options_.user.empty() ||
         authorization == options_.user + ":" + options_.password);
    upstream = allowed ? ConnectTo(target) : -1;
    // Succeeded, or "connection not allowed by ruleset".
    const char reply[] = {
        5, static_cast<char>(upstream >= 0 ? 0 : 2), 0, 1, 0, 0, 0, 0, 0, 0};
    if (!SendAll(fd, reply, sizeof reply) || upstream < 0) {
      if (upstream >= 0) close(upstream);
      return;
    }
  } else {
    while (reader.pending().find("\r\n\r\n") == std::string::npos) {
      if (reader.pending().size() > 16384 ||
          !reader.Fill(reader.pending().size() + 1)) {
        return;
      }
    }
    const std::string head = reader.Take(reader.pending().find("\r\n\r\n") + 4);
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t space = line.find(' ');
    if (line.compare(0, 8, "CONNECT ") != 0 || space == std::string::npos) {
      const char kBad[] = "HTTP/1.1 405 Method Not Allowed\r\n\r\n";
      SendAll(fd, kBad, sizeof kBad - 1);
      return;
    }
    target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    authorization = HeaderValue(head, "proxy-authorization");
    Record(target, authorization);
    std::string refusal;
    if (!options_.user.empty() &&
        authorization != httplib::make_basic_authentication_header(
                             options_.user, options_.password)
                             .second) {
      refusal =
          "HTTP/1.1 407 Proxy Authentication Required\r\n"
          "Proxy-Authenticate: Basic realm=\"test\"\r\n";
    } else if (options_.refuse_status != 0) {
      refusal =
          "HTTP/1.1 " + std::to_string(options_.refuse_status) + " Refused\r\n";
    }
    upstream = refusal.empty() ? ConnectTo(target) : -1;
    if (refusal.empty() && upstream < 0) {
      refusal = "HTTP/1.1 502 Bad Gateway\r\n";
    }
    if (!refusal.empty()) {
      refusal += "Content-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(fd, refusal.data(), refusal.size());
      return;
    }
    const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!SendAll(fd, kEstablished, sizeof kEstablished - 1)) {
      close(upstream);
      return;
    }
  }
  ++tunnels_;
  // Bytes that came after the request belong to the tunnel.
  bool open =
      SendAll(upstream, reader.pending().data(), reader.pending().size());
  while (open && !stopping_) {
    pollfd p[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[16384];
      const ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
      open = n > 0 &&
             SendAll(i == 0 ? upstream : fd, buffer, static_cast<size_t>(n));
    }
  }
  close(upstream);
}

void ConnectProxy::Record(const std::string& target,
                          const std::string& authorization) {
  std::lock_guard<std::mutex> lock(mutex_);
  targets_.push_back(target);
  authorizations_.push_back(authorization.empty() ? "none" : authorization);
}

bool ConnectProxy::Socks5Handshake(int fd, Reader* reader, std::string* target,
                                   std::string* authorization) {
  // The methods the client offers: 0 none, 2 user name and password.
  if (!reader->Fill(2) ||
      !reader->Fill(2 + static_cast<unsigned char>(reader->pending()[1]))) {
    return false;
  }
  const std::string greeting =
      reader->Take(2 + static_cast<unsigned char>(reader->pending()[1]));
  const char method = options_.user.empty() ? 0 : 2;
  if (greeting.find(method, 2) == std::string::npos) {
    const char none[] = {5, static_cast<char>(0xFF)};
    SendAll(fd, none, sizeof none);
    return false;
  }
  const char chosen[] = {5, method};
  if (!SendAll(fd, chosen, sizeof chosen)) return false;
  if (method == 2) {
    // Version 1, the user name and the password, each after its length.
    if (!reader->Fill(2)) return false;
    const size_t user = static_cast<unsigned char>(reader->pending()[1]);
    if (!reader->Fill(2 + user + 1)) return false;
    const size_t password =
        static_cast<unsigned char>(reader->pending()[2 + user]);
    if (!reader->Fill(3 + user + password)) return false;
    const std::string pair = reader->Take(3 + user + password);
    *authorization =
        pair.substr(2, user) + ":" + pair.substr(3 + user, password);
    const char ok[] = {1, 0};
    if (!SendAll(fd, ok, sizeof ok)) return false;
  }
  // CONNECT to a host name (socks5h: the proxy resolves it).
  if (!reader->Fill(5)) return false;
  const std::string& p = reader->pending();
  if (p[1] != 1 || p[3] != 3) return false;
  const size_t name = static_cast<unsigned char>(p[4]);
  if (!reader->Fill(5 + name + 2)) return false;
  const std::string request = reader->Take(5 + name + 2);
  const unsigned port = (static_cast<unsigned char>(request[5 + name]) << 8) |
                        static_cast<unsigned char>(request[6 + name]);
  *target = request.substr(5, name) + ":" + std::to_string(port);
  return true;
}
