// Win32 implementation of the platform seam (32-bit Windows, the library's
// production target).
#if !defined(_WIN32)
#error "platform_win32.cc is for Windows builds; POSIX builds use posix/"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/never_destroyed.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr UINT kGbkCodePage = 936;

// 100-nanosecond intervals between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

int64_t FileTimeTicks(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return static_cast<int64_t>(u.QuadPart) - kEpochDifference;
}

// Calendar seconds of a UTC file time, rounded toward the past.
int64_t FileTimeToCalendarSeconds(const FILETIME& ft) {
  int64_t ticks = FileTimeTicks(ft);
  int64_t seconds = ticks / kTicksPerSecond;
  if (ticks % kTicksPerSecond < 0) --seconds;
  return seconds;
}

[[noreturn]] void ThrowConversionError(const char* what) {
  DWORD code = GetLastError();
  throw ConversionError(
      std::string(what) + " failed, error " + std::to_string(code),
      static_cast<uint32_t>(code));
}

// The Win32 calls take int lengths; longer text is refused as the system
// would refuse it.
int CheckedLength(size_t n) {
  if (n > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    ThrowConversionError("conversion of an oversized text");
  }
  return static_cast<int>(n);
}

// Without flags: a character the code page lacks becomes its default
// character ('?' for 936), an unpaired surrogate U+FFFD in UTF-8.
std::string WideToMultiByte(const std::wstring& text, UINT code_page) {
  const std::wstring upto(text.c_str());
  if (upto.empty()) return std::string();
  const int in_length = CheckedLength(upto.size());
  int n = WideCharToMultiByte(code_page, 0, upto.data(), in_length, nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) ThrowConversionError("WideCharToMultiByte");
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(code_page, 0, upto.data(), in_length, &out[0], n,
                          nullptr, nullptr);
  if (n <= 0) ThrowConversionError("WideCharToMultiByte");
  out.resize(static_cast<size_t>(n));
  return out;
}

// Without flags: invalid UTF-8 becomes U+FFFD.
std::wstring MultiByteToWide(const std::string& text, UINT code_page) {
  const std::string upto(text.c_str());
  if (upto.empty()) return std::wstring();
  const int in_length = CheckedLength(upto.size());
  int n = MultiByteToWideChar(code_page, 0, upto.data(), in_length, nullptr, 0);
  if (n <= 0) ThrowConversionError("MultiByteToWideChar");
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = MultiByteToWideChar(code_page, 0, upto.data(), in_length, &out[0], n);
  if (n <= 0) ThrowConversionError("MultiByteToWideChar");
  out.resize(static_cast<size_t>(n));
  return out;
}

UINT CodePageNumber(CodePage cp) {
  return cp == CodePage::kUtf8 ? CP_UTF8 : kGbkCodePage;
}

// The absolute form of `path` with backslashes only; `path` itself when the
// system cannot resolve it.
std::wstring FullPath(const std::wstring& path) {
  const std::wstring upto(path.c_str());
  DWORD n = GetFullPathNameW(upto.c_str(), 0, nullptr, nullptr);
  if (n == 0) return upto;
  std::vector<wchar_t> buffer(n);
  DWORD m = GetFullPathNameW(upto.c_str(), n, buffer.data(), nullptr);
  if (m == 0 || m >= n) return upto;
  return std::wstring(buffer.data(), m);
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// The system's error code, and for those a file's open meets most often
// what it means.
std::string ErrorText(DWORD code) {
  static const struct {
    DWORD code;
    const char* meaning;
  } kMeanings[] = {
      {ERROR_FILE_NOT_FOUND, "no such file"},
      {ERROR_PATH_NOT_FOUND, "no such directory"},
      {ERROR_ACCESS_DENIED, "access denied"},
      {ERROR_SHARING_VIOLATION, "in use by another process"},
      {ERROR_LOCK_VIOLATION, "locked by another process"},
  };
  std::string text = "system error " + std::to_string(code);
  for (const auto& known : kMeanings) {
    if (known.code == code) text += std::string(" (") + known.meaning + ")";
  }
  return text;
}

// A stream over `handle`, which it then owns; nullptr (the handle closed)
// when the C library refuses.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode,
                    std::string* reason) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    if (reason != nullptr) *reason = "no descriptor for the file";
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    _close(fd);
    if (reason != nullptr) *reason = "no stream for the file";
  }
  return file;
}

// The form of a full path that the wide calls take beyond MAX_PATH.
std::wstring LongForm(const std::wstring& full) {
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
    return L"\\\\?\\" + full;
  }
  if (full.compare(0, 2, L"\\\\") == 0 && full.compare(0, 4, L"\\\\?\\") != 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return full;
}

