// Quorvane.dll for a host binary that calls JsonToXml with the std::string
// of its own compiler (Visual C++, or a MinGW-w64 g++ of another runtime or
// string ABI) and cannot be rebuilt. Built by that same compiler, with the
// same C runtime option as the host (/MD, /MDd, /MT or /MTd), it exports
// JsonToXml alone and forwards each call to the full library, installed
// beside it as QuorvaneCore.dll, through the library's C entry; the string
// it fills is then the host's own.
//
// The core is loaded from this DLL's own directory by its full path, never
// through the DLL search path: a QuorvaneCore.dll in the current directory
// or on PATH is never loaded. It is loaded for each call and released
// after it. When it cannot be loaded, JsonToXml answers 0 with the failure
// message and says why on the debugger output.
//
// C++98, no dependency but the Windows API and quorvane.h. Build lines:
// clang-format off
//   Visual C++:  cl /LD /EHsc /O2 /MD /I ..\include quorvane_shim.cc /Fe:Quorvane.dll
//   CMake:       cmake -S shim -B build-shim -A Win32
//                cmake --build build-shim --config Release
//   MinGW-w64:   g++ -shared -O2 -I ../include quorvane_shim.cc -o Quorvane.dll
// clang-format on
#include <windows.h>

#include <string>
#include <vector>

#include "quorvane.h"

namespace {

typedef int(QUORVANE_CALL* ConvertFn)(const char*, const char*, const char*,
                                      unsigned int, char**, size_t*);
typedef void(QUORVANE_CALL* FreeFn)(char*);

// "获取报文方式错误" in GBK: the failure message the core gives.
const char kFailureMessage[] =
    "\xbb\xf1\xc8\xa1\xb1\xa8\xce\xc4\xb7\xbd\xca\xbd\xb4\xed\xce\xf3";

const wchar_t kCoreName[] = L"QuorvaneCore.dll";

// Tells the debugger output why a call could not reach the core.
void Say(const std::wstring& what, DWORD error) {
  std::wstring text = L"Quorvane.dll: " + what;
  wchar_t* system_text = 0;
  if (FormatMessageW(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
              FORMAT_MESSAGE_IGNORE_INSERTS,
          0, error, 0, reinterpret_cast<wchar_t*>(&system_text), 0, 0) != 0 &&
      system_text != 0) {
    std::wstring said = system_text;
    LocalFree(system_text);
    // The system's text ends in a line break of its own.
    while (!said.empty() &&
           (said[said.size() - 1] == L'\n' || said[said.size() - 1] == L'\r' ||
            said[said.size() - 1] == L' ')) {
      said.erase(said.size() - 1);
    }
    text += L": " + said;
  }
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + error % 10));
    error /= 10;
  } while (error != 0);
  text += L" (error " + digits + L")\r\n";
  OutputDebugStringW(text.c_str());
}

// The full path of the core: this DLL's directory and kCoreName. False
// when the system does not tell where this DLL lies.
bool CorePath(std::wstring* path) {
  HMODULE self = 0;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&kCoreName), &self)) {
    return false;
  }
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(self, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return false;
    if (n < buffer.size()) {
      path->assign(&buffer[0], n);
      break;
    }
    buffer.resize(buffer.size() * 2);  // cut to the buffer: try a longer one
  }
  const std::wstring::size_type slash = path->find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  path->erase(slash + 1);
  *path += kCoreName;
  return true;
}

// The core's C entry for one call; released by the destructor.
class Core {
 public:
  Core() : module_(0), convert_(0), free_(0) {
    std::wstring path;
    if (!CorePath(&path)) {
      Say(L"cannot tell its own directory", GetLastError());
      return;
    }
    // A full path: the search path is not asked. The core's own imports
    // (Windows' DLLs) are searched from its directory.
    module_ = LoadLibraryExW(path.c_str(), 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_ == 0) {
      Say(L"cannot load " + path, GetLastError());
      return;
    }
    convert_ = reinterpret_cast<ConvertFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "QuorvaneJsonToXml")));
    free_ = reinterpret_cast<FreeFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "QuorvaneFree")));
    if (convert_ == 0 || free_ == 0) {
      Say(path + L" has no QuorvaneJsonToXml and QuorvaneFree", GetLastError());
      convert_ = 0;
    }
  }
  ~Core() {
    if (module_ != 0) FreeLibrary(module_);
  }

  bool loaded() const { return convert_ != 0; }
  int Convert(const char* token, const char* sbbId, const char* bbtype,
              char** out, size_t* length) const {
    return convert_(token, sbbId, bbtype, 0, out, length);
  }
  void Free(char* buffer) const { free_(buffer); }

 private:
  Core(const Core&);
  Core& operator=(const Core&);

  HMODULE module_;
  ConvertFn convert_;
  FreeFn free_;
};

}  // namespace

// The entry the host calls, as the full library's JsonToXml: 1 with the
// document (GBK) in *out, 0 with the failure message; *out is replaced.
extern "C" __declspec(dllexport) bool JsonToXml(const char* token,
                                                const char* sbbId,
                                                const char* bbtype,
                                                std::string* out) {
  if (out == 0) return false;
  try {
    Core core;
    if (!core.loaded()) {
      out->assign(kFailureMessage);
      return false;
    }
    char* buffer = 0;
    size_t length = 0;
    const int ok = core.Convert(token, sbbId, bbtype, &buffer, &length);
    try {
      out->assign(buffer, length);
    } catch (...) {
      core.Free(buffer);
      throw;
    }
    core.Free(buffer);
    return ok == 1;
  } catch (...) {
    // Only the host's string can throw here (no memory for the answer).
    return false;
  }
}
