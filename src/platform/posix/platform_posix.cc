// POSIX implementation of the platform seam (Linux).
#if defined(_WIN32)
#error "platform_posix.cc is for POSIX builds; Windows builds use win32/"
#endif

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// iconv descriptors are not thread-safe; each conversion opens its own.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw ConversionError(
          std::string("iconv_open failed: ") + std::strerror(errno),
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
        throw ConversionError(
            std::string("iconv failed: ") + std::strerror(errno),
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
      out.append(buffer,
                 static_cast<size_t>((o - reinterpret_cast<char*>(buffer)) /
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
        throw ConversionError(
            std::string("iconv failed: ") + std::strerror(errno),
            static_cast<uint32_t>(errno));
      }
    }
    i = run_end;
  }
  return out;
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

int64_t CreationTime(int dir_fd, const char* name, const struct stat& st) {
#if defined(STATX_BTIME)
  struct statx stx;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) == 0 &&
      (stx.stx_mask & STATX_BTIME) != 0) {
    return static_cast<int64_t>(stx.stx_btime.tv_sec);
  }
#endif
  return static_cast<int64_t>(st.st_ctime);
}

std::string ErrnoText(int e) { return std::strerror(e); }

// A descriptor closed when the holder goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

using FileId = std::pair<dev_t, ino_t>;

FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The directory `name` below `dir_fd`, never through a link.
int OpenDirectoryAt(int dir_fd, const char* name) {
  return openat(dir_fd, name,
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

// The names in the directory open as `dir_fd`, "." and ".." left out.
bool ReadNames(int dir_fd, std::vector<std::string>* names) {
  names->clear();
  int copy = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return false;
  }
  rewinddir(d);
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names->emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

// Deletes the entry `name` below `dir_fd` that is not a directory. A
// regular file whose exclusive lock another open holds (a log file being
// written) is kept: false. The lock is tested and held across the unlink,
// so a writer that locks after it sees that its file is gone.
bool RemoveUnlessHeld(int dir_fd, const char* name, const struct stat& st) {
  if (S_ISREG(st.st_mode)) {
    Fd file(openat(dir_fd, name,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() >= 0) {
      struct stat now;
      if (fstat(file.get(), &now) == 0 && IdOf(now) == IdOf(st) &&
          flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;  // held by a writer
      }
      return unlinkat(dir_fd, name, 0) == 0;
    }
  }
  return unlinkat(dir_fd, name, 0) == 0;
}

// Deletes everything below the directory open as `root_fd` with an
// explicit stack: the walk holds one directory open at a time and climbs
// back through "..", checking that it lands where it came from. Returns
// true when the directory is empty afterwards.
bool EmptyDirectory(int root_fd) {
  struct Level {
    FileId id;
    std::string name;             // in the level above
    std::set<std::string> tried;  // subdirectories already walked
  };
  struct stat st;
  if (fstat(root_fd, &st) != 0) return false;
  std::vector<Level> stack;
  stack.push_back({IdOf(st), std::string(), {}});
  std::set<FileId> on_stack = {IdOf(st)};
  Fd current(fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return false;

  bool complete = true;
  std::vector<std::string> names;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!ReadNames(current.get(), &names)) {
      complete = false;
      names.clear();
    }
    std::string next;
    for (const std::string& name : names) {
      struct stat entry;
      if (fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) !=
          0) {
        continue;  // gone meanwhile
      }
      if (!S_ISDIR(entry.st_mode)) {
        if (!RemoveUnlessHeld(current.get(), name.c_str(), entry)) {
          complete = false;
        }
      } else if (next.empty() && level.tried.count(name) == 0 &&
                 on_stack.count(IdOf(entry)) == 0) {
        next = name;
      }
    }
    if (!next.empty()) {
      level.tried.insert(next);
      Fd child(OpenDirectoryAt(current.get(), next.c_str()));
      struct stat child_st;
      if (child.get() < 0 || fstat(child.get(), &child_st) != 0) {
        complete = false;
        continue;
      }
      on_stack.insert(IdOf(child_st));
      stack.push_back({IdOf(child_st), next, {}});
      current.reset(child.release());
      continue;
    }
    if (stack.size() == 1) break;
    // This level is as empty as it gets: climb and remove it.
    Fd parent(OpenDirectoryAt(current.get(), ".."));
    struct stat parent_st;
    if (parent.get() < 0 || fstat(parent.get(), &parent_st) != 0 ||
        IdOf(parent_st) != stack[stack.size() - 2].id) {
      return false;  // moved under the walk: stop rather than go astray
    }
    const std::string name = level.name;
    on_stack.erase(level.id);
    stack.pop_back();
    current.reset(parent.release());
    if (unlinkat(current.get(), name.c_str(), AT_REMOVEDIR) != 0) {
      complete = false;
    }
  }
  return complete;
}

constexpr int kLockAttempts = 1000;

// Opens `native` as `mode` says; see FileMode.
std::FILE* OpenNative(const std::string& native, FileMode mode,
                      std::string* reason) {
  auto fail = [&](const std::string& why) -> std::FILE* {
    if (reason != nullptr) *reason = why;
    return nullptr;
  };
  if (native.empty()) return fail("empty path");
  if (mode == FileMode::kReadRegular) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    Fd fd(open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return fail(ErrnoText(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) {
      return fail(S_ISDIR(st.st_mode) ? "a directory, not a regular file"
                                      : "not a regular file");
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd.get(), "rb");
    if (file == nullptr) return fail(ErrnoText(errno));
    fd.release();
    return file;
  }
  // The log file. A name that was deleted between the open and the lock
  // (RemoveTree holds the lock while it unlinks) is opened again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd(open(native.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                   O_CLOEXEC | O_NOCTTY,
               0666));  // less the umask, as fopen creates files
    if (fd.get() < 0) return fail(ErrnoText(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // The delete holds the lock only while it unlinks. Anyone who can read
    // the file can lock it too, so the writer never waits for the lock: if
    // it stays taken, the file is written without it.
    for (int spin = 0;
         spin < kLockAttempts && flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
         ++spin) {
      sched_yield();
    }
    struct stat named;
    if (lstat(native.c_str(), &named) != 0 || IdOf(named) != IdOf(st)) {
      continue;
    }
    std::FILE* file = fdopen(fd.get(), "ab");
    if (file == nullptr) return fail(ErrnoText(errno));
    fd.release();
    return file;
  }
  return fail("deleted while it was opened");
}

// A terminal opened for writing on its own, without O_NONBLOCK shared
// with the host's standard error.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(int fd) : fd_(fd) {}

  bool Write(const char* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd_.get(), data + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return false;  // EAGAIN: the terminal takes no more now
      }
    }
    return true;
  }

 private:
  Fd fd_;
};

