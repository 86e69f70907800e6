// The operating-system seam. Everything the library takes from the OS goes
// through a Platform: nothing outside src/platform/ includes an OS header.
// Exactly one implementation is compiled in (posix/ or win32/); tests can put
// a PlatformWrapper in front of it to capture the debugger output or to move
// the clock.
//
// Text conventions: wide strings (std::wstring) are UTF-16 on Windows and
// UTF-32 on POSIX; narrow text is GBK (code page 936) on every platform, for
// people only: no path ever passes through it.
//
// Paths are wide and lossless. On Windows they are the system's own UTF-16
// and reach only wide calls. On POSIX a path or name read from the system
// (ExecutablePath, a listed name) carries every '\' byte and every byte
// that is not well-formed UTF-8 as U+DC00 + byte, so NativePath gives back
// the very bytes; a real U+005C (the library's own literals, such as
// "Lib\name.xml") is a separator and becomes '/'.
#ifndef QUORVANE_PLATFORM_PLATFORM_H_
#define QUORVANE_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// Narrow encodings the conversions know.
enum class CodePage { kGbk, kUtf8 };

// Raised by a conversion the system refuses for a reason other than an
// unrepresentable character (which becomes '?' or U+FFFD instead).
class ConversionError : public std::runtime_error {
 public:
  ConversionError(const std::string& what, uint32_t code)
      : std::runtime_error(what), code_(code) {}
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

// A directory held open by the platform (a descriptor on POSIX, a handle
// on Windows). What is listed, opened or deleted through it stays in it,
// also when its path is swapped for a link meanwhile. Only the Platform
// that made it uses it; the last owner closes it.
class Directory {
 public:
  virtual ~Directory() = default;
};

// One entry of a directory listing.
struct DirEntry {
  std::wstring name;  // bare name, no directory part (lossless form)
  bool is_directory = false;
  bool is_link = false;     // a symbolic link or other reparse point; walks
                            // never follow one
  bool is_regular = false;  // a plain file: no directory, link, FIFO,
                            // device or socket
  // The entry's identity on POSIX (device and inode, never both 0); 0 and
  // 0 where the listing does not tell (Windows).
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t creation_time = 0;  // calendar seconds (time_t): on POSIX the birth
                              // time where recorded, else the change time
  int64_t modification_time = 0;  // calendar seconds of the last write
  uint64_t size = 0;
  // The directory that listed the entry, held open (ListDirectory), so
  // that the entry can be deleted through it (RemoveListedFile).
  std::shared_ptr<Directory> directory;
};

// Listing results, as the Win32 listing reports them.
constexpr uint32_t kListOk = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorNoMoreFiles = 18;
// A link or reparse point where the library's own directory should be
// (ERROR_REPARSE_POINT_ENCOUNTERED): it is not followed.
constexpr uint32_t kErrorReparsePoint = 4395;
// Anything else that is not a directory where one is needed.
constexpr uint32_t kErrorNotADirectory = 267;  // ERROR_DIRECTORY
// The system refuses the access (a directory the user may not write).
constexpr uint32_t kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED
// Another file system mounted where a directory is opened below its parent
// (ERROR_NOT_SAME_DEVICE): not entered, as Windows refuses a mount point,
// which is a reparse point there.
constexpr uint32_t kErrorMountPoint = 17;

// The system's name and text for an error code that this seam stored, for
// people: "no such file or directory", "EMFILE: Too many open files",
// "system error 4 (too many open files)".
std::string ErrorCodeText(uint32_t code);

// Bounds of one tree walk, so that a hostile tree ends the call instead
// of holding it: directories deeper than `depth` levels below the top are
// not entered, and a walk stops after `entries` entries. A walk holds, for
// each level it is in, the directory's handle and name and the names of
// the subdirectories it has still to enter: never a path.
constexpr uint32_t kMaxWalkDepth = 4096;
constexpr uint64_t kMaxWalkEntries = 1u << 20;
struct WalkLimits {
  uint32_t depth = kMaxWalkDepth;
  uint64_t entries = kMaxWalkEntries;
};

// What a tree walk does after it has visited an entry.
enum class WalkStep {
  kNext,   // go on with the next entry, not below this one
  kEnter,  // walk below this directory (only a directory is entered)
  kStop,   // end the walk
};

// How OpenFile opens a file.
enum class FileMode {
  // Reading; anything but a regular file (a directory, a FIFO, a device)
  // is refused at once, without waiting on it, and the file is read
  // without blocking: a file whose read would wait (a kernel message
  // queue) fails the read instead of holding it.
  kReadRegular,
  // The log writer's file, written at its end: created new (O_EXCL,
  // CREATE_NEW; on POSIX mode 0600 whatever the umask), or, when a file of
  // that name is there, continued only when it is a regular file of this
  // process's owner with one link (no hard link planted at a predictable
  // name, nobody else's file); never through a link, not inherited by
  // child processes, and held against deletion while open: an exclusive
  // advisory lock on POSIX (taken without waiting; a file someone else
  // keeps locked is written unheld), no delete sharing on Windows.
  // RemoveTree and RemoveListedFile skip it.
  kAppendHeld,
};

// What Platform::OpenSocket returns for no socket (INVALID_SOCKET on
// Windows, -1 on POSIX).
constexpr uintptr_t kNoSocket = ~uintptr_t{0};

// The user's static proxy settings of the system (on Windows WinHTTP's
// view of the current user's Internet settings,
// WinHttpGetIEProxyConfigForCurrentUser), UTF-8, as the system gives them.
struct SystemProxySettings {
  // "host:port" for every scheme, or entries for some
  // ("http=h:80;https=h:443"); empty: no static proxy.
  std::string proxy;
  // The hosts reached without it ("<local>;*.corp.example"); may be empty.
  std::string bypass;
  // Automatic detection (WPAD) or a PAC script is also set: the library
  // uses neither, but says so.
  bool automatic = false;
};

// The length of a SHA-256 digest, in bytes.
constexpr size_t kSha256Bytes = 32;

// The most ReadRegularFile reads of a settings or certificate file.
constexpr uint64_t kMaxReadBytes = 16ull << 20;

// Standard error opened for copies of the run log's lines, where a person
// reads them (Platform::OpenConsole). Used by one thread at a time.
class Console {
 public:
  virtual ~Console() = default;
  // Writes data[0..size) without waiting. True when all of it went out;
  // false, with nothing or only a part written, when the terminal cannot
  // take it at once (its output held, a reader who does not read) or the
  // write fails (the terminal is gone). `data` is GBK text whose lines end
  // with CR LF: a terminal gets its bytes, a Windows console its characters.
  virtual bool Write(const char* data, size_t size) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The implementation compiled into this build. Never null; not owned.
  // Built at its first use and never destroyed, so static destructors (the
  // log writer draining at exit) may still use it.
  static Platform* Default();

