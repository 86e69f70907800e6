// quorvane: a command-line host of libQuorvane.so.1 (Quorvane.dll). It loads
// the library at run time, as a Windows host loads the DLL, calls JsonToXml
// once and writes the document. The library reads test.ini and Lib/ from the
// directory of this program and logs into its Log/Quorvane/. Given one of
// the options of QuorvaneJsonToXmlEx (a home, a log directory, a deadline,
// the reason), or standard error being a terminal (the progress), it calls
// that entry instead, with the same document. `quorvane check` checks a
// stored document with the library's QuorvaneCheckDocument.
#include "quorvane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "base/log4z.h"
#include "base/text.h"
#include "base/xml_declaration.h"
#include "host_os.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "Usage: quorvane (--token TOKEN | --token-file FILE) --sbbid RETURN_ID "
    "[options]\n"
    "       quorvane check [--library PATH] FILE\n"
    "\n"
    "Fetches the report tables of one VAT return from the web service named "
    "in\n"
    "test.ini beside this program and prints its XML declaration document.\n"
#if defined(QUORVANE_INSTALLED_HOME)
    "Installed without a test.ini beside it, it reads test.ini and Lib/ of\n"
    "its installed home (" QUORVANE_INSTALLED_HOME
    " from its directory, /etc/quorvane\n"
    "for the packages) and logs into ~/.local/state/quorvane/log/quorvane/.\n"
#endif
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
    "  --reason           after the failure message, write the reason of the\n"
    "                     failure on standard error (the failing step and\n"
    "                     its cause, as the run log gives them)\n"
    "  --home DIR         the directory of test.ini and Lib/ (absolute;\n"
    "                     default: the directory of this program, or the\n"
    "                     installed home)\n"
    "  --log-dir DIR      the directory of the run-log files (absolute, made\n"
    "                     when missing; default: Log/Quorvane/ in the home)\n"
    "  --deadline SECONDS the bound of the whole call, a whole number from 1\n"
    "                     to 86400 (default: test.ini's deadline)\n"
    "  --library PATH     the library to load (default: libQuorvane.so.1,\n"
    "                     as the system's loader finds it, or Quorvane.dll\n"
    "                     beside this program on Windows)\n"
    "  --help             show this text\n"
    "When standard error is a terminal, a line there tells how far the call\n"
    "has come (3/8 附表二: three of the eight tables, the last one named).\n"
    "\n"
    "Exit status:\n"
    "  0  the document was written\n"
    "  1  the library answered with its failure message (shown on standard\n"
    "     error in UTF-8, with --reason followed by the reason; the run log\n"
    "     in Log/Quorvane/ of the home gives it too), also when the deadline\n"
    "     came\n"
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
using JsonToXmlExFn = int(QUORVANE_CALL*)(const char*, const char*, const char*,
                                          const QuorvaneOptions*, char**,
                                          size_t*);

// The most --deadline takes, as test.ini's deadline: a day.
constexpr unsigned long kMaxDeadlineSeconds = 86400;

// How the call is made when an option of QuorvaneJsonToXmlEx is given;
// texts as the command line gave them, in UTF-8.
struct CallOptions {
  bool reason = false;
  std::string home;
  std::string log_dir;
  // The log directory is the installed host's own choice, not the user's:
  // a path GBK cannot carry is dropped rather than refused.
  bool own_log_dir = false;
  unsigned int deadline_ms = 0;
  // Standard error when it is a terminal, for the progress line.
  std::unique_ptr<platform::Console> progress;

  bool Any() const {
    return reason || !home.empty() || !log_dir.empty() || deadline_ms != 0 ||
           progress != nullptr;
  }
};

// The progress line's state: one line each time a table is done, on the
// terminal of standard error, written without waiting (a terminal nobody
// reads must not hold the call up).
struct ProgressLine {
  bool utf8 = false;  // the label's encoding
  int shown = -1;     // the last `done` shown
  std::unique_ptr<platform::Console> console;
};

int QUORVANE_CALL ShowProgress(void* context, int done, int total,
                               const char* label) {
  ProgressLine* line = static_cast<ProgressLine*>(context);
  // The library also calls while a query runs, with the same numbers.
  if (done == line->shown) return 0;
  line->shown = done;
  const std::string text =
      ConsoleLine(std::to_string(done) + "/" + std::to_string(total) + " " +
                  (line->utf8 ? label : GbkToUtf8(label)));
  line->console->Write(text.data(), text.size());
  return 0;
}

