// POSIX implementation of the platform seam (Linux).
#if defined(_WIN32)
#error "platform_posix.cc is for POSIX builds; Windows builds use win32/"
#endif

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/profile_text.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// iconv descriptors are not thread-safe; each conversion opens its own.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw ConversionError(std::string("iconv_open failed: ") +
                                std::strerror(errno),
                            static_cast<uint32_t>(errno));
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// GBK bytes of the code points in `text`; a character the code page lacks
// becomes '?', as the Win32 conversion writes the default character.
std::string WideToGbk(const std::wstring& text) {
  std::string out;
  out.reserve(text.size() * 2);
  Iconv cv("CP936", "WCHAR_T");
  size_t i = 0;
  const size_t n = text.size();
  char buffer[4096];
  while (i < n) {
    // ASCII passes unchanged and is by far the most common case.
    if (static_cast<uint32_t>(text[i]) < 0x80) {
      out.push_back(static_cast<char>(text[i]));
      ++i;
      continue;
    }
    size_t run_end = i;
    while (run_end < n && static_cast<uint32_t>(text[run_end]) >= 0x80) {
      ++run_end;
    }
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data() + i));
    size_t in_left = (run_end - i) * sizeof(wchar_t);
    while (in_left > 0) {
      char* o = buffer;
      size_t o_left = sizeof(buffer);
      size_t r = iconv(cv.get(), &in, &in_left, &o, &o_left);
      out.append(buffer, static_cast<size_t>(o - buffer));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
          out.push_back('?');
          in += sizeof(wchar_t);
          in_left -= sizeof(wchar_t);
          iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
          continue;
        }
        throw ConversionError(std::string("iconv failed: ") +
                                  std::strerror(errno),
                              static_cast<uint32_t>(errno));
      }
    }
    i = run_end;
  }
  return out;
}

// Code points of GBK bytes; a byte sequence that is not GBK becomes U+FFFD.
std::wstring GbkToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  Iconv cv("WCHAR_T", "CP936");
  size_t i = 0;
  const size_t n = text.size();
  wchar_t buffer[2048];
  while (i < n) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(static_cast<wchar_t>(text[i]));
      ++i;
      continue;
    }
    size_t run_end = i;
    while (run_end < n && static_cast<unsigned char>(text[run_end]) >= 0x80) {
      ++run_end;
    }
    // A trail byte may be ASCII-range (0x40..0x7E): take one more byte.
    if (run_end < n) ++run_end;
    char* in = const_cast<char*>(text.data() + i);
    size_t in_left = run_end - i;
    while (in_left > 0) {
      char* o = reinterpret_cast<char*>(buffer);
      size_t o_left = sizeof(buffer);
      size_t r = iconv(cv.get(), &in, &in_left, &o, &o_left);
      out.append(buffer, static_cast<size_t>(
                             (o - reinterpret_cast<char*>(buffer)) /
                             static_cast<ptrdiff_t>(sizeof(wchar_t))));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
          out.push_back(L'\xFFFD');
          ++in;
          --in_left;
          iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
          continue;
        }
        throw ConversionError(std::string("iconv failed: ") +
                                  std::strerror(errno),
                              static_cast<uint32_t>(errno));
      }
    }
    i = run_end;
  }
  return out;
}

std::string Narrow(const std::wstring& text) {
  return WideToUtf8Text(text);
}

// Win32 wildcard match of one name: '*' any run, '?' one character, case
// ignored; "*.*" matches every name, with or without a dot.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& name) {
  if (pattern == L"*.*" || pattern == L"*") return true;
  size_t p = 0, n = 0, star = std::wstring::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == L'?' ||
         std::towlower(static_cast<wint_t>(pattern[p])) ==
             std::towlower(static_cast<wint_t>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = n;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == L'*' || pattern[p] == L'.')) ++p;
  return p == pattern.size();
}

uint32_t ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    default:
      return 0x20000000u | static_cast<uint32_t>(e);  // customer bit
  }
}

int64_t CreationTime(const std::string& path, const struct stat& st) {
#if defined(STATX_BTIME)
  struct statx stx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) ==
          0 &&
      (stx.stx_mask & STATX_BTIME) != 0) {
    return static_cast<int64_t>(stx.stx_btime.tv_sec);
  }
