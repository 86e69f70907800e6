// quorvane: a command-line host of libQuorvane.so. It loads the library at
// run time, as a Windows host loads the DLL, calls JsonToXml once and writes
// the document. The library reads test.ini and Lib/ from the directory of
// this program and logs into its Log/Quorvane/.
#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using JsonToXmlFn = bool (*)(const char*, const char*, const char*,
                             std::string*);

const char kUsage[] =
    "Usage: quorvane --token TOKEN --sbbid RETURN_ID [options]\n"
    "\n"
    "Fetches the report tables of one VAT return from the web service named in\n"
    "test.ini beside this program and prints its XML declaration document.\n"
    "\n"
    "Options:\n"
    "  --token TOKEN      access token of the web service\n"
    "  --token-file FILE  read the token from the first line of FILE ('-' for\n"
    "                     standard input), so that it does not show in the\n"
    "                     process list; one of --token and --token-file is\n"
    "                     required\n"
    "  --sbbid ID         identifier of the return on the web service (required)\n"
    "  --bbtype TYPE      report type code (default 10, the only one served)\n"
    "  --output FILE      write the document to FILE instead of standard output\n"
    "  --utf8             convert the document from GBK to UTF-8\n"
    "  --library PATH     the library to load (default: libQuorvane.so beside\n"
    "                     this program)\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 with the document written; 1 when the library answers with\n"
    "its failure message (shown on standard error in UTF-8; the reason is in\n"
    "Log/Quorvane/ beside this program); 2 for a usage error; 3 when the\n"
    "library cannot be loaded or the output cannot be written.\n";

std::string ExeDir() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "./";
  std::string path(buffer.data(), static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// GBK to UTF-8; bytes that are not GBK become U+FFFD.
std::string GbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string out;
  char* in = const_cast<char*>(gbk.data());
  size_t in_left = gbk.size();
  std::vector<char> buffer(65536);
  while (in_left > 0) {
    char* o = buffer.data();
    size_t o_left = buffer.size();
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer.data(), static_cast<size_t>(o - buffer.data()));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (library.empty()) library = ExeDir() + "libQuorvane.so";

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::cerr << "quorvane: cannot load " << library << ": " << dlerror()
              << "\n";
    return 3;
  }
  auto json_to_xml =
      reinterpret_cast<JsonToXmlFn>(dlsym(handle, "JsonToXml"));
  if (json_to_xml == nullptr) {
    std::cerr << "quorvane: " << library << " has no JsonToXml\n";
    dlclose(handle);
    return 3;
  }

  std::string out;
  const bool ok =
      json_to_xml(token.c_str(), sbb_id.c_str(), bbtype.c_str(), &out);
  dlclose(handle);

  if (!ok) {
    std::cerr << "quorvane: " << GbkToUtf8(out) << "\n";
    return 1;
  }
  const std::string text = utf8 ? GbkToUtf8(out) : out;
  if (output.empty()) {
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
