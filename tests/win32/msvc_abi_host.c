/* msvc_abi_host: a C host of the C entry built for the Visual C++ ABI
 * (clang --target=i686-pc-windows-msvc, lld-link) and linked against the
 * package's import library lib/Quorvane.lib, as a Visual C++ project links
 * it. It needs no Microsoft header or library: the few kernel32 functions
 * it uses are declared here and imported through a library that
 * llvm-dlltool makes from msvc_kernel32.def. No C runtime either: the
 * buffer is the library's and goes back to QuorvaneFree.
 *
 *   msvc_abi_host.exe TOKEN SBBID BBTYPE FLAGS OUTFILE
 *
 * Arguments are separated by single spaces and hold none. Writes the
 * buffer of one call to OUTFILE (relative to the current directory), checks
 * it with QuorvaneCheckDocument and exits with QuorvaneJsonToXml's result
 * plus 4 times the check's result plus 4 (so 9 for a document whose every
 * relation holds, 0 for the failure message, which is no document); 2 for
 * a usage error, 3 when OUTFILE cannot be written. */
#include "quorvane.h"

#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define GENERIC_WRITE 0x40000000ul
#define CREATE_ALWAYS 2ul
#define INVALID_HANDLE ((void*)(long)-1)

__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) void* __stdcall CreateFileA(const char*, unsigned long,
                                                  unsigned long, void*,
                                                  unsigned long, unsigned long,
                                                  void*);
__declspec(dllimport) int __stdcall WriteFile(void*, const void*, unsigned long,
                                              unsigned long*, void*);
__declspec(dllimport) int __stdcall CloseHandle(void*);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int);

/* Splits the command line in place at spaces; the program's own name
 * (quoted or not) is skipped. Returns the number of arguments. */
static int SplitArguments(char* line, char** args, int most) {
  int count = 0;
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ') ++line;
  }
  while (*line != '\0') {
    while (*line == ' ') *line++ = '\0';
    if (*line == '\0') break;
    if (count == most) return most + 1;
    args[count++] = line;
    while (*line != '\0' && *line != ' ') ++line;
  }
  return count;
}

static unsigned int Number(const char* text) {
  unsigned int value = 0;
  while (*text >= '0' && *text <= '9')
    value = value * 10 + (unsigned)(*text++ - '0');
  return value;
}

void __cdecl HostMain(void) {
  char* args[5];
  char* buffer = 0;
  size_t length = 0;
  char* lines = 0;
  size_t lines_length = 0;
  unsigned long written = 0;
  int ok, checked;
  void* file;

  if (SplitArguments(GetCommandLineA(), args, 5) != 5) ExitProcess(2);
  ok = QuorvaneJsonToXml(args[0], args[1], args[2], Number(args[3]), &buffer,
                         &length);
  file = CreateFileA(args[4], GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (file == INVALID_HANDLE ||
      !WriteFile(file, buffer, (unsigned long)length, &written, 0) ||
      written != length) {
    ExitProcess(3);
  }
  CloseHandle(file);
  checked = QuorvaneCheckDocument(buffer, length, 0, &lines, &lines_length);
  QuorvaneFree(lines);
  QuorvaneFree(buffer);
  ExitProcess((ok == 1 ? 1u : 0u) + 4u * (unsigned)(checked + 1));
}
