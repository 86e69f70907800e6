/* stdcall_host: a C host of the C entry on 32-bit Windows, as VB6's
 * Declare, C#'s DllImport and Delphi's stdcall call it: Quorvane.dll loaded
 * from this program's directory with LoadLibrary, the functions taken with
 * GetProcAddress into pointers of the header's types (QUORVANE_CALL).
 *
 *   stdcall_host.exe TOKEN SBBID BBTYPE FLAGS OUTFILE [HOME CANCEL_AT]
 *
 * Writes the buffer of one QuorvaneJsonToXml call to OUTFILE and checks it
 * with QuorvaneCheckDocument (its result is printed). With HOME, the call
 * is QuorvaneJsonToXmlEx with that home (taken from the wide command line
 * and handed over in UTF-8, so give FLAGS QUORVANE_UTF8 for a home outside
 * ASCII; "-" for none) and a progress function of its own, which cancels
 * the call once CANCEL_AT tables are done (-1: never). The stack pointer is
 * read right before and right after each call: when the DLL's functions do
 * not pop their arguments as the header says (a cdecl entry behind a
 * stdcall declaration, or the other way round), it differs, which a
 * frame-pointer build would otherwise hide at the function's return. The
 * progress function, stdcall as the header declares it, reads the stack
 * pointer at its entry: the library tells each table from the same place,
 * so for the first call of each table handled it must be the same, which
 * it is not when the library pops the function's arguments again.
 * Exit status 0: the document; 1: the failure message; 3: the stack moved;
 * 4: the DLL or a function is missing; 2: a usage error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
/* shellapi.h needs what windows.h declares. */
#include <shellapi.h>

#include "quorvane.h"

typedef int(QUORVANE_CALL* ConvertFn)(const char*, const char*, const char*,
                                      unsigned int, char**, size_t*);
typedef int(QUORVANE_CALL* ConvertExFn)(const char*, const char*, const char*,
                                        const QuorvaneOptions*, char**,
                                        size_t*);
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

/* What the progress function saw. */
typedef struct Progress {
  int cancel_at;
  int calls;
  int last_done;
  int wrong;               /* a call whose arguments were not as they must be */
  unsigned long entry_esp; /* at the first call of each table after the first */
} Progress;

static int QUORVANE_CALL OnProgress(void* context, int done, int total,
                                    const char* label) {
  Progress* progress = (Progress*)context;
  unsigned long esp;
  READ_ESP(esp);
  ++progress->calls;
  if (total != 8 || done < progress->last_done || done > 8 || label == NULL ||
      label[0] == '\0') {
    progress->wrong = 1;
  }
  if (done > progress->last_done && done >= 1) {
    if (progress->entry_esp == 0) progress->entry_esp = esp;
    Check("the progress function's entry", progress->entry_esp, esp);
  }
  progress->last_done = done;
  return done == progress->cancel_at ? 1 : 0;
}

/* Argument `index` of the wide command line in UTF-8, into `out`. */
static int Utf8Argument(int index, char* out, int size) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  int ok = args != NULL && index < count &&
           WideCharToMultiByte(CP_UTF8, 0, args[index], -1, out, size, NULL,
                               NULL) > 0;
  LocalFree(args);
  return ok;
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

  ConvertExFn convert_ex;
  QuorvaneOptions options;
  Progress progress;
  char home[4 * MAX_PATH];

  if (argc != 6 && argc != 8) {
    fputs(
        "usage: stdcall_host TOKEN SBBID BBTYPE FLAGS OUTFILE "
        "[HOME CANCEL_AT]\n",
        stderr);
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
  convert_ex =
      (ConvertExFn)(void*)GetProcAddress(module, "QuorvaneJsonToXmlEx");
  check = (CheckFn)(void*)GetProcAddress(module, "QuorvaneCheckDocument");
  release = (FreeFn)(void*)GetProcAddress(module, "QuorvaneFree");
  version = (VersionFn)(void*)GetProcAddress(module, "QuorvaneVersion");
  if (convert == NULL || convert_ex == NULL || check == NULL ||
      release == NULL || version == NULL) {
    puts("Quorvane.dll lacks a function of the C entry");
    return 4;
  }

  memset(&options, 0, sizeof options);
  memset(&progress, 0, sizeof progress);
  options.size = sizeof options;
  options.flags = (unsigned int)strtoul(argv[4], NULL, 0);
  if (argc == 8) {
    if (strcmp(argv[6], "-") != 0) {
      if (!Utf8Argument(6, home, sizeof home)) {
        puts("cannot read HOME");
        return 2;
      }
      options.home = home;
    }
    progress.cancel_at = atoi(argv[7]);
    options.progress = OnProgress;
    options.context = &progress;
    READ_ESP(before);
    ok = convert_ex(argv[1], argv[2], argv[3], &options, &buffer, &length);
    READ_ESP(after);
    Check("QuorvaneJsonToXmlEx", before, after);
    printf("progress calls %d, last done %d%s\n", progress.calls,
           progress.last_done, progress.wrong ? ", wrong arguments" : "");
    if (progress.wrong) g_moved = 1;
  } else {
    READ_ESP(before);
    ok = convert(argv[1], argv[2], argv[3], options.flags, &buffer, &length);
    READ_ESP(after);
    Check("QuorvaneJsonToXml", before, after);
  }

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
