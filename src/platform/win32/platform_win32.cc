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
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <windows.h>
#include <winsock2.h>  // before windows.h, which would take winsock 1
#include <winternl.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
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

// The environment variable `name` into *value; false when it is not set.
bool Environment(const wchar_t* name, std::wstring* value) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // An empty variable is set; a missing one says so.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();
      return true;
    }
    if (n < buffer.size()) {
      *value = std::wstring(buffer.data(), n);
      return true;
    }
    buffer.resize(n);  // n counts the terminator then
  }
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

// A handle that `Close` closes when the object goes, unless released.
template <BOOL(WINAPI* Close)(HANDLE)>
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() {
    if (h_ != INVALID_HANDLE_VALUE) Close(h_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

using FindHandle = ScopedHandle<FindClose>;  // a listing (FindFirstFileW)
using FileHandle = ScopedHandle<CloseHandle>;

// The system's error code, and for those a file's open meets most often
// what it means.
std::string ErrorText(DWORD code) {
  static const struct {
    DWORD code;
    const char* meaning;
  } kMeanings[] = {
      {ERROR_FILE_NOT_FOUND, "no such file"},
      {ERROR_PATH_NOT_FOUND, "no such directory"},
      {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
      {ERROR_ACCESS_DENIED, "access denied"},
      {ERROR_SHARING_VIOLATION, "in use by another process"},
      {ERROR_LOCK_VIOLATION, "locked by another process"},
      {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
      {WSAEMFILE, "too many open sockets"},
      {WSAENOBUFS, "no buffer space for a socket"},
  };
  std::string text = "system error " + std::to_string(code);
  for (const auto& known : kMeanings) {
    if (known.code == code) text += std::string(" (") + known.meaning + ")";
  }
  return text;
}

// The SID of `what` (TokenUser or TokenOwner) of this process's token,
// in *sid; false when the system cannot tell.
bool TokenSid(TOKEN_INFORMATION_CLASS what, std::vector<unsigned char>* sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  FileHandle held(token);
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 ||
      !GetTokenInformation(token, what, buffer.data(), size, &size)) {
    return false;
  }
  const PSID found =
      what == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  const DWORD length = GetLengthSid(found);
  sid->assign(static_cast<unsigned char*>(found),
              static_cast<unsigned char*>(found) + length);
  return true;
}

// True when the file open as `handle` (with READ_CONTROL) is this
// process's: its owner is the process's user or the owner the process
// gives what it makes (Administrators, for an elevated one), or the file
// system keeps no owner. False for another owner, or one that cannot be
// read.
bool OwnedByThisProcess(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                      &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = owner == nullptr;  // no owner kept (FAT)
  for (const TOKEN_INFORMATION_CLASS what : {TokenUser, TokenOwner}) {
    std::vector<unsigned char> sid;
    if (!ours && TokenSid(what, &sid) && EqualSid(owner, sid.data())) {
      ours = true;
    }
  }
  LocalFree(descriptor);
  return ours;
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

bool IsVerbatim(const std::wstring& path) {
  return path.compare(0, 4, L"\\\\?\\") == 0;
}

// The one form in which every file call below hands a path to the system.
// A verbatim path ("\\?\C:\Host\..." from a host started through one)
// with '\' for each '/', which the system would take as part of a name; a
// path too long for the plain form (MAX_PATH less the 12 characters that
// CreateDirectoryW keeps for a file name) made absolute and verbatim;
// anything else as it is. The path ends at its first NUL.
std::wstring SystemPath(const std::wstring& path) {
  std::wstring upto(path.c_str());
  if (IsVerbatim(upto)) {
    std::replace(upto.begin() + 4, upto.end(), L'/', L'\\');
    return upto;
  }
  if (upto.size() < MAX_PATH - 12) return upto;
  return LongForm(FullPath(upto));
}

// The final path of what `handle` is open on, every link and junction on
// the way resolved ("\\?\C:\Host\Log"); empty when the system cannot tell.
std::wstring FinalPath(HANDLE handle) {
  DWORD n = GetFinalPathNameByHandleW(handle, nullptr, 0,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return std::wstring();
  std::vector<wchar_t> buffer(n + 1);
  DWORD m = GetFinalPathNameByHandleW(handle, buffer.data(), n + 1,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (m == 0 || m > n) return std::wstring();
  return std::wstring(buffer.data(), m);
}

// Paths that name the same entry: names ignore case.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && a.size() == b.size() &&
         CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The path of what `handle` is open on below the root of its volume
// ("\\Host\\Log"), links resolved as in a final path, of any length;
// empty when the system cannot tell.
std::wstring VolumePath(HANDLE handle) {
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 65536);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size()))) {
    return std::wstring();
  }
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  return std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR));
}

