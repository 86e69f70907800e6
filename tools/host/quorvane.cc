// quorvane: a command-line host of libQuorvane.so (Quorvane.dll). It loads the
// library at run time, as a Windows host loads the DLL, calls JsonToXml once
// and writes the document. The library reads test.ini and Lib/ from the
// directory of this program and logs into its Log/Quorvane/.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "base/xml_declaration.h"
#include "host_os.h"

namespace {

const char kUsage[] =
    "Usage: quorvane (--token TOKEN | --token-file FILE) --sbbid RETURN_ID "
    "[options]\n"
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
    "  --library PATH     the library to load (default: libQuorvane.so, or\n"
    "                     Quorvane.dll on Windows, beside this program)\n"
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
    "(STATUS_CONTROL_C_EXIT on Windows), also during a call.\n";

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
