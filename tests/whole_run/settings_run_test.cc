// Whole runs and their settings: the run log names the library's version
// and the settings in force first, a test.ini that cannot be read ends the
// call before any request, and the URL reaches the web service as written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "entry/version.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"

namespace {

// `url` with `user_info` in front of its host.
std::string WithUserInfo(std::string url, const std::string& user_info) {
  return url.insert(url.find("://") + 3, user_info);
}

TEST(SettingsRunTest, FirstLinesAfterTheInputsNameVersionAndSettings) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(WithUserInfo(sandbox.base_url(), "svc:it's@"),
                     sandbox.ca_file(), 0, false,
                     "timeout=2s\nmaxreply=16\nchecks=yes\n");
  ProcessResult r = host.RunSample("10");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> texts = LineTexts(host.LogText());
  ASSERT_GT(texts.size(), 15u);
  const std::string masked = WithUserInfo(sandbox.base_url(), "****@");
  const std::vector<std::string> expected = {
      "10",  // the last input
      std::string("Quorvane ") + kLibraryVersion,
      Utf8ToAnsi("settings from " + host.path() + "/test.ini"),
      "settings: url=" + masked,
      "settings: proxy=none (neither test.ini nor the environment names one)",
      Utf8ToAnsi("settings: cainfo=" + sandbox.ca_file()),
      "settings: timeout=100 s",
      "settings: parallel=0",
      "settings: maxreply=16 MiB",
      "settings: logdocument=1",
      "settings: checks=0",
      "settings: deadline=0 s (none)",
      "settings: prunelog=1 (./log/ pruned)",
      "settings: timeout=\"2s\" in test.ini cannot be used (a whole number of "
      "seconds from 1 to 21474836): 100 taken",
      "settings: checks=\"yes\" in test.ini cannot be used (0 or 1): 0 taken",
      Utf8ToAnsi("call: home=" + host.path() +
                 "/ (the executable's directory)"),
      "call: deadline=none",
      kStars + "ZZS_DoHandle" + kStars,
  };
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 5,
                                     texts.begin() + 5 + expected.size()),
            expected);
}

// A test.ini that is there but cannot be read is not taken for a missing
// one: the call answers 0 before any request and the run log says why.
TEST(SettingsRunTest, UnreadableTestIniEndsTheCallBeforeAnyRequest) {
  enum class Kind { kTooLarge, kFifo, kDirectory };
  const struct {
    const char* what;
    Kind kind;
    const char* reason;
  } cases[] = {
      {"17 MiB", Kind::kTooLarge, "larger than 16777216 bytes"},
      {"a FIFO", Kind::kFifo, "not a regular file"},
      {"a directory", Kind::kDirectory, "a directory, not a regular file"},
  };
  Sandbox sandbox;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostDir host;
    const std::string path = host.path() + "/test.ini";
    switch (c.kind) {
      case Kind::kTooLarge:
        host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, false,
                           ";" + std::string(17 << 20, 'x') + "\n");
        break;
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Kind::kDirectory:
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        break;
    }
    ProcessResult r = host.RunSample("10");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(kFailureMessage), std::string::npos);
    // The inputs, the version, the failure's marker and its reason: no more.
    const std::vector<std::string> texts = LineTexts(host.LogText());
    const std::vector<std::string> last = {
        std::string("Quorvane ") + kLibraryVersion, GbkMarker("增值税转换异常"),
        GbkMarker("配置文件无法读取") + "\r\n" +
            Utf8ToAnsi("test.ini " + path + ": " + c.reason)};
    EXPECT_EQ(texts.size(), 6 + last.size());
    if (texts.size() >= last.size()) {
      EXPECT_EQ(
          std::vector<std::string>(texts.end() - last.size(), texts.end()),
          last);
    }
  }
  EXPECT_TRUE(sandbox.Queries().empty());
}

