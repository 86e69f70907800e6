// What whole runs of the Windows build under Wine share: paths and URLs as
// the Windows side must see them.
#ifndef QUORVANE_TESTS_SUPPORT_WINE_H_
#define QUORVANE_TESTS_SUPPORT_WINE_H_

#include <regex>
#include <string>

// A Windows path of `path` through Wine's drive Z:, the root of the file
// system.
inline std::string WinePath(const std::string& path) {
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The service's URL by host name: libcurl's Schannel back end does not match
// a certificate's IP address.
inline std::string ByName(const std::string& url) {
  return std::regex_replace(url, std::regex("//127\\.0\\.0\\.1:"),
                            "//localhost:");
}

// test.ini for a Windows host of the service at `url` (by name) trusting
// `ca_file`: UTF-8 with a byte-order mark, so that a "cainfo" path of any
// characters reads the same under every code page.
inline std::string WineSettings(const std::string& url,
                                const std::string& ca_file) {
  return "\xEF\xBB\xBF[host]\r\nurl=" + url +
         "\r\ncainfo=" + WinePath(ca_file) + "\r\n";
}

#endif  // QUORVANE_TESTS_SUPPORT_WINE_H_
