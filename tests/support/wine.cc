#include "support/wine.h"

#include <filesystem>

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
