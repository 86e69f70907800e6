// A small proxy on 127.0.0.1 for the proxy tests: it tunnels HTTP CONNECT
// requests, the way HTTPS goes through an HTTP proxy, and SOCKS5 CONNECT
// requests to a host name (socks5h), and records what each asked for; it
// can ask for credentials, or refuse every tunnel.
//
//   ConnectProxy proxy({"user", "p@ss'w"});
//   ASSERT_TRUE(proxy.Start());
//   ... test.ini: proxy=http://user:p%40ss'w@127.0.0.1:<proxy.port()>
//   proxy.Targets();   // {"localhost:40123", ...}
#ifndef QUORVANE_TESTS_SUPPORT_CONNECT_PROXY_H_
#define QUORVANE_TESTS_SUPPORT_CONNECT_PROXY_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConnectProxy {
 public:
  struct Options {
    // The credentials every CONNECT must carry (HTTP: Basic, SOCKS5: user
    // name and password); none asked when `user` is empty. An HTTP request
    // without them is answered 407.
    std::string user;
    std::string password;
    // When not 0, every CONNECT is answered with this status (such as 403)
    // and nothing is tunnelled.
    int refuse_status = 0;
  };

  ConnectProxy() : ConnectProxy(Options()) {}
  explicit ConnectProxy(Options options);
  // Stops serving, ends the tunnels and waits for their threads.
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // Listens on a free port of 127.0.0.1 and serves on threads of its own.
  bool Start();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string Url() const;

  // The target of each CONNECT request so far, in order ("localhost:443").
  std::vector<std::string> Targets() const;
  // For the same requests, their Proxy-Authorization header ("Basic ...")
  // or SOCKS5 credentials ("user:password"), or "none".
  std::vector<std::string> Authorizations() const;
  // How many CONNECT requests were tunnelled (answered 200).
  int tunnels() const { return tunnels_.load(); }

 private:
  class Reader;  // of a client's bytes

  void Accept();
  void Serve(int fd);
  void Record(const std::string& target, const std::string& authorization);
  // Reads a SOCKS5 greeting, the credentials when asked for and a CONNECT
  // to a host name, answering the first two. False when the client gave
  // up or asked for something else.
  bool Socks5Handshake(int fd, Reader* reader, std::string* target,
                       std::string* authorization);

  Options options_;
  int listen_fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> tunnels_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<std::string> targets_;
  std::vector<std::string> authorizations_;
};

#endif  // QUORVANE_TESTS_SUPPORT_CONNECT_PROXY_H_
