// quorvane_sample.cc: a C++ caller of the Quorvane library through the
// wrapper in include/quorvane.h, which the caller's own compiler builds:
// the std::string it fills is the caller's, whatever compiler, standard
// library or string ABI that is (Visual C++ of any version, release or
// debug; g++ with either libstdc++ string ABI). C++98 is enough.
//
//   quorvane_sample_cpp [--utf8] [--reason] TOKEN SBBID [BBTYPE]
//
// Writes the document (exit status 0) or the failure message (exit status
// 1) to standard output, and the relations the document breaks to standard
// error, as quorvane_sample.c does; 2: a usage error.
//
// Visual C++:  cl /EHsc /I include quorvane_sample.cc Quorvane.lib
// g++:         g++ -I include quorvane_sample.cc -lQuorvane
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "quorvane.h"

int main(int argc, char** argv) {
  unsigned int flags = 0;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--utf8") == 0) {
      flags |= QUORVANE_UTF8;
    } else if (std::strcmp(argv[i], "--reason") == 0) {
      flags |= QUORVANE_REASON;
    } else {
      break;
    }
  }
  if (i < argc && std::strncmp(argv[i], "--", 2) == 0) i = argc;
  if (argc - i != 2 && argc - i != 3) {
    std::cerr << "usage: quorvane_sample_cpp [--utf8] [--reason] TOKEN SBBID "
                 "[BBTYPE]\n";
    return 2;
  }

  std::string out;
  const bool ok = quorvane::JsonToXml(
      argv[i], argv[i + 1], argc - i == 3 ? argv[i + 2] : "10", &out, flags);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (ok) {
    std::string lines;
    quorvane::CheckDocument(out, &lines, flags & QUORVANE_UTF8);
    std::fwrite(lines.data(), 1, lines.size(), stderr);
  }
  return ok ? 0 : 1;
}
