// hold_file: a Windows program that keeps a file open without sharing it,
// as an editor or a backup tool may hold test.ini.
//
//   hold_file.exe PATH SECONDS
//
// Opens PATH (in the ANSI code page) for reading with no sharing at all,
// prints "held" on a line of its own and keeps it so for SECONDS or until
// it is ended. Exits 1, printing why, when the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold_file PATH SECONDS\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
  CloseHandle(file);
  return 0;
}
