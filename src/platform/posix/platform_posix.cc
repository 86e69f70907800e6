// POSIX implementation of the platform seam (Linux).
#if defined(_WIN32)
#error "platform_posix.cc is for POSIX builds; Windows builds use win32/"
#endif

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// The bit ErrnoToWin32 marks an errno value with (Win32's customer bit).
constexpr uint32_t kErrnoBit = 0x20000000u;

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

  // Converts the `size` bytes at `in` and appends what comes out, units of
  // Unit, to *out. Where the input cannot be converted (EILSEQ, EINVAL),
  // its next `skip` bytes become `replacement` and the conversion goes on
  // after them. Throws ConversionError for any other failure.
  template <class Unit>
  void Append(const char* in, size_t size, size_t skip, Unit replacement,
              std::basic_string<Unit>* out) {
    char* from = const_cast<char*>(in);
    size_t left = size;
    Unit buffer[4096 / sizeof(Unit)];
    while (left > 0) {
      char* to = reinterpret_cast<char*>(buffer);
      size_t room = sizeof(buffer);
      const size_t r = iconv(cd_, &from, &left, &to, &room);
      out->append(buffer,
                  static_cast<size_t>((to - reinterpret_cast<char*>(buffer)) /
                                      static_cast<ptrdiff_t>(sizeof(Unit))));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (errno != EILSEQ && errno != EINVAL) {
        throw ConversionError(
            std::string("iconv failed: ") + std::strerror(errno),
            static_cast<uint32_t>(errno));
      }
      out->push_back(replacement);
      from += skip;
      left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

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
    cv.Append(reinterpret_cast<const char*>(text.data() + i),
              (run_end - i) * sizeof(wchar_t), sizeof(wchar_t), '?', &out);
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
    cv.Append(text.data() + i, run_end - i, 1, L'\xFFFD', &out);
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
    case EROFS:
      return kErrorAccessDenied;
    default:
      return kErrnoBit | static_cast<uint32_t>(e);  // customer bit
  }
}

// "EMFILE: Too many open files": the name tells a programmer, the text a
// user.
std::string ErrnoText(int e) {
  const char* name = strerrorname_np(e);
  const std::string text = std::strerror(e);
  return name != nullptr ? std::string(name) + ": " + text : text;
}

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

// What the walks need to know of an entry, in one statx call.
struct EntryStat {
  mode_t mode = 0;
  FileId id;
  uint64_t size = 0;
  int64_t created = 0;  // birth time where recorded, else change time
  int64_t modified = 0;
  uint64_t mount = 0;  // the mount's id, when the kernel tells
  bool mount_known = false;
};

// Stats `name` in `dir_fd` without following a link; an empty name stats
// the directory `dir_fd` itself.
bool StatAt(int dir_fd, const char* name, EntryStat* out) {
  struct statx stx;
  const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID,
            &stx) == 0) {
    out->mode = stx.stx_mode;
    out->id = {makedev(stx.stx_dev_major, stx.stx_dev_minor),
               static_cast<ino_t>(stx.stx_ino)};
    out->size = stx.stx_size;
    out->created = (stx.stx_mask & STATX_BTIME) != 0
                       ? static_cast<int64_t>(stx.stx_btime.tv_sec)
                       : static_cast<int64_t>(stx.stx_ctime.tv_sec);
    out->modified = static_cast<int64_t>(stx.stx_mtime.tv_sec);
    out->mount_known = (stx.stx_mask & STATX_MNT_ID) != 0;
    out->mount = out->mount_known ? stx.stx_mnt_id : 0;
    return true;
  }
  if (errno != ENOSYS) return false;
  struct stat st;
  if (fstatat(dir_fd, name, &st, flags) != 0) return false;
  out->mode = st.st_mode;
  out->id = {st.st_dev, st.st_ino};
  out->size = static_cast<uint64_t>(st.st_size);
  out->created = static_cast<int64_t>(st.st_ctime);
  out->modified = static_cast<int64_t>(st.st_mtime);
  out->mount_known = false;
  return true;
}

// True when `entry` lies on the same mount as `top`: the same device and,
// where the kernel tells, the same mount (a bind mount of a directory of
// the same file system has the same device).
bool SameMount(const EntryStat& top, const EntryStat& entry) {
  if (top.id.first != entry.id.first) return false;
  return !top.mount_known || !entry.mount_known || top.mount == entry.mount;
}

