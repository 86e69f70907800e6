// What whole runs of the Windows build under Wine share: paths and URLs as
// the Windows side must see them.
#ifndef QUORVANE_TESTS_SUPPORT_WINE_H_
#define QUORVANE_TESTS_SUPPORT_WINE_H_

#include <ostream>
#include <regex>
#include <string>

// An ANSI code page the Windows runs are made under: Wine takes a
// process's code page from its locale.
struct CodePage {
  const char* name;
  const char* locale;
};

inline void PrintTo(const CodePage& cp, std::ostream* os) { *os << cp.name; }

inline constexpr CodePage kCodePages[] = {
    {"cp936", "zh_CN.UTF-8"},
    {"cp1252", "en_US.UTF-8"},
};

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
