/* stdcall_host: a C host of the C entry on 32-bit Windows, as VB6's
 * Declare, C#'s DllImport and Delphi's stdcall call it: Quorvane.dll loaded
 * from this program's directory with LoadLibrary, the functions taken with
 * GetProcAddress into pointers of the header's types (QUORVANE_CALL).
 *
 *   stdcall_host.exe TOKEN SBBID BBTYPE FLAGS OUTFILE
 *
 * Writes the buffer of one QuorvaneJsonToXml call to OUTFILE and checks it
 * with QuorvaneCheckDocument (its result is printed). The stack
 * pointer is read right before and right after each call: when the DLL's
 * functions do not pop their arguments as the header says (a cdecl entry
 * behind a stdcall declaration, or the other way round), it differs, which
 * a frame-pointer build would otherwise hide at the function's return.
 * Exit status 0: the document; 1: the failure message; 3: the stack moved;
 * 4: the DLL or a function is missing; 2: a usage error. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "quorvane.h"

typedef int(QUORVANE_CALL* ConvertFn)(const char*, const char*, const char*,
                                      unsigned int, char**, size_t*);
typedef int(QUORVANE_CALL* CheckFn)(const char*, size_t, unsigned int, char**,
                                    size_t*);
typedef void(QUORVANE_CALL* FreeFn)(char*);
typedef const char*(QUORVANE_CALL* VersionFn)(void);

#define READ_ESP(into) \
  __asm__ __volatile__("movl %%esp, %0" : "=r"(into)::"memory")

static int g_moved = 0;

static void Check(const char* what, unsigned long before, unsigned long after) {
  if (before != after) {
    printf("%s: the stack pointer moved by %ld bytes\n", what,
           (long)(after - before));
    g_moved = 1;
  }
}

int main(int argc, char** argv) {
  wchar_t path[MAX_PATH + 32];
  DWORD n;
  HMODULE module;
  ConvertFn convert;
  CheckFn check;
  FreeFn release;
  VersionFn version;
  unsigned long before, after;
  char* buffer = NULL;
  size_t length = 0;
  const char* text = NULL;
  char* lines = NULL;
  size_t lines_length = 0;
  int ok, checked;
  FILE* out;

  if (argc != 6) {
    fputs("usage: stdcall_host TOKEN SBBID BBTYPE FLAGS OUTFILE\n", stderr);
    return 2;
  }
  n = GetModuleFileNameW(NULL, path, MAX_PATH);
  while (n > 0 && path[n - 1] != L'\\') --n;
  lstrcpyW(path + n, L"Quorvane.dll");
  module = LoadLibraryW(path);
  if (module == NULL) {
    printf("cannot load Quorvane.dll: error %lu\n", GetLastError());
    return 4;
  }
  convert = (ConvertFn)(void*)GetProcAddress(module, "QuorvaneJsonToXml");
  check = (CheckFn)(void*)GetProcAddress(module, "QuorvaneCheckDocument");
  release = (FreeFn)(void*)GetProcAddress(module, "QuorvaneFree");
  version = (VersionFn)(void*)GetProcAddress(module, "QuorvaneVersion");
  if (convert == NULL || check == NULL || release == NULL || version == NULL) {
    puts("Quorvane.dll lacks a function of the C entry");
    return 4;
  }

  READ_ESP(before);
  ok = convert(argv[1], argv[2], argv[3],
               (unsigned int)strtoul(argv[4], NULL, 0), &buffer, &length);
  READ_ESP(after);
  Check("QuorvaneJsonToXml", before, after);

  out = fopen(argv[5], "wb");
  if (out == NULL || fwrite(buffer, 1, length, out) != length) {
    printf("cannot write %s\n", argv[5]);
    return 2;
  }
  fclose(out);

  READ_ESP(before);
  checked = check(buffer, length, 0, &lines, &lines_length);
  READ_ESP(after);
  Check("QuorvaneCheckDocument", before, after);
  release(lines);

  READ_ESP(before);
  release(buffer);
  READ_ESP(after);
  Check("QuorvaneFree", before, after);

  READ_ESP(before);
  text = version();
  READ_ESP(after);
  Check("QuorvaneVersion", before, after);

  printf("result %d, %lu bytes, version %s, check %d\n", ok,
         (unsigned long)length, text, checked);
  if (g_moved) return 3;
  return ok == 1 ? 0 : 1;
}