  // Full path of the executable of the current process (the host program,
  // not this library), lossless, however long. Empty when the system
  // cannot tell (no /proc, a path longer than the system hands out).
  virtual std::wstring ExecutablePath() = 0;

  // Conversions between wide text and a narrow code page. The input ends at
  // its first NUL. A character GBK lacks becomes '?'; an invalid UTF-8
  // sequence becomes U+FFFD. Throws ConversionError for any other refusal.
  virtual std::string WideToNarrow(const std::wstring& text, CodePage cp) = 0;
  virtual std::wstring NarrowToWide(const std::string& text, CodePage cp) = 0;

  // The system's bytes of `path` (up to its first NUL): on POSIX exactly the
  // bytes the path was read as, '\' separators as '/'; on Windows its UTF-8
  // form, for messages and tests (files are opened with the wide path).
  virtual std::string NativePath(const std::wstring& path) = 0;
  // The inverse: the lossless wide form of the system bytes `bytes` (on
  // Windows, UTF-8 decoded). NativePath(PathFromNative(b)) == b.
  virtual std::wstring PathFromNative(const std::string& bytes) = 0;
  // True for a path that does not depend on the current directory: one
  // that starts with a separator, or on Windows with a drive letter.
  virtual bool IsAbsolutePath(const std::wstring& path) = 0;

  // Opens the file at `path` as `mode` says. Returns a stream the caller
  // owns and closes with fclose; on failure returns nullptr and stores the
  // reason (an ASCII text for the run log) in *reason when given.
  virtual std::FILE* OpenFile(const std::wstring& path, FileMode mode,
                              std::string* reason) = 0;

