/* quorvane_sample.c: a C caller of the Quorvane library (include/quorvane.h).
 *
 *   quorvane_sample [--utf8] [--reason] [--home DIR] [--log-dir DIR]
 *                   [--deadline MS] [--progress] [--cancel-at N]
 *                   TOKEN SBBID [BBTYPE]
 *   quorvane_sample --version
 *
 * Calls QuorvaneJsonToXmlEx once and writes what the library handed back to
 * standard output: the declaration document (exit status 0) or the failure
 * message (exit status 1), in GBK, or in UTF-8 with --utf8; with --reason a
 * failure message is followed by a line feed and the reason. A document is
 * then checked with QuorvaneCheckDocument: each relation of the form it
 * breaks goes to standard error as a line, in the same encoding. Exit
 * status 2: a usage error.
 *
 * --home names the directory of test.ini and Lib\ (by default this
 * program's), --log-dir that of the run log (by default Log\Quorvane\ in
 * the home), --deadline bounds the call in milliseconds. --progress writes
 * each progress call to standard error ("progress 3/8 <label>"), and
 * --cancel-at N sets the cancel flag once N tables are done, as a host's
 * Cancel button would: the call then ends with the reason that it was
 * cancelled.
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
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "quorvane.h"

/* What the progress function shares with the rest of the host. */
typedef struct Progress {
  int show;      /* write each call to standard error */
  int cancel_at; /* set `cancel` once this many tables are done; -1: never */
  volatile int cancel; /* the cancel flag: a UI's Cancel button sets it */
} Progress;

static int Usage(void) {
  fputs(
      "usage: quorvane_sample [--utf8] [--reason] [--home DIR] "
      "[--log-dir DIR] [--deadline MS] [--progress] [--cancel-at N] "
      "TOKEN SBBID [BBTYPE]\n",
      stderr);
  return 2;
}

/* Called by the library on this thread; a result other than 0 cancels the
 * call. It must return: no longjmp, no exception. */
static int QUORVANE_CALL OnProgress(void* context, int done, int total,
                                    const char* label) {
  Progress* progress = (Progress*)context;
  if (progress->show)
    fprintf(stderr, "progress %d/%d %s\n", done, total, label);
  if (done == progress->cancel_at) progress->cancel = 1;
  return progress->cancel;
}

int main(int argc, char** argv) {
  QuorvaneOptions options;
  Progress progress;
  int i = 1;
  char* buffer = NULL;
  size_t length = 0;
  int ok;

  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.progress = OnProgress;
  options.context = &progress;
  progress.show = 0;
  progress.cancel_at = -1;
  progress.cancel = 0;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(argv[i], "--utf8") == 0) {
      options.flags |= QUORVANE_UTF8;
    } else if (strcmp(argv[i], "--reason") == 0) {
      options.flags |= QUORVANE_REASON;
    } else if (strcmp(argv[i], "--progress") == 0) {
      progress.show = 1;
    } else if (strcmp(argv[i], "--version") == 0) {
      printf("%s\n", QuorvaneVersion());
      return 0;
    } else if (value == NULL) {
      return Usage();
    } else if (strcmp(argv[i], "--home") == 0) {
      options.home = argv[++i];
    } else if (strcmp(argv[i], "--log-dir") == 0) {
      options.logDir = argv[++i];
    } else if (strcmp(argv[i], "--deadline") == 0) {
      options.deadlineMs = (unsigned int)strtoul(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--cancel-at") == 0) {
      progress.cancel_at = atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (argc - i != 2 && argc - i != 3) return Usage();

  ok = QuorvaneJsonToXmlEx(argv[i], argv[i + 1],
                           argc - i == 3 ? argv[i + 2] : "10", &options,
                           &buffer, &length);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); /* the bytes as they are: no CR added */
#endif
  fwrite(buffer, 1, length, stdout);
  if (ok == 1) {
    /* The form's own arithmetic: a line for each relation that fails. */
    char* lines = NULL;
    size_t lines_length = 0;
    QuorvaneCheckDocument(buffer, length, options.flags & QUORVANE_UTF8, &lines,
                          &lines_length);
    fwrite(lines, 1, lines_length, stderr);
    QuorvaneFree(lines);
  }
  QuorvaneFree(buffer); /* the library's buffer goes back to the library */
  return ok == 1 ? 0 : 1;
}
