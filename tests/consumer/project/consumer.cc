// quorvane_consumer TOKEN SBBID: a host linked against the installed
// libQuorvane.so.1. Writes the declaration document of return SBBID (GBK, as
// the library hands it back) to standard output and exits with 0, or writes
// the failure message and its reason to standard error and exits with 1.
#include <quorvane.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorvane_consumer TOKEN SBBID\n";
    return 2;
  }
  std::string document;
  if (!quorvane::JsonToXml(argv[1], argv[2], "10", &document,
                           QUORVANE_REASON)) {
    std::cerr << document << "\n";
    return 1;
  }
  std::cout.write(document.data(),
                  static_cast<std::streamsize>(document.size()));
  return std::cout.flush() ? 0 : 1;
}
