#if !defined(_WIN32)
#error "sandbox_os_win32.cc is for Windows builds"
#endif

#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include "sandbox_os.h"

namespace sandbox {

namespace {

HANDLE g_stop = nullptr;

std::string ToUtf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], n, nullptr, nullptr);
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], n);
  }
  return out;
}

BOOL WINAPI RequestStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  SetEvent(g_stop);
  return TRUE;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(ToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(FromUtf8(text));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  return ToUtf8(path.wstring());
}

std::filesystem::path DefaultCaDir() {
  wchar_t* local = nullptr;
  std::filesystem::path dir;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK) {
    dir = std::filesystem::path(local) / L"Quorvane" / L"sandbox";
  }
  CoTaskMemFree(local);
  return dir;
}

const char* DefaultCaDirHelp() { return "%LOCALAPPDATA%\\Quorvane\\sandbox"; }

std::filesystem::path DefaultReturnsDir() {
  std::wstring path(32768, L'\0');
  const DWORD n =
      GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(n);
  return std::filesystem::path(path).parent_path() / L"returns";
}

// The user's own profile directories are the user's alone, and a file made
// there inherits that.
bool CreatePrivateFile(const std::filesystem::path& path,
                       const std::string& content) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                &written, nullptr);
  return CloseHandle(file) && ok && written == content.size();
}

void PrepareForStop() {
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(RequestStop, TRUE);
}

void WaitForStop() { WaitForSingleObject(g_stop, INFINITE); }

// The build gives the HTTP library a backlog of SOMAXCONN
// (CPPHTTPLIB_LISTEN_BACKLOG), and Windows would not change it on a
// listening socket.
void RaiseListenBacklog(int) {}

void Print(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    const std::wstring wide = FromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                  &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace sandbox
