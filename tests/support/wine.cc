#include "support/wine.h"

#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "support/temp_dir.h"

std::vector<std::string> WineArgv(const CodePage& cp,
                                  const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::string& winedebug) {
  std::vector<std::string> argv = {"/usr/bin/env",
                                   std::string("LC_ALL=") + cp.locale};
  if (!winedebug.empty()) argv.push_back("WINEDEBUG=" + winedebug);
  argv.push_back("wine");
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string WineUserLogDir(const std::string& program) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) return std::string();
  std::error_code ec;
  for (const auto& user : std::filesystem::directory_iterator(
           std::string(prefix) + "/drive_c/users", ec)) {
    const std::filesystem::path local = user.path() / "AppData" / "Local";
    if (user.path().filename() != "Public" &&
        std::filesystem::is_directory(local)) {
      return (local / "Quorvane" / "Log" / program).string();
    }
  }
  return std::string();
}

std::string RunLogTextIn(const std::string& dir) {
  std::string text;
  for (const std::string& name : FileNames(dir)) {
    text += ReadFileBytes(dir + "/" + name);
  }
  return AnsiToUtf8(text);
}

WineHost::WineHost(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::string& dir_name)
    : host_(dir_name) {
  for (const auto& [from, name] : files) {
    std::filesystem::copy_file(from, path() + "/" + name);
  }
}

std::string WineHost::Output(const std::string& name) const {
  return ReadFileBytes(work() + "/" + name);
}

void WineHost::WriteSettings(const std::string& url,
                             const std::string& ca_file) const {
  WriteFile("test.ini", WineSettings(url, ca_file));
}

std::vector<std::string> WineHost::Argv(const CodePage& cp,
                                        const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::string& winedebug) const {
  return WineArgv(cp, path() + "/" + program, args, winedebug);
}

ProcessResult WineHost::Run(const CodePage& cp, const std::string& program,
                            const std::vector<std::string>& args,
                            ErrorOutput error_output,
                            const std::string& winedebug) const {
  return RunProcess(Argv(cp, program, args, winedebug), work(), "", 600,
                    error_output);
}
