#if !defined(_WIN32)
#error "host_os_win32.cc is for Windows builds"
#endif

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "host_os.h"

// msvcrt's own split of the wide command line, the one its startup makes
// for a wmain program, by the same rules as the narrow argv.
struct WideStartupInfo {
  int new_mode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv,
                                      wchar_t*** env, int expand_wildcards,
                                      WideStartupInfo* info);

namespace {

std::string ToUtf8(const wchar_t* text, int length) {
  // With an explicit length the count includes no terminating null, so the string is sized
  // exactly.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
  }
  return out;
}

// Directory of this program's executable, with its trailing separator.
std::wstring ExeDir() {
  std::vector<wchar_t> buffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                               static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), n);
  size_t last = path.find_last_of(L"\\/");
  // "C:\a\host.exe" gives "C:\a\"; a failed lookup leaves the path empty and gives ".\".
  return last == std::wstring::npos ? L".\\" : path.substr(0, last + 1);
}

// Windows ends a process on Ctrl+C with STATUS_CONTROL_C_EXIT; Wine's
// default handler ends it with 0, which this program gives only with the
// document written.
BOOL WINAPI EndOnInterrupt(DWORD event) {
  // FALSE passes other events, such as closing the console, to the next handler.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void ExitOnInterrupt() { SetConsoleCtrlHandler(EndOnInterrupt, TRUE); }

const char* DefaultLibraryName() { return "Quorvane.dll"; }

LoadedLibrary::LoadedLibrary(const std::string& path) {
  HMODULE module = nullptr;
  if (path.empty()) {
    const std::wstring beside = ExeDir() + L"Quorvane.dll";
    module = LoadLibraryW(beside.c_str());
  } else {
    module = LoadLibraryA(path.c_str());
  }
  if (module == nullptr) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return;
  }
  handle_ = module;
  fn_ = reinterpret_cast<JsonToXmlFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "JsonToXml")));
  // The module stays in handle_ even without the function, so the destructor still frees it.
  if (fn_ == nullptr) {
    error_ = std::string("no JsonToXml in ") +
             (path.empty() ? DefaultLibraryName() : path.c_str());
  }
}

void* LoadedLibrary::Find(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), name));
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void SetBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }

std::string GbkToUtf8(const std::string& gbk) {
  // MultiByteToWideChar fails on a zero length, so empty input returns early.
  if (gbk.empty()) return gbk;
  int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()),
                              nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) {
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()),
                        wide.data(), n);
  }
  // The two bytes D6 D0 become one wide character, then three UTF-8 bytes.
  return ToUtf8(wide.data(), n);
}

bool Utf8ToGbk(const std::string& utf8, std::string* gbk) {
  gbk->clear();
  if (utf8.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  BOOL lossy = FALSE;
  const int m = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), n,
                                    nullptr, 0, nullptr, &lossy);
  if (m <= 0 || lossy) return false;
  gbk->resize(static_cast<size_t>(m));
  WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), n, &(*gbk)[0], m,
                      nullptr, nullptr);
  return true;
}

std::string Utf8Argument(char** argv, int index) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  WideStartupInfo info = {0};
  if (__wgetmainargs(&count, &wide, &env, 0, &info) != 0 || wide == nullptr ||
      index >= count) {
    return GbkToUtf8(argv[index]);
  }
  return ToUtf8(wide[index], static_cast<int>(wcslen(wide[index])));
}

std::string ConsoleLine(const std::string& utf8) {
  std::string gbk;
  if (!Utf8ToGbk(utf8, &gbk)) gbk = "?";
  return gbk + "\r\n";
}