// Deletes one entry that is not walked into: a file (read-only or not) or
// a link, never what the link names. A file another process holds open
// without delete sharing (a log being written) stays: false.
bool RemoveEntry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return RemoveDirectoryW(path.c_str()) != 0;  // a directory link
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return DeleteFileW(path.c_str()) != 0;
}

// The process's console, reached through standard error's handle. The
// text goes to it as characters (WriteConsoleW), so that the GBK lines read
// right whatever the console's own code page is.
class HandleConsole : public Console {
 public:
  explicit HandleConsole(HANDLE handle) : handle_(handle) {}

  // A console's writes return once the text is shown; only a console held
  // by its user (a selection in progress) keeps them waiting.
  bool Write(const char* data, size_t size) override {
    if (size == 0) return true;
    if (size > static_cast<size_t>(INT_MAX)) return false;
    const int n = MultiByteToWideChar(kGbkCodePage, 0, data,
                                      static_cast<int>(size), nullptr, 0);
    if (n <= 0) return false;
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(kGbkCodePage, 0, data, static_cast<int>(size), &text[0],
                        n);
    size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      if (!WriteConsoleW(handle_, text.data() + done,
                         static_cast<DWORD>(text.size() - done), &written,
                         nullptr) ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }

 private:
  HANDLE handle_;  // the process's, not closed here
};

class Win32Platform : public Platform {
 public:
  std::wstring ExecutablePath() override {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
      DWORD size = static_cast<DWORD>(buffer.size());
      DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
      if (n == 0) return std::wstring();
      if (n < size) return std::wstring(buffer.data(), n);
      if (buffer.size() >= 32768) return std::wstring();  // longest path
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string WideToNarrow(const std::wstring& text, CodePage cp) override {
    return WideToMultiByte(text, CodePageNumber(cp));
  }

  std::wstring NarrowToWide(const std::string& text, CodePage cp) override {
    return MultiByteToWide(text, CodePageNumber(cp));
  }

  // Files are opened with wide paths only; this form is for messages.
  std::string NativePath(const std::wstring& path) override {
    return WideToMultiByte(path, CP_UTF8);
  }

  std::wstring PathFromNative(const std::string& bytes) override {
    return MultiByteToWide(bytes, CP_UTF8);
  }

  bool IsAbsolutePath(const std::wstring& path) override {
    if (path.empty()) return false;
    if (path[0] == L'\\' || path[0] == L'/') return true;
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') ||
            (path[0] >= L'a' && path[0] <= L'z'));
  }

  std::FILE* OpenFile(const std::wstring& path, FileMode mode,
                      std::string* reason) override {
    const std::wstring upto(path.c_str());
    const bool read = mode == FileMode::kReadRegular;
    // The log file: no delete sharing, so that another process cannot
    // remove it while it is written; a link at its name is not followed.
    HANDLE handle = CreateFileW(
        upto.c_str(), read ? GENERIC_READ : GENERIC_WRITE,
        read ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
             : FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, read ? OPEN_EXISTING : OPEN_ALWAYS,
        read ? FILE_ATTRIBUTE_NORMAL
             : FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      bool is_directory = false;
      if (reason != nullptr) {
        // A directory is refused as access denied: say what it is, as the
        // POSIX seam does.
        *reason = error == ERROR_ACCESS_DENIED &&
                          GetAttributes(upto, &is_directory) && is_directory
                      ? "a directory, not a regular file"
                      : ErrorText(error);
      }
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular =
        GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
      CloseHandle(handle);
      if (reason != nullptr) *reason = "not a regular file";
      return nullptr;
    }
    return read ? StreamOf(handle, _O_RDONLY | _O_BINARY, "rb", reason)
                : StreamOf(handle, _O_WRONLY | _O_APPEND | _O_BINARY, "ab",
                           reason);
  }