// The URL of test.ini reaches the web service as written: characters
// outside ASCII percent-encoded as UTF-8, none lost to '?' (which would
// start a query string), from a UTF-8 file and from a UTF-16 one with an
// unpaired surrogate, which becomes U+FFFD.
TEST(SettingsRunTest, UrlIsRequestedPercentEncoded) {
  const struct {
    const char* what;
    const char* base_path;  // of the service, as it decodes the path (UTF-8)
    bool utf16;             // test.ini in UTF-16LE, the path's last unit
                            // an unpaired surrogate
    const char* sent;       // the path as the service got it
  } cases[] = {
      {"a path outside GBK", "/api/\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", false,
       "/api/%E0%B9%84%E0%B8%97%E0%B8%A2/sbbGs/query"},
      {"a Chinese path", "/\xE7\x94\xB3\xE6\x8A\xA5", false,
       "/%E7%94%B3%E6%8A%A5/sbbGs/query"},
      {"an unpaired surrogate", "/a\xEF\xBF\xBDpi", true,
       "/a%EF%BF%BDpi/sbbGs/query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox({"--base-path", c.base_path});
    const std::string base = sandbox.base_url();  // holds the path as UTF-8
    HostDir host;
    if (!c.utf16) {
      host.WriteSettings(base, sandbox.ca_file());
    } else {
      const std::string origin = base.substr(0, base.find("/a"));
      std::u16string text = u"[host]\r\nurl=" +
                            std::u16string(origin.begin(), origin.end()) +
                            u"/a" + char16_t{0xD800} + u"pi\r\ncainfo=";
      const std::string ca = sandbox.ca_file();
      text += std::u16string(ca.begin(), ca.end()) + u"\r\n";
      std::string bytes = "\xFF\xFE";
      for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
      }
      host.WriteFile("test.ini", bytes);
    }
    ProcessResult r = host.RunSample("10");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> paths = sandbox.RequestField("path");
    EXPECT_EQ(paths, std::vector<std::string>(8, c.sent));
  }
}

