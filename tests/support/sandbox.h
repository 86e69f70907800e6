// The sample web service and a host directory, for tests that run the whole
// library the way a host does.
#ifndef QUORVANE_TESTS_SUPPORT_SANDBOX_H_
#define QUORVANE_TESTS_SUPPORT_SANDBOX_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

// The token the sample web service accepts in tests.
extern const char kSandboxToken[];
// kSandboxToken percent-escaped, as a query string carries it.
extern const char kEscapedSandboxToken[];
// The sample return it serves.
extern const char kSampleReturnId[];
// The sample return with two relations broken, and what the check of its
// document says (UTF-8, a line feed after each line).
extern const char kBrokenReturnId[];
extern const char kBrokenReturnLines[];

// quorvane-sandbox on 127.0.0.1 (its base URL names localhost) with a port
// of its own, a CA made for it in a directory of its own and a log of the
// queries it answered.
class Sandbox {
 public:
  // `extra` are more options, e.g. {"--fault", "zzs102020=status:500"}.
  explicit Sandbox(const std::vector<std::string>& extra = {});

  const std::string& base_url() const { return base_url_; }
  std::string ca_file() const { return dir_.Sub("ca.pem"); }
  // Table codes of the queries answered so far, in order.
  std::vector<std::string> Queries() const;
  // For the same queries, what their Referer header held: "none", "plain"
  // (a URL without a query string), "query" or "token".
  std::vector<std::string> Referers() const;
  // For the same queries, the field `name` of the request log: "path" (the
  // path as sent, percent-encoding and all), "auth" ("basic" or "none").
  std::vector<std::string> RequestField(const std::string& name) const;

 private:
  TempDir dir_;
  std::unique_ptr<BackgroundProcess> process_;
  std::string base_url_;
};

// A directory holding a copy of the host program, its test.ini and Lib/ with
// the template; the library itself stays in the build tree.
class HostDir {
 public:
  HostDir();
  // The host directory is `name` (any bytes but '/' and NUL) below a fresh
  // directory, root(), where a test may place look-alikes beside it.
  explicit HostDir(const std::string& name);

  const std::string& path() const { return path_; }
  const std::string& root() const { return dir_.path(); }
  // The working directory of runs (where their "./log/" lies).
  const std::string& cwd() const { return elsewhere_.path(); }
  // The user's own state directory of runs (XDG_STATE_HOME), where a run
  // log that the host directory cannot take goes, and its run-log
  // directory for the host program `program`.
  const std::string& user_state() const { return user_.path(); }
  std::string UserLogDir(const std::string& program = "quorvane") const {
    return user_.Sub("quorvane/log/" + program);
  }
  // `argv` as run by Run: with user_state() as XDG_STATE_HOME, so that no
  // test writes into the state directory of the user who runs the tests.
  std::vector<std::string> WithUserState(
      const std::vector<std::string>& argv) const;
  // Variables ("NAME=value") that the runs get in their environment
  // besides XDG_STATE_HOME (a proxy, say).
  void SetEnvironment(std::vector<std::string> variables) {
    environment_ = std::move(variables);
  }
  // Writes test.ini with the base URL, the CA file, when not 0 the time
  // limit of a query in seconds, when `parallel` "parallel=1", and then the
  // lines `more` ("maxreply=1\n").
  void WriteSettings(const std::string& url, const std::string& cainfo,
                     int timeout_seconds = 0, bool parallel = false,
                     const std::string& more = "") const;
  // Writes path()/relative, creating parent directories.
  void WriteFile(const std::string& relative, const std::string& content) const;
  std::string TemplatePath() const;

  // Runs the host once from another working directory, its standard error
  // where `error_output` says; it is killed (and the result marked timed
  // out) after `timeout_seconds`.
  ProcessResult Run(const std::vector<std::string>& args,
                    int timeout_seconds = 120,
                    ErrorOutput error_output = ErrorOutput::kPipe) const;
  // Runs the host with the sandbox's token, the sample return and `bbtype`.
  ProcessResult RunSample(const std::string& bbtype = "10",
                          const std::vector<std::string>& more = {}) const;

  // The run-log files in Log/Quorvane/, the one last written to last, and
  // all their text joined.
  std::vector<std::string> LogFiles() const;
  std::string LogText() const;

 private:
  TempDir dir_;
  std::string name_;
  std::string path_;
  TempDir elsewhere_;  // the working directory of runs
  TempDir user_;       // the user's state directory of runs
  std::vector<std::string> environment_;
};

// The built library that hosts load.
std::string BuiltLibrary();

// The shipped template's bytes.
std::string ShippedTemplate();

#endif  // QUORVANE_TESTS_SUPPORT_SANDBOX_H_
