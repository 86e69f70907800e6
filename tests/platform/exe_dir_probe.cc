// Helper program of exe_dir_test.cc: run from a copy in another directory,
// it writes two UTF-8 lines to the file named by its argument: GetExeDir()
// and the base URL that LoadSettings() reads from test.ini there.
#include <fstream>
#include <iostream>

#include "settings.h"
#include "text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: exe_dir_probe OUTPUT_FILE\n";
    return 2;
  }
  LoadSettings();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << WideToUtf8(GetExeDir()) << "\n" << WideToUtf8(g_strHostUrl) << "\n";
  return out ? 0 : 1;
}
