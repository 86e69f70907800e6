// quorvane_soak_host: many whole runs in one host process. It loads
// libQuorvane.so at run time as the command-line host does, calls JsonToXml
// again and again and prints the process's resident memory and open file
// descriptors after chosen runs, so that a slow leak of memory or of
// descriptors shows between an early and a late reading.
//
// The library reads test.ini and Lib/ from this program's directory and
// logs into its Log/Quorvane/, so the program runs from a host directory
// (scripts/soak lays one out).
//
// Output on standard output, one line per reading:
//   after run 100: rss_kib 10232 fds 4
// Exit status: 0 when every call returned 1 with the same document as the
// first; 1 otherwise; 2 for a usage error; 3 when the library cannot be
// loaded.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

namespace {

using JsonToXmlFn = bool (*)(const char*, const char*, const char*,
                             std::string*);

const char kUsage[] =
    "Usage: quorvane_soak_host --token TOKEN --sbbid RETURN_ID [options]\n"
    "  --runs N         whole runs to make (default 2000)\n"
    "  --report-at N    also print the reading after run N (repeatable;\n"
    "                   default 100); the last run is always printed\n"
    "  --library PATH   the library (default: libQuorvane.so beside this "
    "program)\n"
    "  --keep-loaded    do not unload the library at the end\n";

std::string ExeDir() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// VmRSS of /proc/self/status in KiB; -1 when it cannot be read.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Open descriptors of this process, the one the count itself uses left out.
int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  const int own = dirfd(dir);
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == own) continue;
    ++count;
  }
  closedir(dir);
  return count;
}

bool ParseCount(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string token, sbb_id, library;
  long runs = 2000;
  std::set<long> report_at;
  bool keep_loaded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long number = 0;
    if (arg == "--token" && has_value) {
      token = argv[++i];
    } else if (arg == "--sbbid" && has_value) {
      sbb_id = argv[++i];
    } else if (arg == "--library" && has_value) {
      library = argv[++i];
    } else if (arg == "--runs" && has_value &&
               ParseCount(argv[i + 1], &number)) {
      runs = number;
      ++i;
    } else if (arg == "--report-at" && has_value &&
               ParseCount(argv[i + 1], &number)) {
      report_at.insert(number);
      ++i;
    } else if (arg == "--keep-loaded") {
      keep_loaded = true;
    } else {
      std::cerr << "quorvane_soak_host: bad argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (token.empty() || sbb_id.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (report_at.empty()) report_at.insert(100);
  report_at.insert(runs);
  if (library.empty()) library = ExeDir() + "libQuorvane.so";

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::cerr << "quorvane_soak_host: cannot load " << library << ": "
              << dlerror() << "\n";
    return 3;
  }
  auto json_to_xml = reinterpret_cast<JsonToXmlFn>(dlsym(handle, "JsonToXml"));
  if (json_to_xml == nullptr) {
    std::cerr << "quorvane_soak_host: " << library << " has no JsonToXml\n";
    return 3;
  }

  std::string first;
  long failures = 0;
  for (long run = 1; run <= runs; ++run) {
    std::string out;
    const bool ok = json_to_xml(token.c_str(), sbb_id.c_str(), "10", &out);
    if (run == 1 && ok) first = out;
    if (!ok || out != first) {
      if (failures++ < 5) {
        std::cout << "run " << run << ": "
                  << (ok ? "another document" : "failed") << std::endl;
      }
    }
    if (report_at.count(run) != 0) {
      std::cout << "after run " << run << ": rss_kib " << ResidentKib()
                << " fds " << OpenDescriptors() << std::endl;
    }
  }
  if (!keep_loaded) dlclose(handle);
  if (failures > 0) {
    std::cout << failures << " of " << runs << " runs failed" << std::endl;
    return 1;
  }
  return 0;
}
