#include <dlfcn.h>
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "host_os.h"

// By its SONAME, as the system's loader finds it: through this program's
// RUNPATH (in the build tree $ORIGIN, the directory of the copy beside it;
// none when installed), then the system's library directories.
const char* DefaultLibraryName() { return "libQuorvane.so.1"; }

// Under AddressSanitizer the library stays mapped after dlclose: the leak
// check at exit walks every thread's dynamic TLS, and this toolchain's walk
// can fault on the slot of a library already unmapped.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

LoadedLibrary::LoadedLibrary(const std::string& requested) {
  const std::string path = requested.empty() ? DefaultLibraryName() : requested;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
  if (handle_ == nullptr) {
    error_ = dlerror();
    return;
  }
  fn_ = reinterpret_cast<JsonToXmlFn>(dlsym(handle_, "JsonToXml"));
  if (fn_ == nullptr) error_ = "no JsonToXml in " + path;
}

void* LoadedLibrary::Find(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void ExitOnInterrupt() {}

void SetBinaryStdout() {}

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

bool Utf8ToGbk(const std::string& utf8, std::string* gbk) {
  iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  gbk->clear();
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  std::vector<char> buffer(65536);
  bool ok = true;
  while (ok && in_left > 0) {
    char* o = buffer.data();
    size_t o_left = buffer.size();
    const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    gbk->append(buffer.data(), static_cast<size_t>(o - buffer.data()));
    ok = r != static_cast<size_t>(-1) || errno == E2BIG;
  }
  iconv_close(cd);
  return ok;
}

std::string Utf8Argument(char** argv, int index) { return argv[index]; }

std::string ConsoleLine(const std::string& utf8) { return utf8 + "\n"; }
