// quorvane_sample.cc: a C++ caller of the Quorvane library through the
// wrapper in include/quorvane.h, which the caller's own compiler builds:
// the std::string it fills is the caller's, whatever compiler, standard
// library or string ABI that is (Visual C++ of any version, release or
// debug; g++ with either libstdc++ string ABI). C++98 is enough.
//
//   quorvane_sample_cpp [--utf8] [--reason] [--home DIR] [--log-dir DIR]
//                       [--deadline MS] [--progress] [--cancel-at N]
//                       TOKEN SBBID [BBTYPE]
//
// Writes the document (exit status 0) or the failure message (exit status
// 1) to standard output, and the relations the document breaks to standard
// error, as quorvane_sample.c does, with the same options; 2: a usage error.
//
// Visual C++:  cl /EHsc /I include quorvane_sample.cc Quorvane.lib
// g++:         g++ -I include quorvane_sample.cc -lQuorvane
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "quorvane.h"

namespace {

// What the progress function shares with the rest of the host.
struct Progress {
  bool show;             // write each call to standard error
  int cancel_at;         // set `cancel` once this many tables are done
  volatile bool cancel;  // the cancel flag: a UI's Cancel button sets it
};

// Called by the library on this thread; a result other than 0 cancels the
// call. Nothing may be thrown out of it.
int QUORVANE_CALL OnProgress(void* context, int done, int total,
                             const char* label) {
  Progress* progress = static_cast<Progress*>(context);
  if (progress->show) {
    std::fprintf(stderr, "progress %d/%d %s\n", done, total, label);
  }
  if (done == progress->cancel_at) progress->cancel = true;
  return progress->cancel ? 1 : 0;
}

int Usage() {
  std::cerr << "usage: quorvane_sample_cpp [--utf8] [--reason] [--home DIR] "
               "[--log-dir DIR] [--deadline MS] [--progress] [--cancel-at N] "
               "TOKEN SBBID [BBTYPE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Progress progress = {false, -1, false};
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.progress = OnProgress;
  options.context = &progress;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    const bool valued = i + 1 < argc;
    if (option == "--utf8") {
      options.flags |= QUORVANE_UTF8;
    } else if (option == "--reason") {
      options.flags |= QUORVANE_REASON;
    } else if (option == "--progress") {
      progress.show = true;
    } else if (valued && option == "--home") {
      options.home = argv[++i];
    } else if (valued && option == "--log-dir") {
      options.logDir = argv[++i];
    } else if (valued && option == "--deadline") {
      options.deadlineMs =
          static_cast<unsigned int>(std::strtoul(argv[++i], 0, 10));
    } else if (valued && option == "--cancel-at") {
      progress.cancel_at = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (argc - i != 2 && argc - i != 3) return Usage();

  std::string out;
  const bool ok = quorvane::JsonToXml(
      argv[i], argv[i + 1], argc - i == 3 ? argv[i + 2] : "10", &out, &options);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (ok) {
    std::string lines;
    quorvane::CheckDocument(out, &lines, options.flags & QUORVANE_UTF8);
    std::fwrite(lines.data(), 1, lines.size(), stderr);
  }
  return ok ? 0 : 1;
}