DirEntry EntryOf(const std::string& name, const EntryStat& st) {
  DirEntry entry;
  entry.name = PathBytesToWide(name);
  entry.is_directory = S_ISDIR(st.mode);
  entry.is_link = S_ISLNK(st.mode);
  entry.is_regular = S_ISREG(st.mode);
  entry.device = static_cast<uint64_t>(st.id.first);
  entry.inode = static_cast<uint64_t>(st.id.second);
  entry.size = st.size;
  entry.creation_time = st.created;
  entry.modification_time = st.modified;
  return entry;
}

// An open directory of this seam.
class PosixDirectory : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

int FdOf(const std::shared_ptr<Directory>& dir) {
  return dir == nullptr ? -1 : static_cast<PosixDirectory*>(dir.get())->fd();
}

// True for one component of a path: not empty, no '/', not "." or "..".
bool IsOneName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." &&
         name != "..";
}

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

// Deletes the entry `name` below `dir_fd` that is not a directory, when it
// still is the one `st` describes. A regular file whose exclusive lock
// another open holds (a log file being written) is kept: false. The lock
// is tested and held across the unlink, so a writer that locks after it
// sees that its file is gone. A regular file this process cannot open to
// ask for the lock (someone else's, or one without read permission) is
// kept too: whether it is held cannot be told.
bool RemoveUnlessHeld(int dir_fd, const char* name, const EntryStat& st) {
  if (S_ISREG(st.mode)) {
    Fd file(openat(dir_fd, name,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return false;
    EntryStat now;
    if (!StatAt(file.get(), "", &now) || now.id != st.id) return false;
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;  // held
    return unlinkat(dir_fd, name, 0) == 0;
  }
  EntryStat now;
  if (!StatAt(dir_fd, name, &now) || now.id != st.id) return false;
  return unlinkat(dir_fd, name, 0) == 0;
}

// A depth-first walk below the directory open as `top_fd`, by descriptors.
// Each directory is read once, its entries handed to `entry` as they come
// and the subdirectories to enter kept by name, then entered one after
// another; only one directory is open at a time, and the walk climbs back
// through "..", checking that it lands where it came from. What a level
// holds is its identity, its name, the length of its path and the names
// still to enter: memory in proportion to the depth and the names, never
// to depth times path length. `entry` sees each entry (its directory's
// descriptor, its name, the length of its path from the top in wide units,
// its stat) and says whether to enter it; `leave` is called with the
// parent's descriptor after the walk below an entered directory. Returns
// false when the walk ended early: kStop, a limit, or a directory moved
// under it.
using EntryHook =
    std::function<WalkStep(int dir_fd, const std::string& name,
                           size_t path_length, const EntryStat& st)>;
using LeaveHook = std::function<void(int parent_fd, const std::string& name)>;

bool WalkBelow(int top_fd, const WalkLimits& limits, const EntryHook& entry,
               const LeaveHook& leave) {
  struct Level {
    FileId id;
    std::string name;    // in the level above
    size_t path_length;  // of this directory from the top; 0 for the top
    std::vector<std::string> subdirectories;  // still to enter
    size_t next = 0;
  };
  EntryStat top;
  if (!StatAt(top_fd, "", &top)) return false;
  Fd current(fcntl(top_fd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return false;
  std::vector<Level> stack;
  stack.push_back({top.id, std::string(), 0, {}, 0});
  std::set<FileId> on_stack = {top.id};
  uint64_t entries = 0;

  // Reads the directory of `level` (open as `current`), handing each entry
  // to the hook as readdir gives it: no list of its names is made.
  auto read_level = [&](Level& level) -> bool {
    const int copy = fcntl(current.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return true;  // unreadable: nothing below it is visited
    DIR* d = fdopendir(copy);
    if (d == nullptr) {
      close(copy);
      return true;
    }
    // The copy shares its position with the directory's descriptor, which
    // an earlier walk of the same directory may have left at its end.
    rewinddir(d);
    bool go_on = true;
    while (struct dirent* e = readdir(d)) {
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (++entries > limits.entries) {
        go_on = false;
        break;
      }
      EntryStat st;
      if (!StatAt(current.get(), name, &st)) continue;  // gone
      const size_t path_length = level.path_length +
                                 (level.path_length == 0 ? 0 : 1) +
                                 PathBytesToWide(name).size();
      const WalkStep step = entry(current.get(), name, path_length, st);
      if (step == WalkStep::kStop) {
        go_on = false;
        break;
      }
      if (step == WalkStep::kEnter && S_ISDIR(st.mode) && SameMount(top, st) &&
          stack.size() <= limits.depth) {
        level.subdirectories.emplace_back(name);
      }
    }
    closedir(d);
    return go_on;
  };

  if (!read_level(stack.back())) return false;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next < level.subdirectories.size()) {
      // Taken out of the list: what was entered is not kept twice.
      std::string name = std::move(level.subdirectories[level.next++]);
      if (level.next == level.subdirectories.size()) {
        level.subdirectories.clear();
        level.subdirectories.shrink_to_fit();
        level.next = 0;
      }
      Fd child(OpenDirectoryAt(current.get(), name.c_str()));
      EntryStat st;
      // Swapped for a link, another mount or a directory already on the
      // way down since it was read: not entered.
      if (child.get() < 0 || !StatAt(child.get(), "", &st) ||
          !SameMount(top, st) || on_stack.count(st.id) != 0) {
        continue;
      }
      on_stack.insert(st.id);
      const size_t path_length = level.path_length +
                                 (level.path_length == 0 ? 0 : 1) +
                                 PathBytesToWide(name).size();
      stack.push_back({st.id, std::move(name), path_length, {}, 0});
      current.reset(child.release());
      if (!read_level(stack.back())) return false;
      continue;
    }
    if (stack.size() == 1) break;
    Fd parent(OpenDirectoryAt(current.get(), ".."));
    EntryStat parent_st;
    if (parent.get() < 0 || !StatAt(parent.get(), "", &parent_st) ||
        parent_st.id != stack[stack.size() - 2].id) {
      return false;  // moved under the walk: stop rather than go astray
    }
    const std::string name = std::move(level.name);
    on_stack.erase(level.id);
    stack.pop_back();
    current.reset(parent.release());
    if (leave) leave(current.get(), name);
  }
  return true;
}

constexpr int kLockAttempts = 1000;

// Opens `name` relative to `dir_fd` (AT_FDCWD: a path) as `mode` says; see
// FileMode. A link at `name` is followed only for reading with `follow`.
std::FILE* OpenAt(int dir_fd, const std::string& name, FileMode mode,
                  bool follow, std::string* reason) {
  auto fail = [&](const std::string& why) -> std::FILE* {
    if (reason != nullptr) *reason = why;
    return nullptr;
  };
  if (name.empty()) return fail("empty path");
  const int no_follow = follow ? 0 : O_NOFOLLOW;
  if (mode == FileMode::kReadRegular) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer,
    // and a file whose read would wait fails the read instead. It stays
    // on: reads of a regular file on disk never wait for it.
    Fd fd(openat(dir_fd, name.c_str(),
                 O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_follow));
    if (fd.get() < 0) return fail(ErrnoText(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) {
      return fail(S_ISDIR(st.st_mode) ? "a directory, not a regular file"
                                      : "not a regular file");
    }
    std::FILE* file = fdopen(fd.get(), "rb");
    if (file == nullptr) return fail(ErrnoText(errno));
    fd.release();
    return file;
  }
  // The log file: made new, or continued only when it is this process's
  // owner's regular file with one link, so that neither a hard link
  // planted at the name nor another user's file is written into. A name
  // that was deleted between the open and the lock (RemoveTree holds the
  // lock while it unlinks) is opened again.
  constexpr int kLogFlags =
      O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool made = true;
    Fd fd(openat(dir_fd, name.c_str(), kLogFlags | O_CREAT | O_EXCL, 0600));
    if (fd.get() < 0 && errno == EEXIST) {
      made = false;
      fd.reset(openat(dir_fd, name.c_str(), kLogFlags));
      if (fd.get() < 0 && errno == ENOENT) continue;  // gone meanwhile
    }
    if (fd.get() < 0) return fail(ErrnoText(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (made) {
      // The taxpayer's figures are for the owner alone, whatever the umask.
      fchmod(fd.get(), 0600);
    } else if (st.st_uid != geteuid()) {
      return fail("a file of another user");
    } else if (st.st_nlink != 1) {
      return fail("a file with more than one link");
    }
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
    if (fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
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
    // The buffer grows until the whole path fits: a cut path would name
    // another directory. Without /proc, or for a path longer than the
    // kernel hands out (a page), there is none.
    for (size_t size = 256; size <= (1u << 20); size *= 2) {
      std::vector<char> buffer(size);
      const ssize_t n = readlink("/proc/self/exe", buffer.data(), size);
      if (n <= 0 || buffer[0] != '/') return std::wstring();
      if (static_cast<size_t>(n) < size) {
        return PathBytesToWide(
            std::string(buffer.data(), static_cast<size_t>(n)));
      }
    }
    return std::wstring();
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
    return OpenAt(AT_FDCWD, NativePath(path), mode, /*follow=*/true, reason);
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
    const size_t slash = native.rfind('/');
    const std::wstring name_pattern = PathBytesToWide(
        slash == std::string::npos ? native : native.substr(slash + 1));
    uint32_t error = kListOk;
    std::shared_ptr<Directory> dir = OpenListed(
        slash == std::string::npos ? std::string(".") : native.substr(0, slash),
        &error);
    if (dir == nullptr) return error;

    std::vector<std::string> names;
    if (!ReadNames(FdOf(dir), &names)) return ErrnoToWin32(errno);
    names.push_back(".");
    names.push_back("..");
    std::sort(names.begin(), names.end());
    bool any = false;
    for (const std::string& name : names) {
      if (!WildcardMatch(name_pattern, PathBytesToWide(name))) continue;
      EntryStat st;
      if (!StatAt(FdOf(dir), name.c_str(), &st)) continue;  // vanished
      any = true;
      DirEntry entry = EntryOf(name, st);
      entry.directory = dir;
      uint32_t r = visit(entry);
      if (r != 0) return r;
    }
    return any ? kListOk : kErrorFileNotFound;
  }

  std::shared_ptr<Directory> OpenDirectory(const std::wstring& path,
                                           uint32_t* error) override {
    const std::string native = NativePath(path);
    // Never the root by accident: an empty path names no directory.
    if (native.empty()) return Failed(kErrorPathNotFound, error);
    int fd =
        open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Failed(ErrnoToWin32(errno), error);
    return std::make_shared<PosixDirectory>(fd);
  }

  std::shared_ptr<Directory> OpenSubdirectory(
      const std::shared_ptr<Directory>& parent, const std::wstring& name,
      bool make, uint32_t* error) override {
    const std::string native = NativePath(name);
    const int parent_fd = FdOf(parent);
    if (parent_fd < 0 || !IsOneName(native)) {
      return Failed(kErrorPathNotFound, error);
    }
    // Why a directory could not be made, when that is why it is missing.
    bool made = false;
    int made_errno = 0;
    if (make) {
      if (mkdirat(parent_fd, native.c_str(), 0700) == 0) {
        made = true;
      } else if (errno != EEXIST) {
        made_errno = errno;
      }
    }
    Fd fd(OpenDirectoryAt(parent_fd, native.c_str()));
    if (fd.get() < 0) {
      const int e = errno == ENOENT && made_errno != 0 ? made_errno : errno;
      EntryStat st;
      if (e == ENOENT || !StatAt(parent_fd, native.c_str(), &st)) {
        return Failed(ErrnoToWin32(e), error);
      }
      return Failed(S_ISLNK(st.mode)   ? kErrorReparsePoint
                    : S_ISDIR(st.mode) ? ErrnoToWin32(e)
                                       : kErrorNotADirectory,
                    error);
    }
    // Made here: the library's own, for its owner alone whatever the umask.
    if (made) fchmod(fd.get(), 0700);
    EntryStat parent_st;
    EntryStat st;
    if (!StatAt(parent_fd, "", &parent_st) || !StatAt(fd.get(), "", &st)) {
      return Failed(ErrnoToWin32(errno), error);
    }
    // A file system mounted at the name is someone else's: what it shows
    // is neither counted, deleted nor written into.
    if (!SameMount(parent_st, st)) return Failed(kErrorMountPoint, error);
    return std::make_shared<PosixDirectory>(fd.release());
  }

  std::FILE* OpenFileIn(const std::shared_ptr<Directory>& dir,
                        const std::wstring& name, FileMode mode,
                        std::string* reason) override {
    const std::string native = NativePath(name);
    if (FdOf(dir) < 0 || !IsOneName(native)) {
      if (reason != nullptr) *reason = "not a name in the directory";
      return nullptr;
    }
    return OpenAt(FdOf(dir), native, mode, /*follow=*/false, reason);
  }

  bool RemoveListedFile(const DirEntry& listed) override {
    const std::string native = NativePath(listed.name);
    if (listed.is_directory || FdOf(listed.directory) < 0 ||
        !IsOneName(native)) {
      return false;
    }
    EntryStat st;
    // Only a regular file can be held; the rest goes by its identity.
    st.mode = listed.is_regular ? S_IFREG : S_IFLNK;
    st.id = {static_cast<dev_t>(listed.device),
             static_cast<ino_t>(listed.inode)};
    return RemoveUnlessHeld(FdOf(listed.directory), native.c_str(), st);
  }

  void WalkTree(
      const std::shared_ptr<Directory>& top, const WalkLimits& limits,
      const std::function<WalkStep(const DirEntry& entry, size_t path_length)>&
          visit) override {
    if (FdOf(top) < 0) return;
    WalkBelow(
        FdOf(top), limits,
        [&](int, const std::string& name, size_t path_length,
            const EntryStat& st) {
          return visit(EntryOf(name, st), path_length);
        },
        nullptr);
  }

  bool RemoveTree(const std::shared_ptr<Directory>& parent,
                  const std::wstring& name, const WalkLimits& limits,
                  const std::function<bool()>& stop) override {
    const std::string native = NativePath(name);
    const int parent_fd = FdOf(parent);
    if (parent_fd < 0 || !IsOneName(native)) return false;
    // An empty directory goes at once. A mount point refuses (EBUSY), also
    // where statx gives no true mount id (qemu's user mode fills in 0):
    // what is mounted there lies on another mount and is not walked.
    if (unlinkat(parent_fd, native.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno == EBUSY) return false;
    // A link (or anything but a directory) at `name` is not ours to walk,
    // nor is another file system mounted there.
    Fd top(OpenDirectoryAt(parent_fd, native.c_str()));
    EntryStat parent_st;
    EntryStat top_st;
    if (top.get() < 0 || !StatAt(parent_fd, "", &parent_st) ||
        !StatAt(top.get(), "", &top_st) || !SameMount(parent_st, top_st)) {
      return false;
    }
    bool complete = true;
    const bool walked = WalkBelow(
        top.get(), limits,
        [&](int dir_fd, const std::string& entry_name, size_t,
            const EntryStat& st) {
          if (stop && stop()) return WalkStep::kStop;
          if (S_ISDIR(st.mode)) {
            // An empty directory goes at once; only a full one is entered.
            // A mount point refuses (EBUSY) and is not entered: the kernel
            // says so even where statx gives no true mount id (qemu's user
            // mode reports one and fills in 0).
            if (unlinkat(dir_fd, entry_name.c_str(), AT_REMOVEDIR) == 0) {
              return WalkStep::kNext;
            }
            return errno == EBUSY ? WalkStep::kNext : WalkStep::kEnter;
          }
          if (!RemoveUnlessHeld(dir_fd, entry_name.c_str(), st)) {
            complete = false;
          }
          return WalkStep::kNext;
        },
        [&](int dir_fd, const std::string& entry_name) {
          if (unlinkat(dir_fd, entry_name.c_str(), AT_REMOVEDIR) != 0) {
            complete = false;
          }
        });
    top.reset();
    return walked && complete &&
           unlinkat(parent_fd, native.c_str(), AT_REMOVEDIR) == 0;
  }

  uintptr_t OpenSocket(int family, int type, int protocol,
                       uint32_t* error) override {
    // Close-on-exec as it is made: a program the host starts, during the
    // call or later, even from another thread meanwhile, does not get it.
    const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
      *error = ErrnoToWin32(errno);
      return kNoSocket;
    }
    return static_cast<uintptr_t>(fd);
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

  void WriteStandardErrorLine(const std::string& line) override {
    if (isatty(STDERR_FILENO)) {
      if (std::unique_ptr<Console> console = OpenConsole())
        console->Write(line.data(), line.size());
      return;
    }
    // A host that reused descriptor 2 for a file of its own (a database,
    // an output) gets nothing appended to it: only a pipe is someone's
    // standard error.
    struct stat st;
    if (fstat(STDERR_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    // A pipe that has room for a line smaller than PIPE_BUF takes it whole
    // at once; one without room or a reader gone (POLLERR) gets nothing.
    // The descriptor's own flags are the host's and stay as they are.
    struct pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) != 1 || out.revents != POLLOUT) return;
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    ssize_t n;
    do {
      n = write(STDERR_FILENO, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE) {
      // The reader went between the poll and the write: the signal the
      // write raised is taken here, not left pending for the host.
      const struct timespec now = {0, 0};
      sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  int64_t Now() override { return static_cast<int64_t>(time(nullptr)); }

  int64_t MonotonicMilliseconds() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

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

  bool PerUserLogDirectory(std::wstring* base, std::wstring* below) override {
    // secure_getenv: a set-user-ID host does not take its caller's word for
    // where to write.
    std::string dir;
    const char* state = secure_getenv("XDG_STATE_HOME");
    const char* home = secure_getenv("HOME");
    // A relative XDG_STATE_HOME or HOME names no place of the user's: either
    // is then passed over.
    if (state != nullptr && state[0] == '/') {
      dir = state;
    } else if (home != nullptr && home[0] == '/') {
      dir = std::string(home) + "/.local/state";
    } else {
      return false;
    }
    *base = PathBytesToWide(dir);
    *below = L"quorvane/log";
    return true;
  }

  bool EnvironmentVariable(const char* name, std::string* value) override {
    // As for the log directory: a set-user-ID host does not take its
    // caller's word for where its connections go.
    const char* text = secure_getenv(name);
    if (text == nullptr) return false;
    *value = text;
    return true;
  }

  bool SystemProxy(SystemProxySettings*, std::string* reason) override {
    *reason =
        "this system has no proxy settings of its own beyond the environment's "
        "variables";
    return false;
  }

  bool Sha256(const void* data, size_t size, unsigned char* digest) override {
    unsigned int length = 0;
    return EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) ==
               1 &&
           length == kSha256Bytes;
  }

  bool WritesVirtualized() override { return false; }

  void ReleaseFreeMemory() override {
#if defined(__GLIBC__)
    // glibc keeps freed pages inside its heap resident; the trim returns
    // the whole free pages among the blocks still in use as well.
    malloc_trim(0);
#endif
  }

 private:
  static std::shared_ptr<Directory> Failed(uint32_t code, uint32_t* error) {
    if (error != nullptr) *error = code;
    return nullptr;
  }

  // The directory `native` of a listing: the path up to its last name as
  // the system resolves it, that name never through a link.
  std::shared_ptr<Directory> OpenListed(std::string native, uint32_t* error) {
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const size_t slash = native.rfind('/');
    std::string parent =
        slash == std::string::npos ? "." : native.substr(0, slash);
    if (parent.empty()) parent = "/";
    const std::string last =
        slash == std::string::npos ? native : native.substr(slash + 1);
    if (!IsOneName(last)) return OpenDirectory(PathBytesToWide(native), error);
    std::shared_ptr<Directory> dir =
        OpenDirectory(PathBytesToWide(parent), error);
    if (dir == nullptr) return nullptr;
    return OpenSubdirectory(dir, PathBytesToWide(last), /*make=*/false, error);
  }
};

}  // namespace

std::string ErrorCodeText(uint32_t code) {
  switch (code) {
    case kErrorPathNotFound:
    case kErrorFileNotFound:
      return "no such file or directory";
    case 5:
      return "access denied";
    case kErrorReparsePoint:
      return "a link";
    case kErrorNotADirectory:
      return "not a directory";
    case kErrorMountPoint:
      return "a mount point";
    default:
      if ((code & kErrnoBit) != 0) {
        return ErrnoText(static_cast<int>(code & ~kErrnoBit));
      }
      return "error " + std::to_string(code);
  }
}

void ArmUnloadReleases() {
  // A shared object's static destructors run at dlclose and at exit alike.
  // Made at the first registration, this one runs the releases where the
  // static of the first thing released would have been destroyed.
  struct UnloadRunner {
    ~UnloadRunner() { RunUnloadReleases(); }
  };
  static UnloadRunner runner;
}

Platform* Platform::Default() {
  static NeverDestroyed<PosixPlatform> instance;
  return instance.get();
}

}  // namespace platform
