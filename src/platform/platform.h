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

// One entry of a directory listing.
struct DirEntry {
  std::wstring name;  // bare name, no directory part (lossless form)
  bool is_directory = false;
  bool is_link = false;  // a symbolic link or other reparse point; walks
                         // never follow one
  // The directory's identity on POSIX (device and inode, never both 0);
  // 0 and 0 where the listing does not tell (Windows).
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t creation_time = 0;  // calendar seconds (time_t): on POSIX the birth
                              // time where recorded, else the change time
  uint64_t size = 0;
};

// Listing results, as the Win32 listing reports them.
constexpr uint32_t kListOk = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorNoMoreFiles = 18;

// How OpenFile opens a file.
enum class FileMode {
  // Reading; anything but a regular file (a directory, a FIFO, a device)
  // is refused at once, without waiting on it.
  kReadRegular,
  // The log writer's file: created when missing (permissions as fopen
  // gives them), written at its end, never through a link, not inherited
  // by child processes, and held against deletion while open: an exclusive
  // advisory lock on POSIX (taken without waiting; a file someone else
  // keeps locked is written unheld), no delete sharing on Windows.
  // RemoveTree skips it.
  kAppendHeld,
};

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
  // not this library), lossless.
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
  // calling `visit` for each, "." and ".." included. A nonzero result of
  // `visit` stops the listing and is returned. Returns kListOk after the
  // last entry, or the system error code when the listing cannot start
  // (kErrorPathNotFound / kErrorFileNotFound for a missing directory).
  virtual uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) = 0;

  // Deletes one file (a link itself, never its target). True on success.
  virtual bool RemoveFile(const std::wstring& path) = 0;
  // Deletes a directory and everything below it, for good, without
  // following links (a link is deleted, not what it names) and without
  // recursion on the call stack. A file another process holds open as
  // FileMode::kAppendHeld is kept, and so are the directories above it;
  // everything else goes. True when nothing is left of `path`.
  virtual bool RemoveTree(const std::wstring& path) = 0;
  // Creates a directory and its missing parents. True when it exists
  // afterwards.
  virtual bool MakeDirectories(const std::wstring& path) = 0;

  // The debugger output (OutputDebugStringW / OutputDebugStringA).
  virtual void DebugOutput(const std::wstring& text) = 0;
  virtual void DebugOutputNarrow(const std::string& text) = 0;
  // True when someone may read the debugger output, so that callers can
  // skip building text nobody sees.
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

  // Calendar seconds now (time(nullptr)).
  virtual int64_t Now() = 0;
  // Local broken-down time of calendar seconds `t`, plus milliseconds of
  // the current instant for log stamps.
  virtual void LocalTime(int64_t t, std::tm* out) = 0;
  virtual void CurrentLocalTime(std::tm* out, int* milliseconds) = 0;

  virtual uint32_t CurrentThreadId() = 0;
  virtual uint32_t ProcessId() = 0;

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
  bool RemoveFile(const std::wstring& path) override {
    return target_->RemoveFile(path);
  }
  bool RemoveTree(const std::wstring& path) override {
    return target_->RemoveTree(path);
  }
  bool MakeDirectories(const std::wstring& path) override {
    return target_->MakeDirectories(path);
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
  int64_t Now() override { return target_->Now(); }
  void LocalTime(int64_t t, std::tm* out) override {
    target_->LocalTime(t, out);
  }
  void CurrentLocalTime(std::tm* out, int* milliseconds) override {
    target_->CurrentLocalTime(out, milliseconds);
  }
  uint32_t CurrentThreadId() override { return target_->CurrentThreadId(); }
  uint32_t ProcessId() override { return target_->ProcessId(); }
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

// The Platform the library uses: Platform::Default() unless a test has
// installed another. Not owned.
Platform* Current();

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