#endif
  return static_cast<int64_t>(st.st_ctime);
}

class PosixPlatform : public Platform {
 public:
  std::wstring ExecutablePath() override {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::wstring();
    return Utf8ToWideText(std::string(buffer.data(), static_cast<size_t>(n)));
  }

  size_t ReadProfileString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& def, wchar_t* buffer,
                           size_t capacity, const std::wstring& path) override {
    std::wstring value = ProfileDefault(def);
    std::ifstream in(NativePath(path), std::ios::binary);
    if (in) {
      std::string bytes((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
      if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
      FindProfileValue(Utf8ToWideText(bytes), section, key, &value);
    }
    return CopyProfileValue(value, buffer, capacity);
  }

  std::string WideToNarrow(const std::wstring& text, CodePage cp) override {
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) return WideToNarrow(text.substr(0, nul), cp);
    return cp == CodePage::kUtf8 ? WideToUtf8Text(text) : WideToGbk(text);
  }

  std::wstring NarrowToWide(const std::string& text, CodePage cp) override {
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) return NarrowToWide(text.substr(0, nul), cp);
    return cp == CodePage::kUtf8 ? Utf8ToWideText(text) : GbkToWide(text);
  }

  std::string NativePath(const std::wstring& path) override {
    std::string out = Narrow(std::wstring(path.c_str()));
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
  }

  bool GetAttributes(const std::wstring& path, bool* is_directory) override {
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0) return false;
    if (is_directory != nullptr) *is_directory = S_ISDIR(st.st_mode);
    return true;
  }

  uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) override {
    std::string native = NativePath(pattern);
    size_t slash = native.rfind('/');
    std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
    if (dir.empty()) dir = "/";
    std::wstring name_pattern = Utf8ToWideText(
        slash == std::string::npos ? native : native.substr(slash + 1));

    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return ErrnoToWin32(errno);
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());

    bool any = false;
    for (const std::string& name : names) {
      DirEntry entry;
      entry.name = Utf8ToWideText(name);
      if (!WildcardMatch(name_pattern, entry.name)) continue;
      std::string full = dir + "/" + name;
      struct stat st;
      if (lstat(full.c_str(), &st) != 0) continue;  // vanished meanwhile
      any = true;
      entry.is_directory = S_ISDIR(st.st_mode);
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.creation_time = CreationTime(full, st);
      uint32_t r = visit(entry);
      if (r != 0) return r;
    }
    return any ? kListOk : kErrorFileNotFound;
  }

  bool RemoveFile(const std::wstring& path) override {
    return unlink(NativePath(path).c_str()) == 0;
  }

  bool RemoveTree(const std::wstring& path) override {
    std::error_code ec;
    std::uintmax_t n = std::filesystem::remove_all(NativePath(path), ec);
    return !ec && n > 0;
  }

  bool MakeDirectories(const std::string& native_path) override {
    std::error_code ec;
    std::filesystem::create_directories(native_path, ec);
    return std::filesystem::is_directory(native_path, ec);
  }

  // POSIX has no system debugger channel: like OutputDebugString with no
  // debugger attached, the text goes nowhere.
  void DebugOutput(const std::wstring&) override {}
  void DebugOutputNarrow(const std::string&) override {}
  bool DebugOutputWanted() override { return false; }

  int64_t Now() override { return static_cast<int64_t>(time(nullptr)); }

  void LocalTime(int64_t t, std::tm* out) override {
    time_t tt = static_cast<time_t>(t);
    localtime_r(&tt, out);
  }

  void CurrentLocalTime(std::tm* out, int* milliseconds) override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    localtime_r(&ts.tv_sec, out);
    if (milliseconds != nullptr)
      *milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
  }

  uint32_t CurrentThreadId() override {
    return static_cast<uint32_t>(syscall(SYS_gettid));
  }
  uint32_t ProcessId() override { return static_cast<uint32_t>(getpid()); }
};

}  // namespace

Platform* Platform::Default() {
  static PosixPlatform instance;
  return &instance;
}

void WriteStandardError(const char* data, size_t size) {
  std::fwrite(data, 1, size, stderr);
}

}  // namespace platform