  // True when something exists at `path`; *is_directory tells what.
  virtual bool GetAttributes(const std::wstring& path, bool* is_directory) = 0;
  // True only when the system says that nothing is at `path`, not even a
  // link: no such entry, or a directory on the way that does not exist.
  // False when something is there or the system cannot tell (access to a
  // directory on the way denied).
  virtual bool NothingAt(const std::wstring& path) = 0;

  // Lists the entries matching `pattern` (a directory followed by a
  // wildcard name such as "*.*"; '*' and '?' as Win32 matches them),
  // calling `visit` for each, "." and ".." included; each entry's
  // `directory` is the listed directory. The directory's last component is
  // not followed when it is a link (kErrorReparsePoint); the path up to it
  // is taken as the system resolves it. A nonzero result of `visit` stops
  // the listing and is returned. Returns kListOk after the last entry, or
  // the system error code when the listing cannot start
  // (kErrorPathNotFound / kErrorFileNotFound for a missing directory).
  virtual uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) = 0;

  // Opens the directory at `path` as the system resolves it, links on the
  // way included: the place where the library's own directories start (the
  // host directory, "."). On failure returns nullptr and stores the system
  // error code in *error (kErrorPathNotFound for a missing directory).
  virtual std::shared_ptr<Directory> OpenDirectory(const std::wstring& path,
                                                   uint32_t* error) = 0;
  // Opens the directory `name` (one component) in `parent`, never through
  // a link: kErrorReparsePoint for a link or reparse point at `name`,
  // kErrorMountPoint for another file system mounted there,
  // kErrorNotADirectory for anything else that is no directory,
  // kErrorPathNotFound when it is missing and `make` is false. With `make`
  // a missing directory is made first, on POSIX with mode 0700 whatever
  // the umask (an existing one keeps its mode). On failure returns nullptr
  // and stores the code in *error. REQUIRES: parent from this Platform.
  virtual std::shared_ptr<Directory> OpenSubdirectory(
      const std::shared_ptr<Directory>& parent, const std::wstring& name,
      bool make, uint32_t* error) = 0;
  // Opens the file `name` in `dir` as `mode` says, never through a link
  // (also for kReadRegular); as OpenFile otherwise.
  virtual std::FILE* OpenFileIn(const std::shared_ptr<Directory>& dir,
                                const std::wstring& name, FileMode mode,
                                std::string* reason) = 0;
  // Deletes the entry `listed`, which is no directory, through the
  // directory that listed it, when that name still holds the very entry
  // listed (on Windows: no reparse point, and its final path is the listed
  // one) and no writer holds it (FileMode::kAppendHeld). A regular file
  // goes on every platform; on POSIX a link goes as a link, and so does a
  // FIFO, socket or device node; on Windows anything but a regular file
  // stays. True when it was deleted.
  virtual bool RemoveListedFile(const DirEntry& listed) = 0;

  // Walks the tree below the directory `top` depth first, reading each
  // directory once and calling visit(entry, path_length) for each entry
  // but "." and "..", `path_length` being the length of its path relative
  // to `top` in wide units ("sub/f.log" is 9), which the walk counts
  // without making the path. A directory is entered only when `visit`
  // answers kEnter, and never when it is a link or reparse point, lies on
  // another device, mount or volume than `top`, or lies deeper than
  // limits.depth; the walk ends after limits.entries entries or when
  // `visit` answers kStop. REQUIRES: top from this Platform.
  virtual void WalkTree(
      const std::shared_ptr<Directory>& top, const WalkLimits& limits,
      const std::function<WalkStep(const DirEntry& entry, size_t path_length)>&
          visit) = 0;
  // Deletes the directory `name` in `parent` with everything below it, for
  // good, through handles, reading each directory once (linear in the
  // tree) and without recursion on the call stack. Not deleted, and kept
  // with the directories above them: a link or reparse point at `name`,
  // or a `name` on another device, mount or volume than `parent`, or
  // another file system mounted there (then nothing is deleted), on
  // Windows every reparse point below it, whatever lies on another device,
  // mount or volume, what lies deeper than limits.depth or beyond
  // limits.entries, and a file another process holds open as
  // FileMode::kAppendHeld (or, on POSIX, one this process cannot open to
  // ask). POSIX links below `name` are deleted as links. `stop`, when
  // given, is asked before each entry: true ends the delete there, keeping
  // what is left. True when nothing is left of `name`.
  // REQUIRES: parent from this Platform.
  virtual bool RemoveTree(const std::shared_ptr<Directory>& parent,
                          const std::wstring& name, const WalkLimits& limits,
                          const std::function<bool()>& stop) = 0;

