#include "http/proxy.h"

#include <string>
#include <vector>

#include "http/http_client.h"
#include "platform/platform.h"

namespace curl {

namespace {

// The schemes test.ini's proxy may name.
const char* const kProxySchemes[] = {"http", "https", "socks5h"};
const char kProxyRule[] =
    "a URL of http://, https:// or socks5h://, none or system";

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A proxy named without a scheme is an HTTP proxy, as libcurl takes it.
std::string WithScheme(const std::string& proxy) {
  return proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
}

// The pieces of `text` between any of the characters of `separators`,
// empty ones left out.
std::vector<std::string> Pieces(const std::string& text,
                                const char* separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The environment variable `name` when set and not empty, as libcurl reads
// it: an empty one counts as not set.
bool Environment(const std::string& name, std::string* value) {
  return platform::Current()->EnvironmentVariable(name.c_str(), value) &&
         !value->empty();
}

// Fails *proxy unless its URL names a scheme of kProxySchemes and a host
// that libcurl can read; `what` names the setting in the failure.
void CheckProxyUrl(const std::string& what, ProxyInForce* proxy) {
  const std::string scheme = UrlScheme(proxy->url);
  for (const char* allowed : kProxySchemes) {
    if (scheme == allowed && !UrlHost(proxy->url).empty()) return;
  }
  proxy->failure = what + "=" + LoggedUrl(proxy->url) + " cannot be used (" +
                   kProxyRule + ")";
  proxy->url.clear();
}

// The environment's proxy for `scheme`, as libcurl looks it up.
void EnvironmentProxy(const std::string& scheme, ProxyInForce* proxy) {
  std::vector<std::string> names = {scheme + "_proxy"};
  // Never HTTP_PROXY: a CGI program gets that from a request's Proxy
  // header.
  if (scheme != "http") names.push_back(Upper(scheme + "_proxy"));
  names.push_back("all_proxy");
  names.push_back("ALL_PROXY");
  for (const std::string& name : names) {
    std::string value;
    if (Environment(name, &value)) {
      proxy->url = WithScheme(value);
      proxy->origin = "the environment's " + name;
      return;
    }
  }
  proxy->origin = "neither test.ini nor the environment names one";
}

// The user's static system settings for `scheme`.
void SystemProxy(const std::string& scheme, ProxyInForce* proxy) {
  platform::SystemProxySettings system;
  std::string reason;
  if (!platform::Current()->SystemProxy(&system, &reason)) {
    proxy->failure = "proxy=system cannot be used: " + reason;
    return;
  }
  std::string for_all, for_scheme;
  for (const std::string& entry : Pieces(system.proxy, "; \t")) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      for_all = entry;
    } else if (LowerAscii(entry.substr(0, equals)) == scheme) {
      for_scheme = entry.substr(equals + 1);
    }
  }
  const std::string chosen = for_scheme.empty() ? for_all : for_scheme;
  std::vector<std::string> unused;
  if (system.automatic) {
    unused.push_back("automatic detection and PAC scripts are not used");
  }
  std::vector<std::string> left_out;
  for (std::string host : Pieces(system.bypass, ";, \t")) {
    if (host.compare(0, 2, "*.") == 0) {
      host.erase(0, 2);
    } else if (host[0] == '.') {
      host.erase(0, 1);
    }
    if (host.find_first_of("*?<>") != std::string::npos || host.empty()) {
      left_out.push_back(host.empty() ? "*." : host);
      continue;
    }
    proxy->no_proxy += (proxy->no_proxy.empty() ? "" : ",") + host;
  }
  if (!left_out.empty()) {
    std::string list;
    for (const std::string& host : left_out) {
      list += (list.empty() ? "" : ", ") + host;
    }
    unused.push_back("left out of the bypass list: " + list);
  }
  for (const std::string& text : unused) {
    proxy->unused += (proxy->unused.empty() ? "" : "; ") + text;
  }
  if (chosen.empty()) {
    proxy->origin = "the system's settings name none for " + scheme;
    proxy->no_proxy.clear();
    return;
  }
  proxy->url = WithScheme(chosen);
  proxy->origin = "the system's settings";
  CheckProxyUrl("the system's proxy", proxy);
}

}  // namespace

ProxyInForce ChooseProxy(const std::string& request_url,
                         const std::string& proxy,
                         const std::string& no_proxy) {
  ProxyInForce in_force;
  // A URL libcurl cannot read fails its queries anyway; its proxy is
  // chosen as for the default scheme.
  std::string scheme = UrlScheme(request_url);
  if (scheme.empty()) scheme = "https";
  const std::string word = LowerAscii(proxy);
  if (word == "none") {
    in_force.origin = "a direct connection: proxy=none in test.ini";
    return in_force;
  }
  if (word == "system") {
    SystemProxy(scheme, &in_force);
  } else if (!proxy.empty()) {
    in_force.url = WithScheme(proxy);
    in_force.origin = "test.ini";
    CheckProxyUrl("proxy", &in_force);
  } else {
    EnvironmentProxy(scheme, &in_force);
  }
  if (in_force.url.empty()) {
    in_force.no_proxy.clear();
    return in_force;
  }
  if (!no_proxy.empty()) {
    in_force.no_proxy = no_proxy;
  } else if (word != "system") {
    std::string value;
    if (Environment("no_proxy", &value) || Environment("NO_PROXY", &value)) {
      in_force.no_proxy = value;
    }
  }
  return in_force;
}

std::string ShownProxy(const ProxyInForce& proxy) {
  std::string shown = proxy.url.empty() ? "none" : LoggedUrl(proxy.url);
  shown += " (" + proxy.origin;
  if (!proxy.unused.empty()) shown += "; " + proxy.unused;
  shown += ")";
  if (!proxy.no_proxy.empty()) shown += ", not for " + proxy.no_proxy;
  return shown;
}

}  // namespace curl
