// reload_host: a Windows host that keeps Quorvane.dll loaded for many calls,
// then unloads it, loads it again and calls once more, as a long-running
// host that reloads its plugins does.
//
//   reload_host.exe TOKEN SBBID CALLS
//
// Loads Quorvane.dll from its own directory, calls JsonToXml(TOKEN, SBBID,
// "10") CALLS times, FreeLibrary, LoadLibrary, and one more call. Every call
// must return 1 with the same document as the first. Prints "calls N,
// document B bytes" and exits 0; on the first fault prints why and exits 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using JsonToXmlFn = bool (*)(const char*, const char*, const char*,
                             std::string*);

std::wstring LibraryBesideExe() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  std::wstring path(buffer, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Quorvane.dll";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reload_host TOKEN SBBID CALLS\n");
    return 2;
  }
  const int calls = std::atoi(argv[3]);
  const std::wstring library = LibraryBesideExe();
  std::string first;
  int done = 0;
  for (int load = 0; load < 2; ++load) {
    HMODULE module = LoadLibraryW(library.c_str());
    if (module == nullptr) {
      std::printf("load %d: LoadLibrary failed with error %lu\n", load + 1,
                  GetLastError());
      return 1;
    }
    auto fn = reinterpret_cast<JsonToXmlFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "JsonToXml")));
    if (fn == nullptr) {
      std::printf("load %d: no JsonToXml\n", load + 1);
      return 1;
    }
    const int count = load == 0 ? calls : 1;
    for (int i = 0; i < count; ++i) {
      std::string out = "left over";
      if (!fn(argv[1], argv[2], "10", &out)) {
        std::printf("call %d failed: %s\n", done + 1, out.c_str());
        return 1;
      }
      if (done == 0) first = out;
      if (out != first) {
        std::printf(
            "call %d: another document (%zu bytes, the first had %zu)\n",
            done + 1, out.size(), first.size());
        return 1;
      }
      ++done;
    }
    if (!FreeLibrary(module)) {
      std::printf("FreeLibrary failed with error %lu\n", GetLastError());
      return 1;
    }
  }
  std::printf("calls %d, document %zu bytes\n", done, first.size());
  return 0;
}