  // A socket as socket(family, type, protocol) makes it, for a connection
  // of the HTTP client, that programs the host starts do not inherit
  // (close-on-exec, WSA_FLAG_NO_HANDLE_INHERIT, set as it is made); the
  // caller owns it. On failure returns kNoSocket
  // and stores why in *error (ErrorCodeText tells it: no descriptor left,
  // say).
  virtual uintptr_t OpenSocket(int family, int type, int protocol,
                               uint32_t* error) = 0;

  // The debugger output (OutputDebugStringW / OutputDebugStringA). POSIX
  // has none: there both do nothing.
  virtual void DebugOutput(const std::wstring& text) = 0;
  virtual void DebugOutputNarrow(const std::string& text) = 0;
  // True when someone reads the debugger output now, so that callers can
  // skip building text nobody sees: on Windows a debugger of this process
  // (IsDebuggerPresent) or a debug-output viewer (one holds the event
  // DBWIN_BUFFER_READY); always false on POSIX.
  virtual bool DebugOutputWanted() = 0;

  // Standard error as a Console when it is a terminal (on Windows, a
  // console), opened on its own so that writes never wait; the caller owns
  // it. Null for a pipe, a file or no standard error at all (GUI and
  // service hosts): nobody reads there, and a pipe could stall or end the
  // writer.
  virtual std::unique_ptr<Console> OpenConsole() = 0;
  // Keeps the broken-pipe signal (SIGPIPE) of the calling thread's writes
  // from the process: a write to a pipe nobody reads then fails instead of
  // ending the host. Nothing to do on Windows.
  virtual void BlockBrokenPipeSignal() = 0;
  // Writes one line for people (GBK, ending in CR LF, shorter than 4 KiB)
  // to standard error when it is a terminal or console (as OpenConsole's
  // does) or a pipe that takes the line at once; a file, a device or no
  // standard error at all gets nothing. For the few things that must be
  // said where no run log can say them. Never ends the process with a
  // broken-pipe signal, never waits for a reader and never changes the
  // flags or mode of the host's standard error; a line that cannot go out
  // at once is dropped.
  virtual void WriteStandardErrorLine(const std::string& line) = 0;

  // Calendar seconds now (time(nullptr)).
  virtual int64_t Now() = 0;
  // Milliseconds of a clock that only goes forward, whatever is done to the
  // calendar clock (CLOCK_MONOTONIC, GetTickCount64), from an unspecified
  // start: for durations within the process.
  virtual int64_t MonotonicMilliseconds() = 0;
  // Local broken-down time of calendar seconds `t`, plus milliseconds of
  // the current instant for log stamps.
  virtual void LocalTime(int64_t t, std::tm* out) = 0;
  virtual void CurrentLocalTime(std::tm* out, int* milliseconds) = 0;

  virtual uint32_t CurrentThreadId() = 0;
  virtual uint32_t ProcessId() = 0;

  // Where a user's own files of the library go when the host's directory
  // takes none: stores in *base the per-user directory the environment
  // names, absolute and in the lossless path form, and in *below the
  // library's directory under it ('/' or '\' between its names). POSIX:
  // $XDG_STATE_HOME when it is absolute, else $HOME/.local/state, and
  // "quorvane/log"; Windows: %LOCALAPPDATA% and "Quorvane\Log". False when
  // the environment names none (no absolute HOME, no LOCALAPPDATA).
  virtual bool PerUserLogDirectory(std::wstring* base, std::wstring* below) = 0;
  // The environment variable `name` (ASCII) of the process: true with its
  // value in *value (UTF-8 on Windows, the bytes on POSIX) when it is set,
  // empty or not; false when it is not set. Names match as the system
  // matches them: on Windows without regard to case. Besides those of
  // PerUserLogDirectory, the library reads only the proxy variables.
  virtual bool EnvironmentVariable(const char* name, std::string* value) = 0;
  // The user's static proxy settings of the system into *settings. False,
  // with the reason (ASCII, for the run log) in *reason, when the system
  // has none to give: always on POSIX, whose proxies are the environment's.
  virtual bool SystemProxy(SystemProxySettings* settings,
                           std::string* reason) = 0;
  // The SHA-256 digest of data[0..size) into digest[0..kSha256Bytes), by
  // the system's or a kept library's hash (OpenSSL on POSIX, BCrypt on
  // Windows). False when that fails; *digest is undefined then.
  virtual bool Sha256(const void* data, size_t size, unsigned char* digest) = 0;
  // True when Windows redirects this process's writes below protected
  // directories to the user's VirtualStore (a 32-bit program without a
  // manifest, TokenVirtualizationEnabled): a file written beside the host
  // there lands where nobody looks for it. Always false on POSIX.
  virtual bool WritesVirtualized() = 0;

