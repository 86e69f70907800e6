// Helper program of exe_dir_test.cc: run from a copy in another directory,
// it writes three UTF-8 lines to the file named by its argument: GetExeDir(),
// the base URL that LoadSettings(GetExeDir()) reads from test.ini there and the
// content of Lib\probe.txt there. It also writes one line of its own run log.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "base/text.h"
#include "platform/platform.h"
#include "run_log/run_log.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: exe_dir_probe OUTPUT_FILE\n";
    return 2;
  }
  const Settings settings = LoadSettings(GetExeDir());
  AppModule::StartLog(L"Quorvane", {GetExeDir(), L"", nullptr});
  WriteAppLog("probe line");
  AppModule::StopLog();

  std::string beside;
  platform::Platform* os = platform::Current();
  if (std::FILE* f = os->OpenFile(JoinPath(GetExeDir(), L"Lib\\probe.txt"),
                                  platform::FileMode::kReadRegular, nullptr)) {
    char buffer[256];
    beside.assign(buffer, std::fread(buffer, 1, sizeof(buffer), f));
    std::fclose(f);
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << WideToUtf8(GetExeDir()) << "\n"
      << WideToUtf8(settings.host_url) << "\n"
      << beside << "\n";
  return out ? 0 : 1;
}
