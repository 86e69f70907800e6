// quorvane: a command-line host of libQuorvane.so.1 (Quorvane.dll). It loads
// the library at run time, as a Windows host loads the DLL, calls JsonToXml
// once and writes the document. The library reads test.ini and Lib/ from the
// directory of this program and logs into its Log/Quorvane/. `quorvane check`
// checks a stored document with the library's QuorvaneCheckDocument.
#include "quorvane.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/xml_declaration.h"
#include "host_os.h"

namespace {

const char kUsage[] =
    "Usage: quorvane (--token TOKEN | --token-file FILE) --sbbid RETURN_ID "
    "[options]\n"
    "       quorvane check [--library PATH] FILE\n"
    "\n"
    "Fetches the report tables of one VAT return from the web service named "
    "in\n"
    "test.ini beside this program and prints its XML declaration document.\n"
    "\n"
    "Options:\n"
    "  --token TOKEN      access token of the web service\n"
    "  --token-file FILE  read the token from the first line of FILE ('-' for\n"
    "                     standard input), so that it does not show in the\n"
    "                     process list; one of --token and --token-file is\n"
    "                     required\n"
    "  --sbbid ID         identifier of the return on the web service "
    "(required)\n"
    "  --bbtype TYPE      report type code (default 10, the only one served)\n"
    "  --output FILE      write the document to FILE instead of standard "
    "output\n"
    "  --utf8             convert the document from GBK to UTF-8 (its XML\n"
    "                     declaration then names UTF-8)\n"
    "  --library PATH     the library to load (default: libQuorvane.so.1,\n"
    "                     as the system's loader finds it, or Quorvane.dll\n"
    "                     beside this program on Windows)\n"
    "  --help             show this text\n"
    "\n"
    "Exit status:\n"
    "  0  the document was written\n"
    "  1  the library answered with its failure message (shown on standard\n"
    "     error in UTF-8; the reason is in Log/Quorvane/ beside this "
    "program)\n"
    "  2  a usage error, or a token file that cannot be read\n"
    "  3  the library could not be loaded, or the document not written\n"
    "An interrupt (Ctrl+C) ends it at once with the system's status for it\n"
    "(STATUS_CONTROL_C_EXIT on Windows), also during a call.\n"
    "\n"
    "quorvane check FILE reads the declaration document in FILE ('-' for\n"
    "standard input), checks it against the form's own arithmetic (the main\n"
    "table's relations and its links to schedule 2) and prints, in UTF-8, one\n"
    "line for each relation that fails. Exit status:\n"
    "  0  every relation holds\n"
    "  1  some do not (each is printed on standard output)\n"
    "  2  the document cannot be read as one (the reason is shown on\n"
    "     standard error), FILE cannot be read, or a usage error\n"
    "  3  the library could not be loaded\n";

using CheckFn = int(QUORVANE_CALL*)(const char*, size_t, unsigned int, char**,
                                    size_t*);
using FreeFn = void(QUORVANE_CALL*)(char*);

// quorvane check [--library PATH] FILE: the arguments from argv[first] on,
// the library as options before "check" named it.
int CheckCommand(std::string library, int first, int argc, char** argv) {
  std::string file;
  bool have_file = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--library" && i + 1 < argc) {
      library = argv[++i];
    } else if (!have_file && (arg == "-" || arg.compare(0, 1, "-") != 0)) {
      file = arg;
      have_file = true;
    } else {
      std::cerr << "quorvane: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (!have_file) {
    std::cerr << "quorvane: check needs a FILE\n" << kUsage;
    return 2;
  }
  std::ifstream in_file;
  if (file != "-") in_file.open(file, std::ios::binary);
  std::istream& in = file == "-" ? std::cin : in_file;
  std::ostringstream read;
  read << in.rdbuf();
  if (!in_file.is_open() && file != "-") {
    std::cerr << "quorvane: cannot read " << file << "\n";
    return 2;
  }
  const std::string document = read.str();

  LoadedLibrary loaded(library);
  const CheckFn check =
      reinterpret_cast<CheckFn>(loaded.Find("QuorvaneCheckDocument"));
  const FreeFn release = reinterpret_cast<FreeFn>(loaded.Find("QuorvaneFree"));
  if (check == nullptr || release == nullptr) {
    std::cerr << "quorvane: cannot load "
              << (library.empty() ? DefaultLibraryName() : library.c_str())
              << ": "
              << (loaded.error().empty() ? "no QuorvaneCheckDocument"
                                         : loaded.error())
              << "\n";
    return 3;
  }
  char* buffer = nullptr;
  size_t length = 0;
  const int result =
      check(document.data(), document.size(), QUORVANE_UTF8, &buffer, &length);
  const std::string lines(buffer, length);
  release(buffer);
  if (result == -1) {
    std::cerr << "quorvane: " << lines;
    return 2;
  }
  SetBinaryStdout();
  std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  std::cout.flush();
  return result == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ExitOnInterrupt();
  std::string token, sbb_id, bbtype = "10", output, library;
  bool have_token = false, have_sbb_id = false, utf8 = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) {
        std::cerr << "quorvane: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      *into = argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--token") {
      value(&token);
      have_token = true;
    } else if (arg == "--token-file") {
      std::string file;
      value(&file);
      std::ifstream in_file;
      if (file != "-") in_file.open(file);
      std::istream& in = file == "-" ? std::cin : in_file;
      if (!std::getline(in, token)) {
        std::cerr << "quorvane: cannot read the token from " << file << "\n";
        return 2;
      }
      if (!token.empty() && token.back() == '\r') token.pop_back();
      have_token = true;
    } else if (arg == "--sbbid") {
      value(&sbb_id);
      have_sbb_id = true;
    } else if (arg == "--bbtype") {
      value(&bbtype);
    } else if (arg == "--output") {
      value(&output);
    } else if (arg == "--library") {
      value(&library);
    } else if (arg == "--utf8") {
      utf8 = true;
    } else if (arg == "check") {
      return CheckCommand(library, i + 1, argc, argv);
    } else {
      std::cerr << "quorvane: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (!have_token || !have_sbb_id) {
    std::cerr << "quorvane: a token and --sbbid are required\n" << kUsage;
    return 2;
  }
  std::string out;
  bool ok = false;
  {
    LoadedLibrary loaded(library);
    if (loaded.fn() == nullptr) {
      std::cerr << "quorvane: cannot load "
                << (library.empty() ? DefaultLibraryName() : library.c_str())
                << ": " << loaded.error() << "\n";
      return 3;
    }
    ok = loaded.fn()(token.c_str(), sbb_id.c_str(), bbtype.c_str(), &out);
  }

  if (!ok) {
    std::cerr << "quorvane: " << GbkToUtf8(out) << "\n";
    return 1;
  }
  const std::string text = utf8 ? DeclareUtf8(GbkToUtf8(out)) : out;
  if (output.empty()) {
    SetBinaryStdout();
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    return std::cout ? 0 : 3;
  }
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) {
    std::cerr << "quorvane: cannot write " << output << "\n";
    return 3;
  }
  return 0;
}