  // Hands the memory that the C library's heap holds free back to the
  // system, so that a large return's freed JSON does not stay resident
  // while its document is printed. Touches nothing in use.
  virtual void ReleaseFreeMemory() = 0;
};

// Forwards every call to another Platform; a test overrides what it needs.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform* target) : target_(target) {}

  std::wstring ExecutablePath() override { return target_->ExecutablePath(); }
  std::string WideToNarrow(const std::wstring& text, CodePage cp) override {
    return target_->WideToNarrow(text, cp);
  }
  std::wstring NarrowToWide(const std::string& text, CodePage cp) override {
    return target_->NarrowToWide(text, cp);
  }
  std::string NativePath(const std::wstring& path) override {
    return target_->NativePath(path);
  }
  std::wstring PathFromNative(const std::string& bytes) override {
    return target_->PathFromNative(bytes);
  }
  bool IsAbsolutePath(const std::wstring& path) override {
    return target_->IsAbsolutePath(path);
  }
  std::FILE* OpenFile(const std::wstring& path, FileMode mode,
                      std::string* reason) override {
    return target_->OpenFile(path, mode, reason);
  }
  bool GetAttributes(const std::wstring& path, bool* is_directory) override {
    return target_->GetAttributes(path, is_directory);
  }
  bool NothingAt(const std::wstring& path) override {
    return target_->NothingAt(path);
  }
  uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) override {
    return target_->ListDirectory(pattern, visit);
  }
  std::shared_ptr<Directory> OpenDirectory(const std::wstring& path,
                                           uint32_t* error) override {
    return target_->OpenDirectory(path, error);
  }
  std::shared_ptr<Directory> OpenSubdirectory(
      const std::shared_ptr<Directory>& parent, const std::wstring& name,
      bool make, uint32_t* error) override {
    return target_->OpenSubdirectory(parent, name, make, error);
  }
  std::FILE* OpenFileIn(const std::shared_ptr<Directory>& dir,
                        const std::wstring& name, FileMode mode,
                        std::string* reason) override {
    return target_->OpenFileIn(dir, name, mode, reason);
  }
  bool RemoveListedFile(const DirEntry& listed) override {
    return target_->RemoveListedFile(listed);
  }
  void WalkTree(
      const std::shared_ptr<Directory>& top, const WalkLimits& limits,
      const std::function<WalkStep(const DirEntry& entry, size_t path_length)>&
          visit) override {
    target_->WalkTree(top, limits, visit);
  }
  bool RemoveTree(const std::shared_ptr<Directory>& parent,
                  const std::wstring& name, const WalkLimits& limits,
                  const std::function<bool()>& stop) override {
    return target_->RemoveTree(parent, name, limits, stop);
  }
  uintptr_t OpenSocket(int family, int type, int protocol,
                       uint32_t* error) override {
    return target_->OpenSocket(family, type, protocol, error);
  }
  void DebugOutput(const std::wstring& text) override {
    target_->DebugOutput(text);
  }
  void DebugOutputNarrow(const std::string& text) override {
    target_->DebugOutputNarrow(text);
  }
  bool DebugOutputWanted() override { return target_->DebugOutputWanted(); }
  std::unique_ptr<Console> OpenConsole() override {
    return target_->OpenConsole();
  }
  void BlockBrokenPipeSignal() override { target_->BlockBrokenPipeSignal(); }
  void WriteStandardErrorLine(const std::string& line) override {
    target_->WriteStandardErrorLine(line);
  }
  int64_t Now() override { return target_->Now(); }
  int64_t MonotonicMilliseconds() override {
    return target_->MonotonicMilliseconds();
  }
  void LocalTime(int64_t t, std::tm* out) override {
    target_->LocalTime(t, out);
  }
  void CurrentLocalTime(std::tm* out, int* milliseconds) override {
    target_->CurrentLocalTime(out, milliseconds);
  }
  uint32_t CurrentThreadId() override { return target_->CurrentThreadId(); }
  uint32_t ProcessId() override { return target_->ProcessId(); }
  bool PerUserLogDirectory(std::wstring* base, std::wstring* below) override {
    return target_->PerUserLogDirectory(base, below);
  }
  bool EnvironmentVariable(const char* name, std::string* value) override {
    return target_->EnvironmentVariable(name, value);
  }
  bool SystemProxy(SystemProxySettings* settings,
                   std::string* reason) override {
    return target_->SystemProxy(settings, reason);
  }
  bool Sha256(const void* data, size_t size, unsigned char* digest) override {
    return target_->Sha256(data, size, digest);
  }
  bool WritesVirtualized() override { return target_->WritesVirtualized(); }
  void ReleaseFreeMemory() override { target_->ReleaseFreeMemory(); }

 protected:
  Platform* target() const { return target_; }

 private:
  Platform* target_;
};