// True for one name in a directory: not empty, no separator or stream
// colon, not "." or "..".
bool IsOneName(const std::wstring& name) {
  return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos &&
         name != L"." && name != L"..";
}

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// An open directory of this seam: its handle, the volume it lies on and,
// for a directory opened by its path or below one (not a walk's), that
// path, by which its entries are named; a walk's directories keep no path
// (WalkBelow), and theirs is asked of the system when needed.
class Win32Directory : public Directory {
 public:
  Win32Directory(HANDLE handle, std::wstring path, DWORD volume)
      : handle_(handle), path_(std::move(path)), volume_(volume) {}
  HANDLE handle() const { return handle_.get(); }
  DWORD volume() const { return volume_; }
  // Its path: the one it was opened by, else its final path (empty when the
  // system cannot tell).
  std::wstring Path() const {
    return path_.empty() ? FinalPath(handle_.get()) : path_;
  }
  std::wstring Entry(const std::wstring& name) const {
    return JoinEntry(Path(), name);
  }
  // Its entry `name` as VolumePath gives it; empty when unknown.
  std::wstring VolumeEntry(const std::wstring& name) const {
    return JoinEntry(VolumePath(handle_.get()), name);
  }

 private:
  // `dir` and `name` with one backslash between ("\\?\C:\" + "x" gives
  // "\\?\C:\x"); empty for an empty `dir`.
  static std::wstring JoinEntry(const std::wstring& dir,
                                const std::wstring& name) {
    if (dir.empty()) return std::wstring();
    return dir.back() == L'\\' ? dir + name : dir + L"\\" + name;
  }

  FileHandle handle_;
  std::wstring path_;
  DWORD volume_;
};

// True when `handle`, opened as the entry `name` of `dir`, is open on that
// very entry and not on what a link there names: its final path is the
// listed one. Where the system gives no final path (Wine beyond MAX_PATH),
// its path on the directory's volume must be the directory's and the name.
bool IsListedEntry(HANDLE handle, const Win32Directory& dir,
                   const std::wstring& name) {
  const std::wstring final_path = FinalPath(handle);
  if (!final_path.empty()) return SamePath(final_path, dir.Entry(name));
  BY_HANDLE_FILE_INFORMATION info;
  const std::wstring expected = dir.VolumeEntry(name);
  return !expected.empty() && GetFileInformationByHandle(handle, &info) &&
         info.dwVolumeSerialNumber == dir.volume() &&
         SamePath(VolumePath(handle), expected);
}

Win32Directory* Win32Of(const std::shared_ptr<Directory>& dir) {
  return static_cast<Win32Directory*>(dir.get());
}

std::shared_ptr<Directory> Failed(uint32_t code, uint32_t* error) {
  if (error != nullptr) *error = code;
  return nullptr;
}

// ntdll's NtCreateFile, the one call that opens a name relative to a
// directory's handle, and its status's Win32 error; taken once, through
// the module every process has loaded, so that the DLL imports no more.
struct NtFileCalls {
  using Create = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                  PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                  ULONG, ULONG, ULONG, PVOID, ULONG);
  using ToError = ULONG(NTAPI*)(NTSTATUS);
  Create create = nullptr;
  ToError to_error = nullptr;
};