// The mistakes of a test.ini, each a row: what the call answers, and the
// warning line of the run log (the call goes on) or the reason of the
// failure "配置无效", which comes before any request. A ";" is part of every
// key's value: a value it spoils fails the call naming the key; one it does
// not spoil is used as it stands.
TEST(SettingsRunTest, MistakesOfTestIniAreNamed) {
  Sandbox sandbox;
  const std::string url = "url=" + sandbox.base_url() + "\n";
  const std::string ca = "cainfo=" + sandbox.ca_file() + "\n";
  const std::string keys =
      "url, cainfo, timeout, maxreply, deadline, parallel, checks, prunelog, "
      "logdocument, proxy, noproxy";
  const std::string hint =
      "a \";\" is part of the value, not the start of a "
      "comment";
  struct Row {
    const char* what;
    std::string ini;
    bool ok;           // the call answers the document
    std::string line;  // ok: a line of the run log; else the reason
  };
  const Row rows[] = {
      {"an unknown section", "[host]\n" + url + ca + "[Host Settings]\nx=1\n",
       true,
       "settings: warning: section [Host Settings] of test.ini is not known: "
       "the settings are in [host] (" +
           keys + ")"},
      {"an unknown key", "[host]\n" + url + ca + "uri=https://elsewhere\n",
       true,
       "settings: warning: key uri in [host] of test.ini is not known (the "
       "keys of [host]: " +
           keys + ")"},
      {"keys before any section", "timeout=5\n[host]\n" + url + ca, true,
       "settings: warning: keys before any section of test.ini are not read "
       "(timeout, ...): the settings are in [host]"},
      {"a section without a name", "[host]\n" + url + ca + "[]\nx=1\n", true,
       "settings: warning: section [] of test.ini is not known: the settings "
       "are in [host] (" +
           keys + ")"},
      {"a second [host]", "[host]\n" + url + ca + "[HOST]\ntimeout=5\n", true,
       "settings: warning: section [HOST] of test.ini is not read: only the "
       "first [host] is"},
      {"an empty url", "[host]\nurl=\n" + ca, false,
       "配置无效：url in test.ini is empty: it names no web service"},
      {"an empty url in quotes", "[host]\nurl=\"\"\n" + ca, false,
       "配置无效：url in test.ini is empty: it names no web service"},
      {"a url libcurl cannot parse",
       "[host]\nurl=https://tax service/api\n" + ca, false,
       "配置无效：url in test.ini cannot be used: libcurl cannot parse it (Bad "
       "hostname)"},
      {"a url with a password libcurl cannot parse",
       "[host]\nurl=https://user:s3cret@[::1/api\n" + ca, false,
       "配置无效：url in test.ini cannot be used: libcurl cannot parse it (Bad "
       "IPv6 address)"},
      {"url spoiled by a ;",
       "[host]\nurl=" + sandbox.base_url() + " ; test server\n" + ca, false,
       "配置无效：url in test.ini cannot be used: libcurl cannot parse it (Bad "
       "path); " +
           hint},
      {"cainfo spoiled by a ;",
       "[host]\n" + url + "cainfo=" + sandbox.ca_file() + " ; the test CA\n",
       false,
       "配置无效：cainfo=\"" + sandbox.ca_file() +
           " ; the test CA\" in test.ini names no file: " + hint},
      {"timeout spoiled by a ;", "[host]\n" + url + ca + "timeout=10 ; ten\n",
       false,
       "配置无效：timeout=\"10 ; ten\" in test.ini cannot be used (a whole "
       "number of seconds from 1 to 21474836): " +
           hint},
      {"maxreply spoiled by a ;", "[host]\n" + url + ca + "maxreply=64;MiB\n",
       false,
       "配置无效：maxreply=\"64;MiB\" in test.ini cannot be used (a whole "
       "number of MiB from 1 to 1048576): " +
           hint},
      {"deadline spoiled by a ;", "[host]\n" + url + ca + "deadline=30 ; s\n",
       false,
       "配置无效：deadline=\"30 ; s\" in test.ini cannot be used (a whole "
       "number of seconds from 0 to 86400): " +
           hint},
      {"parallel spoiled by a ;", "[host]\n" + url + ca + "parallel=1 ; fast\n",
       false,
       "配置无效：parallel=\"1 ; fast\" in test.ini cannot be used (0 or 1): " +
           hint},
      {"checks spoiled by a ;", "[host]\n" + url + ca + "checks=1;\n", false,
       "配置无效：checks=\"1;\" in test.ini cannot be used (0 or 1): " + hint},
      {"prunelog spoiled by a ;",
       "[host]\n" + url + ca + "prunelog=0 ; keep ./log\n", false,
       "配置无效：prunelog=\"0 ; keep ./log\" in test.ini cannot be used (0 or "
       "1): " +
           hint},
      {"logdocument spoiled by a ;",
       "[host]\n" + url + ca + "logdocument=0 ; no figures\n", false,
       "配置无效：logdocument=\"0 ; no figures\" in test.ini cannot be used "
       "(0 or 1): " +
           hint},
      {"proxy spoiled by a ;",
       "[host]\n" + url + ca + "proxy=http://u:pw@127.0.0.1:3128 ; corp\n",
       false, "配置无效：proxy in test.ini holds a \";\": " + hint},
      {"noproxy spoiled by a ;",
       "[host]\n" + url + ca + "noproxy=localhost;corp.example\n", false,
       "配置无效：noproxy in test.ini holds a \";\": " + hint},
      {"prunelog unusable without a ;", "[host]\n" + url + ca + "prunelog=no\n",
       true,
       "settings: prunelog=\"no\" in test.ini cannot be used (0 or 1): 1 "
       "taken"},
      {"a ; that spoils nothing: a CA file named so",
       "[host]\n" + url + "cainfo=ca;1.pem\n", true,
       Utf8ToAnsi("settings: cainfo=" + std::string("HOME/ca;1.pem"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sandbox served;  // a fresh query log for each row
    HostDir host;
    std::string ini = row.ini;
    for (const std::string& from : {sandbox.base_url(), sandbox.ca_file()}) {
      const std::string to =
          from == sandbox.ca_file() ? served.ca_file() : served.base_url();
      for (size_t at = ini.find(from); at != std::string::npos;
           at = ini.find(from, at + to.size())) {
        ini.replace(at, from.size(), to);
      }
    }
    host.WriteFile("test.ini", ini);
    std::filesystem::copy_file(served.ca_file(), host.path() + "/ca;1.pem");
    const ProcessResult r = host.RunSample("10", {"--reason"});
    std::string line = row.line;
    for (const std::string& from : {sandbox.base_url(), sandbox.ca_file()}) {
      const size_t at = line.find(from);
      if (at != std::string::npos) {
        line.replace(
            at, from.size(),
            from == sandbox.ca_file() ? served.ca_file() : served.base_url());
      }
    }
    const size_t home_at = line.find("HOME/");
    if (home_at != std::string::npos) line.replace(home_at, 4, host.path());
    const std::vector<std::string> texts = LineTexts(host.LogText());
    if (row.ok) {
      EXPECT_EQ(r.exit_code, 0) << Describe(r);
      EXPECT_NE(std::find(texts.begin(), texts.end(), Utf8ToAnsi(line)),
                texts.end())
          << line;
      EXPECT_EQ(served.Queries().size(), 8u);
    } else {
      EXPECT_EQ(r.exit_code, 1) << Describe(r);
      EXPECT_EQ(AnsiToUtf8(LoggedReason(host.LogText())), line);
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
      EXPECT_TRUE(served.Queries().empty());
      EXPECT_EQ(host.LogText().find("s3cret"), std::string::npos);
    }
  }
}

}  // namespace