// The answer of QuorvaneJsonToXmlEx for the call `options` describe, in
// *answer (GBK, or UTF-8 with `utf8`: the inputs are then given in UTF-8
// as their GBK bytes read); true with the document. Returns 2 for a path
// that GBK cannot carry without `utf8`, 3 when the library has no such
// entry, else 0.
int CallEx(const LoadedLibrary& loaded, const std::string& token,
           const std::string& sbb_id, const std::string& bbtype, bool utf8,
           CallOptions* call, std::string* answer, bool* ok) {
  const JsonToXmlExFn convert =
      reinterpret_cast<JsonToXmlExFn>(loaded.Find("QuorvaneJsonToXmlEx"));
  const FreeFn release = reinterpret_cast<FreeFn>(loaded.Find("QuorvaneFree"));
  if (convert == nullptr || release == nullptr) {
    std::cerr << "quorvane: the library has no QuorvaneJsonToXmlEx\n";
    return 3;
  }
  // The paths in the inputs' encoding: UTF-8 keeps every character, GBK
  // only its own.
  std::string home = call->home, log_dir = call->log_dir;
  if (!utf8) {
    const struct {
      const char* option;
      std::string* path;
    } paths[] = {{"--home", &home}, {"--log-dir", &log_dir}};
    for (const auto& p : paths) {
      if (Utf8ToGbk(std::string(*p.path), p.path)) continue;
      if (p.path == &log_dir && call->own_log_dir) {
        p.path->clear();  // the library then finds one itself
        continue;
      }
      std::cerr << "quorvane: " << p.option
                << " holds a character GBK lacks; give --utf8 as well\n";
      return 2;
    }
  }
  ProgressLine line;
  line.utf8 = utf8;
  line.console = std::move(call->progress);
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.flags =
      (utf8 ? QUORVANE_UTF8 : 0u) | (call->reason ? QUORVANE_REASON : 0u);
  options.home = home.c_str();
  options.logDir = log_dir.c_str();
  options.deadlineMs = call->deadline_ms;
  options.progress = line.console != nullptr ? ShowProgress : nullptr;
  options.context = &line;
  const std::string in[] = {token, sbb_id, bbtype};
  std::string given[3];
  for (int i = 0; i < 3; ++i) given[i] = utf8 ? GbkToUtf8(in[i]) : in[i];
  char* buffer = nullptr;
  size_t length = 0;
  *ok = convert(given[0].c_str(), given[1].c_str(), given[2].c_str(), &options,
                &buffer, &length) == 1;
  answer->assign(buffer, length);
  release(buffer);
  return 0;
}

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

#if defined(QUORVANE_INSTALLED_HOME)
// An installed host has no test.ini beside it (<bindir>/quorvane): its home
// is the installed one, QUORVANE_INSTALLED_HOME from the bindir
// (/usr/bin/../../etc/quorvane for the prefix /usr), and its run log goes
// to the user's own directory, as <home>/Log cannot be the place of every
// user's logs. A host directory of its own (test.ini beside the program)
// keeps the home of JsonToXml. Sets call->home, and call->log_dir unless
// given, when the program is installed so.
void TakeInstalledHome(CallOptions* call) {
  if (!call->home.empty()) return;
  platform::Platform* p = platform::Current();
  const std::wstring exe = p->ExecutablePath();
  const size_t slash = exe.rfind(L'/');
  if (slash == std::wstring::npos) return;
  const std::wstring dir = exe.substr(0, slash + 1);
  bool is_directory = false;
  if (p->GetAttributes(dir + L"test.ini", &is_directory)) return;
  const std::string home =
      std::filesystem::path(p->NativePath(dir) + QUORVANE_INSTALLED_HOME)
          .lexically_normal()
          .string();
  if (!p->GetAttributes(p->PathFromNative(home), &is_directory) ||
      !is_directory) {
    return;
  }
  call->home = home;
  std::wstring base, below;
  if (call->log_dir.empty() && p->PerUserLogDirectory(&base, &below)) {
    call->log_dir =
        p->NativePath(JoinPath(JoinPath(base, below), log4z::ProcessName()));
    call->own_log_dir = true;
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  ExitOnInterrupt();
  std::string token, sbb_id, bbtype = "10", output, library;
  bool have_token = false, have_sbb_id = false, utf8 = false;
  CallOptions call;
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
    } else if (arg == "--reason") {
      call.reason = true;
    } else if (arg == "--home" || arg == "--log-dir") {
      std::string& dir = arg == "--home" ? call.home : call.log_dir;
      value(&dir);  // steps over the value; taken as UTF-8 below
      dir = Utf8Argument(argv, i);
      if (dir.empty()) {
        std::cerr << "quorvane: " << arg << " needs a directory\n" << kUsage;
        return 2;
      }
    } else if (arg == "--deadline") {
      std::string seconds;
      value(&seconds);
      char* end = nullptr;
      const unsigned long n = std::strtoul(seconds.c_str(), &end, 10);
      if (seconds.empty() || seconds[0] < '0' || seconds[0] > '9' ||
          *end != '\0' || n < 1 || n > kMaxDeadlineSeconds) {
        std::cerr << "quorvane: --deadline takes a whole number of seconds "
                     "from 1 to 86400, not "
                  << seconds << "\n"
                  << kUsage;
        return 2;
      }
      call.deadline_ms = static_cast<unsigned int>(n * 1000);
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
  bool called_ex = false;
  {
    LoadedLibrary loaded(library);
    if (loaded.fn() == nullptr) {
      std::cerr << "quorvane: cannot load "
                << (library.empty() ? DefaultLibraryName() : library.c_str())
                << ": " << loaded.error() << "\n";
      return 3;
    }
#if defined(QUORVANE_INSTALLED_HOME)
    TakeInstalledHome(&call);
#endif
    call.progress = platform::Current()->OpenConsole();
    called_ex = call.Any();
    if (!called_ex) {
      // The reference: the document of JsonToXml itself.
      ok = loaded.fn()(token.c_str(), sbb_id.c_str(), bbtype.c_str(), &out);
    } else if (const int status = CallEx(loaded, token, sbb_id, bbtype, utf8,
                                         &call, &out, &ok)) {
      return status;
    }
  }
  const bool answered_utf8 = utf8 && called_ex;
  if (!ok) {
    // The failure message, and under --reason the reason's line after it.
    std::cerr << "quorvane: " << (answered_utf8 ? out : GbkToUtf8(out)) << "\n";
    return 1;
  }
  // The options entry hands the UTF-8 document out itself.
  const std::string text =
      utf8 && !answered_utf8 ? DeclareUtf8(GbkToUtf8(out)) : out;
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
