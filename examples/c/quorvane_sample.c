/* quorvane_sample.c: a C caller of the Quorvane library (include/quorvane.h).
 *
 *   quorvane_sample [--utf8] [--reason] TOKEN SBBID [BBTYPE]
 *   quorvane_sample --version
 *
 * Calls QuorvaneJsonToXml once and writes what the library handed back to
 * standard output: the declaration document (exit status 0) or the failure
 * message (exit status 1), in GBK, or in UTF-8 with --utf8; with --reason a
 * failure message is followed by a line feed and the reason. A document is
 * then checked with QuorvaneCheckDocument: each relation of the form it
 * breaks goes to standard error as a line, in the same encoding. Exit
 * status 2: a usage error. The library reads test.ini and Lib\ beside this
 * program.
 *
 * On Windows, link the import library Quorvane.lib, whatever the compiler.
 * From the package's folder, as its README.txt gives them (with the lines
 * for clang and lld-link):
 * cl /I sdk\include examples\c\quorvane_sample.c sdk\lib\Quorvane.lib
 * gcc -I sdk/include examples/c/quorvane_sample.c sdk/lib/Quorvane.lib
 * On Linux, from the source tree, with the library built in build/:
 * gcc -std=c89 -I include examples/c/quorvane_sample.c -Lbuild -lQuorvane
 */
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "quorvane.h"

static int Usage(void) {
  fputs("usage: quorvane_sample [--utf8] [--reason] TOKEN SBBID [BBTYPE]\n",
        stderr);
  return 2;
}

int main(int argc, char** argv) {
  unsigned int flags = 0;
  int i = 1;
  char* buffer = NULL;
  size_t length = 0;
  int ok;

  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--utf8") == 0) {
      flags |= QUORVANE_UTF8;
    } else if (strcmp(argv[i], "--reason") == 0) {
      flags |= QUORVANE_REASON;
    } else if (strcmp(argv[i], "--version") == 0) {
      printf("%s\n", QuorvaneVersion());
      return 0;
    } else {
      return Usage();
    }
  }
  if (argc - i != 2 && argc - i != 3) return Usage();

  ok = QuorvaneJsonToXml(argv[i], argv[i + 1],
                         argc - i == 3 ? argv[i + 2] : "10", flags, &buffer,
                         &length);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); /* the bytes as they are: no CR added */
#endif
  fwrite(buffer, 1, length, stdout);
  if (ok == 1) {
    /* The form's own arithmetic: a line for each relation that fails. */
    char* lines = NULL;
    size_t lines_length = 0;
    QuorvaneCheckDocument(buffer, length, flags & QUORVANE_UTF8, &lines,
                          &lines_length);
    fwrite(lines, 1, lines_length, stderr);
    QuorvaneFree(lines);
  }
  QuorvaneFree(buffer); /* the library's buffer goes back to the library */
  return ok == 1 ? 0 : 1;
}
