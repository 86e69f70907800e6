#include "support/sandbox.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/emulator.h"

const char kSandboxToken[] = "tok+en/with=signs";
const char kEscapedSandboxToken[] = "tok%2Ben%2Fwith%3Dsigns";
const char kSampleReturnId[] = "SAMPLE-2026-11";
const char kBrokenReturnId[] = "BROKEN-2026-11";
const char kBrokenReturnLines[] =
    "主表 第34栏 本期应补(退)税额 一般项目本月数：24-28-29 = 31123.83，"
    "表中为 31223.83\n"
    "主表 第14栏 进项税额转出 一般项目本月数+即征即退项目本月数："
    "附表二第13栏税额 = 980.00，表中为 960.00\n";

namespace {

#ifndef QUORVANE_HOST_PATH
#define QUORVANE_HOST_PATH QUORVANE_BINARY_DIR "/host/quorvane"
#endif
#ifndef QUORVANE_LIBRARY_PATH
#define QUORVANE_LIBRARY_PATH QUORVANE_BINARY_DIR "/libQuorvane.so"
#endif

const char kTemplateName[] = "增值税报表一般纳税人.xml";

}  // namespace

Sandbox::Sandbox(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {QUORVANE_SANDBOX_PATH,
                                   "--port",
                                   "0",
                                   "--ca-dir",
                                   dir_.path(),
                                   "--token",
                                   kSandboxToken,
                                   "--request-log",
                                   dir_.Sub("requests.log")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  process_ = std::make_unique<BackgroundProcess>(argv, dir_.Sub("stderr.log"));
  base_url_ = process_->ReadLine(30);
  if (base_url_.compare(0, 4, "http") != 0) {
    throw std::runtime_error("sandbox did not start: " + base_url_ + " " +
                             ReadFileBytes(dir_.Sub("stderr.log")));
  }
}

std::vector<std::string> Sandbox::Queries() const {
  std::vector<std::string> codes;
  std::istringstream lines(ReadFileBytes(dir_.Sub("requests.log")));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string code;
    // Only the first word of a log line is the code; blank lines leave it empty and are skipped.
    words >> code;
    if (!code.empty()) codes.push_back(code);
  }
  return codes;
}

std::vector<std::string> Sandbox::Referers() const {
  return RequestField("referer");
}

std::vector<std::string> Sandbox::RequestField(const std::string& name) const {
  std::vector<std::string> values;
  std::istringstream lines(ReadFileBytes(dir_.Sub("requests.log")));
  std::string line;
  // The leading space ties the match to the start of a field: "auth" does not match inside "
  // xauth=".
  const std::string key = " " + name + "=";
  while (std::getline(lines, line)) {
    const size_t at = line.find(key);
    // Lines without the field add nothing, so positions match those of Queries() only when every
    // line has it.
    if (at == std::string::npos) continue;
    const size_t begin = at + key.size();
    // In "q path=/a auth=basic", "path" gives at 1, begin 7 and the next space at 9, hence two
    // characters, "/a". For the last field find returns npos, and substr cuts the huge length at
    // the end of the line.
    values.push_back(line.substr(begin, line.find(' ', begin) - begin));
  }
  return values;
}

HostDir::HostDir() : HostDir(std::string()) {}

HostDir::HostDir(const std::string& name)
    : name_(name), path_(name.empty() ? dir_.path() : dir_.Sub(name)) {
  // This write must come first: it creates the host directory when name_ is set, and copy_file
  // does not create missing parents.
  WriteFile(std::string("Lib/") + kTemplateName, ShippedTemplate());
  std::filesystem::copy_file(QUORVANE_HOST_PATH, path_ + "/quorvane");
  std::filesystem::permissions(path_ + "/quorvane",
                               std::filesystem::perms::owner_all);
}

void HostDir::WriteFile(const std::string& relative,
                        const std::string& content) const {
  // dir_ resolves against root(), so the name has to be put in front again: with name "a",
  // "test.ini" lands in root()/a/test.ini.
  dir_.Write(name_.empty() ? relative : name_ + "/" + relative, content);
}

void HostDir::WriteSettings(const std::string& url, const std::string& cainfo,
                            int timeout_seconds, bool parallel,
                            const std::string& more) const {
  std::string ini = "[host]\nurl=" + url + "\ncainfo=" + cainfo + "\n";
  // A zero leaves the line out altogether instead of writing "timeout=0". The text in `more`
  // follows directly, so its lines still belong to [host] unless it opens a section.
  if (timeout_seconds != 0) {
    ini += "timeout=" + std::to_string(timeout_seconds) + "\n";
  }
  if (parallel) ini += "parallel=1\n";
  WriteFile("test.ini", ini + more);
}

std::string HostDir::TemplatePath() const {
  return path_ + "/Lib/" + kTemplateName;
}

ProcessResult HostDir::Run(const std::vector<std::string>& args,
                           int timeout_seconds,
                           ErrorOutput error_output) const {
  std::vector<std::string> argv = {path_ + "/quorvane", "--library",
                                   QUORVANE_LIBRARY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(WithUserState(argv), elsewhere_.path(), "", timeout_seconds,
                    error_output);
}

std::vector<std::string> HostDir::WithUserState(
    const std::vector<std::string>& argv) const {
  std::vector<std::string> variables = {"XDG_STATE_HOME=" + user_.path()};
  variables.insert(variables.end(), environment_.begin(), environment_.end());
  return WithEnvironment(variables, argv);
}

ProcessResult HostDir::RunSample(const std::string& bbtype,
                                 const std::vector<std::string>& more) const {
  std::vector<std::string> args = {"--token",       kSandboxToken, "--sbbid",
                                   kSampleReturnId, "--bbtype",    bbtype};
  args.insert(args.end(), more.begin(), more.end());
  return Run(args);
}

std::vector<std::string> HostDir::LogFiles() const {
  // By last write, not by name: a name holds the process id, and ids wrap
  // (at 32768 on many machines), so a later run's file may sort first.
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
  // With an error code, a missing log directory gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(path_ + "/Log/Quorvane", ec)) {
    if (e.path().extension() != ".log") continue;
    std::error_code time_ec;
    found.emplace_back(e.last_write_time(time_ec), e.path().string());
  }
  // Pairs compare by time first and by path on equal times, which keeps the order deterministic.
  std::sort(found.begin(), found.end());
  std::vector<std::string> files;
  for (auto& f : found) files.push_back(std::move(f.second));
  return files;
}

std::string HostDir::LogText() const {
  std::string text;
  for (const std::string& f : LogFiles()) text += ReadFileBytes(f);
  return text;
}

std::string BuiltLibrary() { return QUORVANE_LIBRARY_PATH; }

std::string ShippedTemplate() {
  return ReadFileBytes(std::string(QUORVANE_SOURCE_DIR) + "/data/Lib/" +
                       kTemplateName);
}
