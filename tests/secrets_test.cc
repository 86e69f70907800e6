// The token must not leave the library: not in the run log, not on the
// console (standard error, where the log also goes), not in the debugger
// output with its transfer trace. Checked for a full run, a failed run
// whose failure text echoes the token, and a redirected run, whose
// Location header and follow-up request carry it in their query strings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json_to_xml.h"
#include "platform/platform.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "text.h"

namespace {

// kSandboxToken, percent-escaped as a query string carries it.
const char kEscapedToken[] = "tok%2Ben%2Fwith%3Dsigns";

// The debugger output, captured, of a host whose executable lies in `dir`;
// someone reads it, so the trace is built.
class CapturingHost : public DebugOutputCapture {
 public:
  explicit CapturingHost(const std::string& dir)
      : DebugOutputCapture(true), exe_(Utf8ToWide(dir + "/host.exe")) {}
  std::wstring ExecutablePath() override { return exe_; }

  std::string AllText() const {
    std::string text;
    for (const std::string& t : Narrow()) text += t + "\n";
    for (const std::wstring& t : Wide()) text += WideToUtf8(t) + "\n";
    return text;
  }

 private:
  std::wstring exe_;
};

// Standard error goes to a file while the object lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  ~StderrToFile() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int saved_ = -1;
};

// Every piece of eight characters of the token, raw and escaped (both hex
// cases): a token cut short in a line shows too.
std::vector<std::string> SecretPieces() {
  std::string lower = kEscapedToken;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> pieces;
  for (const std::string& form : {std::string(kSandboxToken), std::string(kEscapedToken), lower}) {
    for (size_t i = 0; i + 8 <= form.size(); ++i) pieces.push_back(form.substr(i, 8));
  }
  return pieces;
}

struct Captured {
  bool result = false;
  std::string log;       // the run-log files
  std::string console;   // standard error during the call
  std::string debugger;  // the debugger output
};

Captured RunCapturing(const std::vector<std::string>& service_options) {
  Sandbox sandbox(service_options);
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  TempDir dir;
  CapturingHost platform(host.path());
  Captured c;
  {
    platform::ScopedPlatform scoped(&platform);
    StderrToFile console(dir.Sub("stderr.txt"));
    std::string out;
    c.result = JsonToXml(kSandboxToken, kSampleReturnId, "10", &out);
  }
  c.log = host.LogText();
  c.console = ReadFileBytes(dir.Sub("stderr.txt"));
  c.debugger = platform.AllText();
  return c;
}

TEST(SecretsTest, TokenAppearsInNoOutputOfARun) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool result;
    const char* in_trace;  // shows that the trace of the exchange was built
    const char* in_log;    // shows that the run got where it should
  } runs[] = {
      {"full run", {}, true, "GET /api/bspt/sbbGs/query?*****", "end stop"},
      {"failed run echoing the token",
       {"--fault", std::string("zzs102020=fail:token ") + kSandboxToken + " (" +
                       kEscapedToken + ") expired"},
       false, "GET /api/bspt/sbbGs/query?*****", "token *****"},
      {"redirected run", {"--fault", "zzs102010=redirect"}, true,
       "GET /api/bspt/sbbGs/moved/query?*****", "end stop"},
  };
  const std::vector<std::string> pieces = SecretPieces();
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const Captured c = RunCapturing(run.options);
    EXPECT_EQ(c.result, run.result);
    // Each output was really written to.
    EXPECT_NE(c.log.find(run.in_log), std::string::npos);
    EXPECT_NE(c.console.find("taxTableJson"), std::string::npos);
    EXPECT_NE(c.debugger.find(run.in_trace), std::string::npos);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(c.log.find(piece), std::string::npos) << "run log: " << piece;
      EXPECT_EQ(c.console.find(piece), std::string::npos) << "console: " << piece;
      EXPECT_EQ(c.debugger.find(piece), std::string::npos) << "debugger: " << piece;
    }
  }
}

}  // namespace