  bool GetAttributes(const std::wstring& path, bool* is_directory) override {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (is_directory != nullptr) {
      *is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    return true;
  }

  bool NothingAt(const std::wstring& path) override {
    if (GetFileAttributesW(std::wstring(path.c_str()).c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }

  uint32_t ListDirectory(
      const std::wstring& pattern,
      const std::function<uint32_t(const DirEntry&)>& visit) override {
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) {
      return static_cast<uint32_t>(GetLastError());
    }
    do {
      DirEntry entry;
      entry.name = data.cFileName;
      entry.is_directory =
          (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.is_link =
          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entry.creation_time = FileTimeToCalendarSeconds(data.ftCreationTime);
      entry.size =
          (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      uint32_t r = visit(entry);
      if (r != 0) return r;
    } while (FindNextFileW(find.get(), &data));
    DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? kListOk
                                        : static_cast<uint32_t>(error);
  }

  bool RemoveFile(const std::wstring& path) override {
    return DeleteFileW(path.c_str()) != 0;
  }

  // A walk of its own rather than the shell's delete, which stops at the
  // first file it cannot delete: a log another process is writing stays,
  // everything else goes. Links are deleted, never entered.
  bool RemoveTree(const std::wstring& path) override {
    std::wstring root = FullPath(path);
    while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) {
      root.pop_back();
    }
    if (root.empty()) return false;
    root = LongForm(root);
    const DWORD root_attributes = GetFileAttributesW(root.c_str());
    if (root_attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((root_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (root_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return RemoveEntry(root, root_attributes);
    }
    bool complete = true;
    // Directories still to empty (false) or emptied and to remove (true).
    std::vector<std::pair<std::wstring, bool>> pending = {{root, false}};
    while (!pending.empty()) {
      if (pending.back().second) {
        if (!RemoveDirectoryW(pending.back().first.c_str())) complete = false;
        pending.pop_back();
        continue;
      }
      pending.back().second = true;
      const std::wstring dir = pending.back().first;
      WIN32_FIND_DATAW data;
      FindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &data));
      if (find.get() == INVALID_HANDLE_VALUE) {
        complete = false;
        continue;
      }
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = dir + L"\\" + name;
        const DWORD attributes = data.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          pending.emplace_back(full, false);
        } else if (!RemoveEntry(full, attributes)) {
          complete = false;
        }
      } while (FindNextFileW(find.get(), &data));
    }
    return complete;
  }

  bool MakeDirectories(const std::wstring& path) override {
    const std::wstring upto(path.c_str());
    // Creates each level in turn; a level that exists already fails
    // harmlessly, and the final check tells the outcome.
    for (size_t i = 1; i <= upto.size(); ++i) {
      if (i < upto.size() && upto[i] != L'\\' && upto[i] != L'/') continue;
      const std::wstring prefix = upto.substr(0, i);
      if (prefix.back() == L':' || prefix.back() == L'\\' ||
          prefix.back() == L'/') {
        continue;
      }
      CreateDirectoryW(prefix.c_str(), nullptr);
    }
    bool is_directory = false;
    return !upto.empty() && GetAttributes(upto, &is_directory) && is_directory;
  }

  void DebugOutput(const std::wstring& text) override {
    OutputDebugStringW(text.c_str());
  }
  void DebugOutputNarrow(const std::string& text) override {
    OutputDebugStringA(text.c_str());
  }
  // A viewer can read the output without attaching as a debugger, so there
  // is no cheap way to know that nobody listens.
  bool DebugOutputWanted() override { return true; }

  std::unique_ptr<Console> OpenConsole() override {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    // A console answers GetConsoleMode; a pipe, a file or the NUL device
    // (a character device too) does not.
    DWORD mode = 0;
    if (GetFileType(handle) != FILE_TYPE_CHAR ||
        !GetConsoleMode(handle, &mode)) {
      return nullptr;
    }
    return std::make_unique<HandleConsole>(handle);
  }

  void BlockBrokenPipeSignal() override {}

  int64_t Now() override {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return FileTimeToCalendarSeconds(ft);
  }

  void LocalTime(int64_t t, std::tm* out) override {
    const __time64_t tt = static_cast<__time64_t>(t);
    if (_localtime64_s(out, &tt) != 0) *out = std::tm();
  }

  void CurrentLocalTime(std::tm* out, int* milliseconds) override {
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    const int64_t ticks = FileTimeTicks(utc);
    LocalTime(FileTimeToCalendarSeconds(utc), out);
    if (milliseconds != nullptr) {
      int64_t rest = ticks % kTicksPerSecond;
      if (rest < 0) rest += kTicksPerSecond;
      *milliseconds = static_cast<int>(rest / 10000);
    }
  }

  uint32_t CurrentThreadId() override {
    return static_cast<uint32_t>(GetCurrentThreadId());
  }
  uint32_t ProcessId() override {
    return static_cast<uint32_t>(GetCurrentProcessId());
  }

  void ReleaseFreeMemory() override { _heapmin(); }
};

}  // namespace

Platform* Platform::Default() {
  static NeverDestroyed<Win32Platform> instance;
  return instance.get();
}

}  // namespace platform