const NtFileCalls& NtFile() {
  static const NtFileCalls calls = [] {
    NtFileCalls c;
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      c.create = reinterpret_cast<NtFileCalls::Create>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
      c.to_error =
          reinterpret_cast<NtFileCalls::ToError>(reinterpret_cast<void*>(
              GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    return c;
  }();
  return calls;
}

// Opens the entry `name` of the directory open as `dir` through that
// handle, never what a link there names (FILE_OPEN_REPARSE_POINT), a file
// or a directory alike. INVALID_HANDLE_VALUE, with the Win32 error in
// *error, when it cannot be opened.
HANDLE OpenRelative(HANDLE dir, const std::wstring& name, DWORD access,
                    uint32_t* error) {
  const NtFileCalls& nt = NtFile();
  if (nt.create == nullptr || nt.to_error == nullptr || name.size() > 32767) {
    *error = ERROR_INVALID_FUNCTION;
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<PWSTR>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE,
                             dir, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      nt.create(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                kShareAll, FILE_OPEN,
                FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT |
                    FILE_SYNCHRONOUS_IO_NONALERT,
                nullptr, 0);
  if (status < 0) {
    *error = static_cast<uint32_t>(nt.to_error(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// Opens the entry `name` of `dir` itself, through the directory's handle,
// never what a link there names, and checks that it is what the listing
// promised: no reparse point, and its final path is the listed one (so a
// link that a listing showed as a plain entry, as Wine shows Unix links,
// is caught too). `directory` says which kind it must be. On success
// stores its information in *info.
HANDLE OpenListedEntry(const Win32Directory& dir, const std::wstring& name,
                       DWORD access, bool directory,
                       BY_HANDLE_FILE_INFORMATION* info, uint32_t* error) {
  HANDLE h = OpenRelative(dir.handle(), name, access, error);
  if (h == INVALID_HANDLE_VALUE) {
    // A missing entry reads as the listing reports a missing directory.
    if (*error == ERROR_FILE_NOT_FOUND) *error = kErrorPathNotFound;
    return INVALID_HANDLE_VALUE;
  }
  FileHandle handle(h);
  if (!GetFileInformationByHandle(h, info)) {
    *error = static_cast<uint32_t>(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  const DWORD attributes = info->dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !IsListedEntry(h, dir, name)) {
    *error = kErrorReparsePoint;
    return INVALID_HANDLE_VALUE;
  }
  if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != directory) {
    *error = directory ? kErrorNotADirectory : ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  return handle.release();
}

// The subdirectory `name` of `parent`, opened by OpenListedEntry, named by
// its path below the parent's when `named` (a walk's are not).
std::shared_ptr<Win32Directory> OpenChild(const Win32Directory& parent,
                                          const std::wstring& name,
                                          DWORD access, bool named,
                                          uint32_t* error) {
  if (!IsOneName(name)) {
    *error = kErrorPathNotFound;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h =
      OpenListedEntry(parent, name, access, /*directory=*/true, &info, error);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_shared<Win32Directory>(
      h, named ? parent.Entry(name) : std::wstring(),
      info.dwVolumeSerialNumber);
}

// Deletes what `handle` is open on (opened with DELETE access), a
// read-only file too. The entry goes when the last handle closes.
bool DeleteByHandle(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                     sizeof(basic))) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
    }
  }
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof(disposition)) != 0;
}

// Deletes the file `name` in `dir` when it is what was listed (see
// OpenListedEntry). A file another process holds open without delete
// sharing (a log being written) stays: false.
bool RemoveListedEntry(const Win32Directory& dir, const std::wstring& name) {
  if (!IsOneName(name)) return false;
  BY_HANDLE_FILE_INFORMATION info;
  uint32_t error = 0;
  FileHandle file(OpenListedEntry(
      dir, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      /*directory=*/false, &info, &error));
  return file.valid() && DeleteByHandle(file.get(), info.dwFileAttributes);
}

DirEntry EntryOf(const WIN32_FIND_DATAW& data) {
  DirEntry entry;
  entry.name = data.cFileName;
  const DWORD a = data.dwFileAttributes;
  entry.is_directory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.is_link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry.is_regular =
      (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
            FILE_ATTRIBUTE_DEVICE)) == 0;
  entry.creation_time = FileTimeToCalendarSeconds(data.ftCreationTime);
  entry.modification_time = FileTimeToCalendarSeconds(data.ftLastWriteTime);
  entry.size =
      (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return entry;
}

// Calls `visit` for each entry of `dir` matching `pattern`, "." and ".."
// included. Returns kListOk, the nonzero result of `visit`, or the
// system's error code.
uint32_t ListEntries(
    const Win32Directory& dir, const std::wstring& pattern,
    const std::function<uint32_t(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(dir.Entry(pattern).c_str(), &data));
  if (find.get() == INVALID_HANDLE_VALUE) {
    return static_cast<uint32_t>(GetLastError());
  }
  do {
    uint32_t r = visit(data);
    if (r != 0) return r;
  } while (FindNextFileW(find.get(), &data));
  DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? kListOk : static_cast<uint32_t>(error);
}

// Calls `visit` for each entry of `dir`, "." and ".." included, read
// through its own handle: a listing by path would open the directory
// again, which the walk's handle (open for deleting) may not share.
// Returns kListOk, the nonzero result of `visit`, or the system's error
// code.
uint32_t ReadEntries(const Win32Directory& dir,
                     const std::function<uint32_t(const DirEntry&)>& visit) {
  // On the heap: a host thread's stack may be 64 KiB in all.
  std::vector<LONGLONG> storage(64 * 1024 / sizeof(LONGLONG));
  unsigned char* const buffer =
      reinterpret_cast<unsigned char*>(storage.data());
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(
            dir.handle(), kind, buffer,
            static_cast<DWORD>(storage.size() * sizeof(LONGLONG)))) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES ? kListOk
                                          : static_cast<uint32_t>(error);
    }
    kind = FileIdBothDirectoryInfo;
    size_t offset = 0;
    for (;;) {
      const auto* info =
          reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      WIN32_FIND_DATAW data{};
      data.dwFileAttributes = info->FileAttributes;
      data.ftCreationTime.dwLowDateTime = info->CreationTime.LowPart;
      data.ftCreationTime.dwHighDateTime =
          static_cast<DWORD>(info->CreationTime.HighPart);
      data.ftLastWriteTime.dwLowDateTime = info->LastWriteTime.LowPart;
      data.ftLastWriteTime.dwHighDateTime =
          static_cast<DWORD>(info->LastWriteTime.HighPart);
      data.nFileSizeLow = info->EndOfFile.LowPart;
      data.nFileSizeHigh = static_cast<DWORD>(info->EndOfFile.HighPart);
      DirEntry entry = EntryOf(data);
      entry.name.assign(info->FileName, info->FileNameLength / sizeof(WCHAR));
      const uint32_t r = visit(entry);
      if (r != 0) return r;
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
}

using EntryHook = std::function<WalkStep(
    const Win32Directory& dir, size_t path_length, const DirEntry& entry)>;
using LeaveHook = std::function<void(const Win32Directory& dir)>;

// A depth-first walk below `top` through handles: each directory is read
// once, its entries handed to `entry` as they come, its subdirectories to
// enter kept by name and opened one after another through its handle
// (OpenChild: no reparse point, the listed final path, the top's volume),
// each held open while it is walked. A level holds the directory's handle
// (no path), the length of its path from the top and the names still to
// enter. `leave` sees each entered directory once the walk below it is
// done. False when the walk ended early (kStop or a limit).
bool WalkBelow(const std::shared_ptr<Win32Directory>& top, DWORD access,
               const WalkLimits& limits, const EntryHook& entry,
               const LeaveHook& leave) {
  struct Level {
    std::shared_ptr<Win32Directory> dir;
    size_t path_length;  // from the top; 0 for the top
    std::vector<std::wstring> subdirectories;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({top, 0, {}, 0});
  uint64_t entries = 0;
  bool stopped = false;
  const auto length_of = [](const Level& level, const std::wstring& name) {
    return level.path_length + (level.path_length == 0 ? 0 : 1) + name.size();
  };
  auto read_level = [&](Level& level) {
    ReadEntries(*level.dir, [&](const DirEntry& e) {
      const std::wstring& name = e.name;
      if (name == L"." || name == L"..") return 0u;
      if (++entries > limits.entries) {
        stopped = true;
        return 1u;
      }
      const WalkStep step = entry(*level.dir, length_of(level, name), e);
      if (step == WalkStep::kStop) {
        stopped = true;
        return 1u;
      }
      if (step == WalkStep::kEnter && e.is_directory && !e.is_link &&
          stack.size() <= limits.depth) {
        level.subdirectories.push_back(name);
      }
      return 0u;
    });
    return !stopped;
  };
  if (!read_level(stack.back())) return false;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next < level.subdirectories.size()) {
      // Taken out of the list: what was entered is not kept twice.
      const std::wstring name = std::move(level.subdirectories[level.next++]);
      if (level.next == level.subdirectories.size()) {
        level.subdirectories.clear();
        level.subdirectories.shrink_to_fit();
        level.next = 0;
      }
      uint32_t error = 0;
      std::shared_ptr<Win32Directory> child =
          OpenChild(*level.dir, name, access, /*named=*/false, &error);
      if (child == nullptr || child->volume() != top->volume()) continue;
      const size_t path_length = length_of(level, name);
      stack.push_back({std::move(child), path_length, {}, 0});
      if (!read_level(stack.back())) return false;
      continue;
    }
    if (stack.size() == 1) break;
    std::shared_ptr<Win32Directory> done = std::move(level.dir);
    stack.pop_back();
    if (leave) leave(*done);
  }
  return true;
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
    return OpenChecked(SystemPath(path), mode, nullptr, L"", reason);
  }

  bool GetAttributes(const std::wstring& path, bool* is_directory) override {
    DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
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
    const std::wstring upto = SystemPath(pattern);
    const size_t slash = upto.find_last_of(L"\\/");
    uint32_t error = kListOk;
    std::shared_ptr<Directory> dir =
        OpenListed(slash == std::wstring::npos ? std::wstring(L".")
                                               : upto.substr(0, slash + 1),
                   &error);
    if (dir == nullptr) return error;
    return ListEntries(
        *Win32Of(dir),
        slash == std::wstring::npos ? upto : upto.substr(slash + 1),
        [&](const WIN32_FIND_DATAW& data) -> uint32_t {
          DirEntry entry = EntryOf(data);
          entry.directory = dir;
          return visit(entry);
        });
  }

  std::shared_ptr<Directory> OpenDirectory(const std::wstring& path,
                                           uint32_t* error) override {
    const std::wstring upto = SystemPath(path);
    // Never a root by accident: an empty path names no directory.
    if (upto.empty()) return Failed(kErrorPathNotFound, error);
    HANDLE h = CreateFileW(LongForm(FullPath(upto)).c_str(), kDirectoryAccess,
                           kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      return Failed(code == ERROR_FILE_NOT_FOUND ? kErrorPathNotFound
                                                 : static_cast<uint32_t>(code),
                    error);
    }
    FileHandle handle(h);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      return Failed(static_cast<uint32_t>(GetLastError()), error);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Failed(kErrorNotADirectory, error);
    }
    // The final path names the entries; where the system gives none (Wine
    // beyond MAX_PATH), the path as given does.
    std::wstring final_path = FinalPath(h);
    if (final_path.empty()) final_path = LongForm(FullPath(upto));
    while (final_path.size() > 1 && final_path.back() == L'\\') {
      final_path.pop_back();  // a root: "\\?\C:\" names its entries "\\?\C:\x"
    }
    return std::make_shared<Win32Directory>(
        handle.release(), std::move(final_path), info.dwVolumeSerialNumber);
  }

  std::shared_ptr<Directory> OpenSubdirectory(
      const std::shared_ptr<Directory>& parent, const std::wstring& name,
      bool make, uint32_t* error) override {
    uint32_t code = kErrorPathNotFound;
    if (parent == nullptr) return Failed(code, error);
    // Why a directory could not be made, when that is why it is missing.
    DWORD made_error = ERROR_SUCCESS;
    if (make && IsOneName(name) &&
        !CreateDirectoryW(Win32Of(parent)->Entry(name).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      made_error = GetLastError();
    }
    std::shared_ptr<Win32Directory> child = OpenChild(
        *Win32Of(parent), name, kDirectoryAccess, /*named=*/true, &code);
    if (child == nullptr) {
      if (code == kErrorPathNotFound && made_error != ERROR_SUCCESS) {
        code = static_cast<uint32_t>(made_error);
      }
      return Failed(code, error);
    }
    return child;
  }

  std::FILE* OpenFileIn(const std::shared_ptr<Directory>& dir,
                        const std::wstring& name, FileMode mode,
                        std::string* reason) override {
    if (dir == nullptr || !IsOneName(name)) {
      if (reason != nullptr) *reason = "not a name in the directory";
      return nullptr;
    }
    return OpenChecked(Win32Of(dir)->Entry(name), mode, Win32Of(dir), name,
                       reason);
  }

  bool RemoveListedFile(const DirEntry& listed) override {
    return listed.is_regular && listed.directory != nullptr &&
           RemoveListedEntry(*Win32Of(listed.directory), listed.name);
  }

  void WalkTree(
      const std::shared_ptr<Directory>& top, const WalkLimits& limits,
      const std::function<WalkStep(const DirEntry& entry, size_t path_length)>&
          visit) override {
    if (top == nullptr) return;
    const std::shared_ptr<Win32Directory> start(top, Win32Of(top));
    WalkBelow(
        start, kDirectoryAccess, limits,
        [&](const Win32Directory&, size_t path_length, const DirEntry& entry) {
          return visit(entry, path_length);
        },
        nullptr);
  }

  // A walk of its own rather than the shell's delete, which stops at the
  // first file it cannot delete and follows what it is given: a log
  // another process is writing stays, everything else goes, and every
  // delete goes through a handle on what was listed.
  bool RemoveTree(const std::shared_ptr<Directory>& parent,
                  const std::wstring& name, const WalkLimits& limits,
                  const std::function<bool()>& stop) override {
    if (parent == nullptr) return false;
    constexpr DWORD kAccess = kDirectoryAccess | DELETE;
    uint32_t error = 0;
    std::shared_ptr<Win32Directory> top =
        OpenChild(*Win32Of(parent), name, kAccess, /*named=*/false, &error);
    // What lies on another volume than `parent` is not walked.
    if (top == nullptr || top->volume() != Win32Of(parent)->volume()) {
      return false;
    }
    bool complete = true;
    const bool walked = WalkBelow(
        top, kAccess, limits,
        [&](const Win32Directory& dir, size_t, const DirEntry& entry) {
          if (stop && stop()) return WalkStep::kStop;
          if (entry.is_directory && !entry.is_link) return WalkStep::kEnter;
          // A reparse point stays: what it names is not ours, and under
          // Wine a handle on it may be one on what it names.
          if (entry.is_link || !RemoveListedEntry(dir, entry.name)) {
            complete = false;
          }
          return WalkStep::kNext;
        },
        [&](const Win32Directory& dir) {
          if (!DeleteByHandle(dir.handle(), 0)) complete = false;
        });
    if (!walked || !complete || !DeleteByHandle(top->handle(), 0)) {
      return false;
    }
    top.reset();  // the directory goes as its handle closes
    bool is_directory = false;
    return !GetAttributes(Win32Of(parent)->Entry(name), &is_directory);
  }

  uintptr_t OpenSocket(int family, int type, int protocol,
                       uint32_t* error) override {
    // Not inheritable as it is made: a program the host starts, during the
    // call or later, does not get it. Overlapped, as socket() makes one.
    SOCKET s = WSASocketW(family, type, protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
      // Windows 7 before its SP1 does not know the flag: the handle is made
      // and marked at once.
      s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
      if (s != INVALID_SOCKET) {
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT,
                             0);
      }
    }
    if (s == INVALID_SOCKET) {
      *error = static_cast<uint32_t>(WSAGetLastError());
      return kNoSocket;
    }
    return static_cast<uintptr_t>(s);
  }

  void DebugOutput(const std::wstring& text) override {
    OutputDebugStringW(text.c_str());
  }
  void DebugOutputNarrow(const std::string& text) override {
    OutputDebugStringA(text.c_str());
  }
  // A debugger, or a viewer: OutputDebugString hands its text to a viewer
  // through the event DBWIN_BUFFER_READY, which the viewer creates, and
  // drops it when there is none.
  bool DebugOutputWanted() override {
    if (IsDebuggerPresent()) return true;
    const HANDLE viewer = OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY");
    if (viewer == nullptr) return false;
    CloseHandle(viewer);
    return true;
  }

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

  // The bytes a write to `pipe` can put in its buffer without waiting
  // (FILE_PIPE_LOCAL_INFORMATION's WriteQuotaAvailable); 0 when the system
  // does not tell, for a pipe whose other end is not one of Windows'.
  static size_t PipeWriteQuota(HANDLE pipe) {
    struct PipeLocalInformation {
      ULONG type, configuration, maximum_instances, current_instances,
          inbound_quota, read_data_available, outbound_quota,
          write_quota_available, state, end;
    };
    struct IoStatus {
      ULONG_PTR status;
      ULONG_PTR information;
    };
    using QueryFn = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
    constexpr int kFilePipeLocalInformation = 24;
    static const QueryFn query =
        reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(
            GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (query == nullptr) return 0;
    IoStatus status = {};
    PipeLocalInformation info = {};
    if (query(pipe, &status, &info, sizeof info, kFilePipeLocalInformation) <
        0) {
      return 0;
    }
    return info.write_quota_available;
  }

  void WriteStandardErrorLine(const std::string& line) override {
    if (std::unique_ptr<Console> console = OpenConsole()) {
      console->Write(line.data(), line.size());
      return;
    }
    // Only a pipe is someone's standard error: a file (a host that reused
    // the handle for its data), a device or no handle at all (a GUI or
    // service host) gets nothing. A pipe gets the bytes as they are (CR LF
    // included) when its free write quota takes them whole, so that a pipe
    // nobody reads never blocks the write; its mode (PIPE_NOWAIT) is the
    // host's and stays as it is.
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) != FILE_TYPE_PIPE ||
        PipeWriteQuota(handle) < line.size()) {
      return;
    }
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
  }

  int64_t Now() override {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return FileTimeToCalendarSeconds(ft);
  }

  int64_t MonotonicMilliseconds() override {
    return static_cast<int64_t>(GetTickCount64());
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

  bool PerUserLogDirectory(std::wstring* base, std::wstring* below) override {
    if (!Environment(L"LOCALAPPDATA", base) || !IsAbsolutePath(*base)) {
      return false;
    }
    *below = L"Quorvane\\Log";
    return true;
  }

  bool EnvironmentVariable(const char* name, std::string* value) override {
    std::wstring wide;
    const std::string ascii(name);
    if (!Environment(std::wstring(ascii.begin(), ascii.end()).c_str(), &wide)) {
      return false;
    }
    *value = WideToMultiByte(wide, CP_UTF8);
    return true;
  }

  bool SystemProxy(SystemProxySettings* settings,
                   std::string* reason) override {
    // The static settings only: WinHTTP resolves no PAC script or WPAD
    // here, and neither does the library.
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
      *reason = "WinHttpGetIEProxyConfigForCurrentUser failed (error " +
                std::to_string(GetLastError()) + ")";
      return false;
    }
    // Each string the system allocated goes back with GlobalFree.
    const auto take = [](LPWSTR text) {
      std::string utf8;
      if (text != nullptr) {
        utf8 = WideToMultiByte(text, CP_UTF8);
        GlobalFree(text);
      }
      return utf8;
    };
    settings->proxy = take(config.lpszProxy);
    settings->bypass = take(config.lpszProxyBypass);
    settings->automatic =
        config.fAutoDetect || !take(config.lpszAutoConfigUrl).empty();
    return true;
  }

  bool Sha256(const void* data, size_t size, unsigned char* digest) override {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
            &algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return false;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes a ULONG length: a longer text goes in pieces.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t done = 0; ok && done < size;) {
      const ULONG piece = static_cast<ULONG>(
          std::min<size_t>(size - done, std::numeric_limits<ULONG>::max()));
      ok = BCRYPT_SUCCESS(
          BCryptHashData(hash, const_cast<PUCHAR>(bytes + done), piece, 0));
      done += piece;
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(
                   hash, digest, static_cast<ULONG>(kSha256Bytes), 0));
    if (hash != nullptr) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
  }

  bool WritesVirtualized() override {
    HANDLE h = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h)) return false;
    const FileHandle token(h);
    DWORD enabled = 0;
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenVirtualizationEnabled,
                               &enabled, sizeof(enabled), &size) != 0 &&
           enabled != 0;
  }

  void ReleaseFreeMemory() override { _heapmin(); }

 private:
  // Opens `path` as `mode` says. The log file gets no delete sharing, so
  // that another process cannot remove it while it is written, and a link
  // at its name is not followed. When `path` is the entry `name` of `dir`,
  // a file that is not that entry (a link the system did not report as
  // one, see IsListedEntry) is refused too.
  std::FILE* OpenChecked(const std::wstring& path, FileMode mode,
                         const Win32Directory* dir, const std::wstring& name,
                         std::string* reason) {
    const bool listed = dir != nullptr;
    const bool read = mode == FileMode::kReadRegular;
    // The log file is made new; one of its name is continued only when it
    // is this process's own (below). READ_CONTROL reads its owner.
    const DWORD access = read ? GENERIC_READ : GENERIC_WRITE | READ_CONTROL;
    const DWORD share = read ? kShareAll : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD flags =
        read && !listed ? FILE_ATTRIBUTE_NORMAL
                        : FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    bool made = !read;
    HANDLE handle =
        CreateFileW(path.c_str(), access, share, nullptr,
                    read ? OPEN_EXISTING : CREATE_NEW, flags, nullptr);
    if (!read && handle == INVALID_HANDLE_VALUE &&
        GetLastError() == ERROR_FILE_EXISTS) {
      made = false;
      handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      bool is_directory = false;
      if (reason != nullptr) {
        // A directory is refused as access denied: say what it is, as the
        // POSIX seam does.
        *reason = error == ERROR_ACCESS_DENIED &&
                          GetAttributes(path, &is_directory) && is_directory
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
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        (!listed || IsListedEntry(handle, *dir, name));
    if (!regular) {
      CloseHandle(handle);
      if (reason != nullptr) *reason = "not a regular file";
      return nullptr;
    }
    // Neither a hard link planted at the name nor another user's file is
    // written into.
    const char* not_ours =
        made                          ? nullptr
        : info.nNumberOfLinks != 1    ? "a file with more than one link"
        : !OwnedByThisProcess(handle) ? "a file of another user"
                                      : nullptr;
    if (not_ours != nullptr) {
      CloseHandle(handle);
      if (reason != nullptr) *reason = not_ours;
      return nullptr;
    }
    return read ? StreamOf(handle, _O_RDONLY | _O_BINARY, "rb", reason)
                : StreamOf(handle, _O_WRONLY | _O_APPEND | _O_BINARY, "ab",
                           reason);
  }

  // The directory of a listing: the path up to its last name as the
  // system resolves it, that name never through a link.
  std::shared_ptr<Directory> OpenListed(std::wstring path, uint32_t* error) {
    // Closing separators go, but not the one of a root ("\\", "C:\\").
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
           !(path.size() == 3 && path[1] == L':')) {
      path.pop_back();
    }
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring last =
        slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (!IsOneName(last)) return OpenDirectory(path, error);
    std::shared_ptr<Directory> parent = OpenDirectory(
        slash == std::wstring::npos             ? std::wstring(L".")
        : slash == 0 || path[slash - 1] == L':' ? path.substr(0, slash + 1)
                                                : path.substr(0, slash),
        error);
    if (parent == nullptr) return nullptr;
    return OpenSubdirectory(parent, last, /*make=*/false, error);
  }
};

}  // namespace

std::string ErrorCodeText(uint32_t code) {
  return ErrorText(static_cast<DWORD>(code));
}

Platform* Platform::Default() {
  static NeverDestroyed<Win32Platform> instance;
  return instance.get();
}

}  // namespace platform
