// The operating-system seam. Everything the library takes from the OS goes
// through a Platform: nothing outside src/platform/ includes an OS header.
// Exactly one implementation is compiled in (posix/ or win32/); tests can put
// a PlatformWrapper in front of it to capture the debugger output or to move
// the clock.
//
// Text conventions: wide strings (std::wstring) are UTF-16 on Windows and
// UTF-32 on POSIX; narrow text is GBK (code page 936) on every platform.
// A "native path" is the narrow form a C library file function accepts: GBK
// on Windows, UTF-8 with '\' turned into '/' on POSIX.
#ifndef QUORVANE_PLATFORM_PLATFORM_H_
#define QUORVANE_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <ctime>
#include <functional>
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
  std::wstring name;         // bare name, no directory part
  bool is_directory = false;
  int64_t creation_time = 0; // calendar seconds (time_t): on POSIX the birth
                             // time where recorded, else the change time
  uint64_t size = 0;
};

// Listing results, as the Win32 listing reports them.
constexpr uint32_t kListOk = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorNoMoreFiles = 18;

class Platform {
 public:
  virtual ~Platform() = default;

  // The implementation compiled into this build. Never null; not owned.
  static Platform* Default();

  // Full path of the executable of the current process (the host program,
  // not this library).
  virtual std::wstring ExecutablePath() = 0;

  // Profile-string read of an INI file: copies the value of `key` in
  // `section` of the file at `path` (or `def` when the file, section or key
  // is missing) into buffer[0..capacity), NUL-terminated and cut to fit.
  // Section and key match without regard to case; the first match wins.
  // Returns the number of characters copied, the terminator excluded.
  // REQUIRES: capacity >= 1.
  virtual size_t ReadProfileString(const std::wstring& section,
                                   const std::wstring& key,
                                   const std::wstring& def, wchar_t* buffer,
                                   size_t capacity,
                                   const std::wstring& path) = 0;

  // Conversions between wide text and a narrow code page. The input ends at
  // its first NUL. A character GBK lacks becomes '?'; an invalid UTF-8
  // sequence becomes U+FFFD. Throws ConversionError for any other refusal.
  virtual std::string WideToNarrow(const std::wstring& text, CodePage cp) = 0;
  virtual std::wstring NarrowToWide(const std::string& text, CodePage cp) = 0;

  // The narrow path a C library file function (fopen) takes for `path`.
  virtual std::string NativePath(const std::wstring& path) = 0;

  // True when something exists at `path`; *is_directory tells what.
  virtual bool GetAttributes(const std::wstring& path, bool* is_directory) = 0;

  // Lists the entries matching `pattern` (a directory followed by a
  // wildcard name such as "*.*"; '*' and '?' as Win32 matches them),
  // calling `visit` for each, "." and ".." included. A nonzero result of
  // `visit` stops the listing and is returned. Returns kListOk after the
  // last entry, or the system error code when the listing cannot start
  // (kErrorPathNotFound / kErrorFileNotFound for a missing directory).
  virtual uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) = 0;

  // Deletes one file. True on success.
  virtual bool RemoveFile(const std::wstring& path) = 0;
  // Deletes a directory and everything below it, for good. True on success.
  virtual bool RemoveTree(const std::wstring& path) = 0;
  // Creates a directory and its missing parents (native path). True when it
  // exists afterwards.
  virtual bool MakeDirectories(const std::string& native_path) = 0;

  // The debugger output (OutputDebugStringW / OutputDebugStringA).
  virtual void DebugOutput(const std::wstring& text) = 0;
  virtual void DebugOutputNarrow(const std::string& text) = 0;
  // True when someone may read the debugger output, so that callers can
  // skip building text nobody sees.
  virtual bool DebugOutputWanted() = 0;

  // Calendar seconds now (time(nullptr)).
  virtual int64_t Now() = 0;
  // Local broken-down time of calendar seconds `t`, plus milliseconds of
  // the current instant for log stamps.
  virtual void LocalTime(int64_t t, std::tm* out) = 0;
  virtual void CurrentLocalTime(std::tm* out, int* milliseconds) = 0;

  virtual uint32_t CurrentThreadId() = 0;
  virtual uint32_t ProcessId() = 0;
};

// Forwards every call to another Platform; a test overrides what it needs.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform* target) : target_(target) {}

  std::wstring ExecutablePath() override { return target_->ExecutablePath(); }
  size_t ReadProfileString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& def, wchar_t* buffer,
                           size_t capacity, const std::wstring& path) override {
    return target_->ReadProfileString(section, key, def, buffer, capacity,
                                      path);
  }
  std::string WideToNarrow(const std::wstring& text, CodePage cp) override {
    return target_->WideToNarrow(text, cp);
  }
  std::wstring NarrowToWide(const std::string& text, CodePage cp) override {
    return target_->NarrowToWide(text, cp);
  }
  std::string NativePath(const std::wstring& path) override {
    return target_->NativePath(path);
  }
  bool GetAttributes(const std::wstring& path, bool* is_directory) override {
    return target_->GetAttributes(path, is_directory);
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
  bool MakeDirectories(const std::string& native_path) override {
    return target_->MakeDirectories(native_path);
  }
  void DebugOutput(const std::wstring& text) override {
    target_->DebugOutput(text);
  }
  void DebugOutputNarrow(const std::string& text) override {
    target_->DebugOutputNarrow(text);
  }
  bool DebugOutputWanted() override { return target_->DebugOutputWanted(); }
  int64_t Now() override { return target_->Now(); }
  void LocalTime(int64_t t, std::tm* out) override {
    target_->LocalTime(t, out);
  }
  void CurrentLocalTime(std::tm* out, int* milliseconds) override {
    target_->CurrentLocalTime(out, milliseconds);
  }
  uint32_t CurrentThreadId() override { return target_->CurrentThreadId(); }
  uint32_t ProcessId() override { return target_->ProcessId(); }

 protected:
  Platform* target() const { return target_; }

 private:
  Platform* target_;
};

// The Platform the library uses: Platform::Default() unless a test has
// installed another. Not owned.
Platform* Current();

// Writes `size` bytes of console text to standard error. Lines in `data`
// end with CR LF. On Windows standard error is a text-mode stream, whose
// C library turns each LF into CR LF, so each CR LF is handed over as LF
// there; elsewhere the bytes go out as they are.
void WriteStandardError(const char* data, size_t size);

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
