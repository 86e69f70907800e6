// What whole runs of the Windows build under Wine share: paths and URLs as
// the Windows side must see them, the command line of a program under Wine
// and a Windows host directory.
#ifndef QUORVANE_TESTS_SUPPORT_WINE_H_
#define QUORVANE_TESTS_SUPPORT_WINE_H_

#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/sandbox.h"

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

// The service's URL by its address in place of "localhost", the name its
// certificate gives and Windows' TLS matches (it matches no IP address).
inline std::string ByAddress(const std::string& url) {
  return std::regex_replace(url, std::regex("//localhost:"), "//127.0.0.1:");
}

// test.ini for a Windows host of the service at `url` trusting
// `ca_file`: UTF-8 with a byte-order mark, so that a "cainfo" path of any
// characters reads the same under every code page.
inline std::string WineSettings(const std::string& url,
                                const std::string& ca_file) {
  return "\xEF\xBB\xBF[host]\r\nurl=" + url +
         "\r\ncainfo=" + WinePath(ca_file) + "\r\n";
}

// The command line of the Windows program `program` (a path Wine takes:
// Unix or Windows) with `args` under Wine, in the locale of `cp`, with
// `winedebug` as WINEDEBUG when it is not empty (else the environment's).
std::vector<std::string> WineArgv(const CodePage& cp,
                                  const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::string& winedebug = "");

// The Unix path of the run-log directory of the program `program` (its
// name without ".exe") in the user's own directory of the Wine prefix
// $WINEPREFIX: %LOCALAPPDATA%\Quorvane\Log\<program>, where a run log goes
// that the host directory cannot take. Empty without a prefix or a user
// in it.
std::string WineUserLogDir(const std::string& program);

// All the text of the run-log files in `dir`, in name order, in UTF-8.
std::string RunLogTextIn(const std::string& dir);

// A Windows host directory: HostDir's (Lib/ with the template) with the
// Windows programs and DLLs of a test copied into it, and a working
// directory of its own for the runs.
class WineHost {
 public:
  // Copies each file `from` of `files` into the host directory as `name`;
  // the host directory is `dir_name` (UTF-8, as the file system holds it)
  // of a fresh temporary directory.
  explicit WineHost(
      const std::vector<std::pair<std::string, std::string>>& files,
      const std::string& dir_name = "host");

  const std::string& path() const { return host_.path(); }
  // Where runs start and write their output: not the host directory.
  const std::string& work() const { return host_.cwd(); }
  // The bytes of the file `name` of work().
  std::string Output(const std::string& name) const;

  void WriteFile(const std::string& relative,
                 const std::string& content) const {
    host_.WriteFile(relative, content);
  }
  // test.ini for the service at `url`, trusting `ca_file` (WineSettings).
  void WriteSettings(const std::string& url, const std::string& ca_file) const;

  // The command line of `program` of this directory (WineArgv).
  std::vector<std::string> Argv(const CodePage& cp, const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& winedebug = "") const;
  // Runs Argv(...) from work(), its standard error where `error_output`
  // says; it is killed (and the result marked timed out) after 600 s.
  ProcessResult Run(const CodePage& cp, const std::string& program,
                    const std::vector<std::string>& args,
                    ErrorOutput error_output = ErrorOutput::kPipe,
                    const std::string& winedebug = "") const;

  // HostDir's: the run-log files, the one last written to last, and all
  // their text joined.
  std::vector<std::string> LogFiles() const { return host_.LogFiles(); }
  std::string LogText() const { return host_.LogText(); }

 private:
  HostDir host_;
};

#endif  // QUORVANE_TESTS_SUPPORT_WINE_H_
