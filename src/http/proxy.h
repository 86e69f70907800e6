// The proxy of a run's requests: test.ini's, the environment's as libcurl
// reads it, or the user's system settings.
#ifndef QUORVANE_HTTP_PROXY_H_
#define QUORVANE_HTTP_PROXY_H_

#include <string>

namespace curl {

// The proxy a run's requests take, made once for the run by ChooseProxy and
// handed to each client (HttpOptions::proxy and no_proxy). libcurl then
// reads no environment variable of its own.
struct ProxyInForce {
  // For CURLOPT_PROXY (UTF-8): a URL of the proxy, or empty for a direct
  // connection.
  std::string url;
  // For CURLOPT_NOPROXY: the hosts reached directly, comma-separated as
  // libcurl matches them ("localhost,.corp.example"); empty: none.
  std::string no_proxy;
  // Where the proxy comes from, for the run log: "test.ini", "the
  // environment's https_proxy", "the system's settings", ...
  std::string origin;
  // What the system settings held that the library does not use, for the
  // run log ("automatic detection and PAC scripts are not used"); empty:
  // nothing.
  std::string unused;
  // Why the setting cannot be used (UTF-8), when it cannot: nothing may be
  // sent then. Empty otherwise.
  std::string failure;
};

// The proxy of requests to `request_url` (as RequestUrl gives it) by
// test.ini's `proxy` and `noproxy` (UTF-8; empty: not set):
// - `proxy` a URL of http://, https:// or socks5h:// (no scheme: http://):
//   that proxy; any other scheme, or a URL libcurl cannot read, fails;
// - "none": a direct connection; "system": the user's static system proxy
//   settings for the request's scheme (Platform::SystemProxy; on Windows
//   "https=" or a proxy for all schemes, "socks=" left out), their bypass
//   list as libcurl matches hosts ("*.corp" as "corp", "<local>" and other
//   patterns left out and named in `unused`); fails where the system has
//   none (POSIX);
// - not set: the environment's, as libcurl reads it: <scheme>_proxy (for
//   https also HTTPS_PROXY; for http only the lower-case name), then
//   all_proxy and ALL_PROXY, an empty one as none.
// `noproxy`, when set, is the list of hosts reached directly; when not,
// the system's bypass list (with "system") or the environment's no_proxy
// or NO_PROXY. The words "none" and "system" match without regard to case.
ProxyInForce ChooseProxy(const std::string& request_url,
                         const std::string& proxy, const std::string& no_proxy);

// The proxy in force as the run log shows it, its user name and password as
// one "****" (curl::LoggedUrl):
//   http://****@proxy.corp:3128 (test.ini)
//   none (a direct connection: test.ini)
//   none (neither test.ini nor the environment names one)
std::string ShownProxy(const ProxyInForce& proxy);

}  // namespace curl

#endif  // QUORVANE_HTTP_PROXY_H_
