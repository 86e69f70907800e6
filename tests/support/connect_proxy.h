// A small HTTP proxy on 127.0.0.1 for the proxy tests: it tunnels CONNECT
// requests, the way HTTPS goes through a proxy, and records what each
// asked for; it can ask for credentials, or refuse every tunnel.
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
    // The credentials every CONNECT must carry (Basic); none asked when
    // `user` is empty. A request without them is answered 407.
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
  // or "none".
  std::vector<std::string> Authorizations() const;
  // How many CONNECT requests were tunnelled (answered 200).
  int tunnels() const { return tunnels_.load(); }

 private:
  void Accept();
  void Serve(int fd);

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