// Reads the whole regular file at `path` (FileMode::kReadRegular) into
// *bytes. False, with the reason in *reason, when it cannot be opened or
// read, or holds more than `max_bytes`.
bool ReadRegularFile(Platform* platform, const std::wstring& path,
                     uint64_t max_bytes, std::string* bytes,
                     std::string* reason);

// Opens the directory `below` ('/' or '\' between its names, such as
// "Log/Quorvane") under the directory `base`, making each missing component
// itself and refusing a link, or anything but a directory, at any of them
// (Platform::OpenSubdirectory); `base` is taken as the system resolves it.
// An empty `below` opens `base`. On failure returns nullptr and stores the
// error code of the component that failed in *error and, when `failed` is
// given, the part of `below` up to that component in *failed (empty when
// `base` failed).
std::shared_ptr<Directory> MakeDirectories(Platform* platform,
                                           const std::wstring& base,
                                           const std::wstring& below,
                                           uint32_t* error,
                                           std::wstring* failed = nullptr);

// Why a directory could not be opened or made, from the error code an
// opening above stored, for people:
//   kErrorReparsePoint -> "is a link or reparse point"
//   kErrorNotADirectory -> "is not a directory"
//   kErrorAccessDenied -> "cannot be made or opened (access denied)"
//   kErrorMountPoint -> "is a mount point"
//   others -> "cannot be opened or made (" + ErrorCodeText(error) + ")"
std::string DirectoryErrorText(uint32_t error);

// Opens the directory at `path` as the system resolves it, links on the
// way included (Platform::OpenDirectory), making it first, with the parents
// it lacks, when it is missing, as `mkdir -p` would: for a directory a host
// names, or that the environment names. A made component is never made
// through a link. On failure returns nullptr and stores the error code of
// the component that failed in *error.
std::shared_ptr<Directory> OpenMadeDirectory(Platform* platform,
                                             const std::wstring& path,
                                             uint32_t* error);

// The Platform the library uses: Platform::Default() unless a test has
// installed another. Not owned.
Platform* Current();

// Registers `release` to run once when this library is unloaded from a
// process that goes on running (FreeLibrary, dlclose), on the unloading
// thread, the last registered first. It frees what the library made at
// run time.
//
// On Windows it never runs at process exit: by then the system has ended
// every other thread, and a release that waited for one of them (a writer
// thread joined), or took a lock one of them held, would hang the exit;
// the process's memory goes with it anyway. The Windows DLL also keeps
// itself loaded from its load on (src/platform/win32/dll_main.cc), so
// there `release` runs only when that failed. On POSIX a static destructor
// made at the first registration runs the releases, at dlclose and at exit
// alike: other threads still run then. Returns false, registering nothing,
// when kMaxUnloadReleases are registered already.
constexpr int kMaxUnloadReleases = 8;
bool AtUnload(void (*release)());

// Runs the releases AtUnload registered, the last first, each once.
// Called by the library's unload alone (the DLL's detach, the POSIX static
// destructor).
void RunUnloadReleases();
// Makes the implementation's unload call RunUnloadReleases; each of posix/
// and win32/ defines it, and AtUnload calls it.
void ArmUnloadReleases();

// Installs `p` as Current() for the life of the object (tests only).
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* p);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace platform

#endif  // QUORVANE_PLATFORM_PLATFORM_H_