// A new open file description of the terminal at standard error, so that
// O_NONBLOCK applies to the log writer's writes alone.
int OpenTerminalOfStandardError() {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char name[PATH_MAX];
  if (ttyname_r(STDERR_FILENO, name, sizeof(name)) == 0) {
    const int fd = open(name, kFlags);
    if (fd >= 0) return fd;
  }
  // A terminal without a name in /dev (a container's): the same device
  // through the descriptor's own link.
  return open("/proc/self/fd/2", kFlags);
}

class PosixPlatform : public Platform {
 public:
  std::wstring ExecutablePath() override {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::wstring();
    return PathBytesToWide(std::string(buffer.data(), static_cast<size_t>(n)));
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
    return PathWideToBytes(std::wstring(path.c_str()));
  }

  std::wstring PathFromNative(const std::string& bytes) override {
    return PathBytesToWide(bytes);
  }

  bool IsAbsolutePath(const std::wstring& path) override {
    return !path.empty() && (path[0] == L'/' || path[0] == L'\\');
  }

  std::FILE* OpenFile(const std::wstring& path, FileMode mode,
                      std::string* reason) override {
    return OpenNative(NativePath(path), mode, reason);
  }

  bool GetAttributes(const std::wstring& path, bool* is_directory) override {
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0) return false;
    if (is_directory != nullptr) *is_directory = S_ISDIR(st.st_mode);
    return true;
  }

  bool NothingAt(const std::wstring& path) override {
    struct stat st;
    return lstat(NativePath(path).c_str(), &st) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
  }

  uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) override {
    std::string native = NativePath(pattern);
    size_t slash = native.rfind('/');
    std::string dir =
        slash == std::string::npos ? "." : native.substr(0, slash);
    if (dir.empty()) dir = "/";
    std::wstring name_pattern = PathBytesToWide(
        slash == std::string::npos ? native : native.substr(slash + 1));

    Fd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (dir_fd.get() < 0) return ErrnoToWin32(errno);
    std::vector<std::string> names;
    if (!ReadNames(dir_fd.get(), &names)) return ErrnoToWin32(errno);
    names.push_back(".");
    names.push_back("..");
    std::sort(names.begin(), names.end());

    bool any = false;
    for (const std::string& name : names) {
      DirEntry entry;
      entry.name = PathBytesToWide(name);
      if (!WildcardMatch(name_pattern, entry.name)) continue;
      struct stat st;
      if (fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;  // vanished meanwhile
      }
      any = true;
      entry.is_directory = S_ISDIR(st.st_mode);
      entry.is_link = S_ISLNK(st.st_mode);
      entry.device = static_cast<uint64_t>(st.st_dev);
      entry.inode = static_cast<uint64_t>(st.st_ino);
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.creation_time = CreationTime(dir_fd.get(), name.c_str(), st);
      uint32_t r = visit(entry);
      if (r != 0) return r;
    }
    return any ? kListOk : kErrorFileNotFound;
  }

  bool RemoveFile(const std::wstring& path) override {
    return unlink(NativePath(path).c_str()) == 0;
  }

  bool RemoveTree(const std::wstring& path) override {
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) return false;
    Fd root(open(native.c_str(),
                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (root.get() < 0) {
      // Not a directory (a file, or a link, which goes itself).
      return (errno == ENOTDIR || errno == ELOOP) &&
             unlink(native.c_str()) == 0;
    }
    const bool emptied = EmptyDirectory(root.get());
    root.reset();
    return emptied && rmdir(native.c_str()) == 0;
  }

  bool MakeDirectories(const std::wstring& path) override {
    const std::filesystem::path native(NativePath(path));
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
    return std::filesystem::is_directory(native, ec);
  }

  // POSIX has no system debugger channel: like OutputDebugString with no
  // debugger attached, the text goes nowhere.
  void DebugOutput(const std::wstring&) override {}
  void DebugOutputNarrow(const std::string&) override {}
  bool DebugOutputWanted() override { return false; }

  std::unique_ptr<Console> OpenConsole() override {
    if (!isatty(STDERR_FILENO)) return nullptr;
    const int fd = OpenTerminalOfStandardError();
    if (fd < 0) return nullptr;
    struct stat st;
    // The name led to a terminal, not to whatever replaced it.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<TerminalConsole>(fd);
  }

  void BlockBrokenPipeSignal() override {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  }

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

  void ReleaseFreeMemory() override {
#if defined(__GLIBC__)
    // glibc keeps freed pages inside its heap resident; the trim returns
    // the whole free pages among the blocks still in use as well.
    malloc_trim(0);
#endif
  }
};

}  // namespace

Platform* Platform::Default() {
  static NeverDestroyed<PosixPlatform> instance;
  return instance.get();
}

}  // namespace platform
