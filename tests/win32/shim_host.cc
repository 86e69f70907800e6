// shim_host: a host built with another C++ runtime than the core's
// (scripts/windows-check builds it and the shim with MinGW g++ and
// _GLIBCXX_USE_CXX11_ABI=0, whose std::string has another layout). It
// loads Quorvane.dll from its own directory, which there is the shim of
// shim/, and calls JsonToXml with a string of its own ABI.
//
//   shim_host.exe TOKEN SBBID BBTYPE OUTFILE
//
// Writes *out of one call to OUTFILE. Exit status 0: the document; 1: the
// failure message; 4: the DLL or JsonToXml is missing; 2: a usage error.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

typedef bool (*JsonToXmlFn)(const char*, const char*, const char*,
                            std::string*);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: shim_host TOKEN SBBID BBTYPE OUTFILE\n");
    return 2;
  }
  wchar_t path[MAX_PATH + 32];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  while (n > 0 && path[n - 1] != L'\\') --n;
  lstrcpyW(path + n, L"Quorvane.dll");
  HMODULE module = LoadLibraryW(path);
  if (module == NULL) {
    std::printf("cannot load Quorvane.dll: error %lu\n", GetLastError());
    return 4;
  }
  JsonToXmlFn convert = reinterpret_cast<JsonToXmlFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "JsonToXml")));
  if (convert == NULL) {
    std::printf("Quorvane.dll has no JsonToXml\n");
    return 4;
  }
  std::string out = "left over from before the call";
  const bool ok = convert(argv[1], argv[2], argv[3], &out);
  std::FILE* file = std::fopen(argv[4], "wb");
  if (file == NULL ||
      std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
    std::printf("cannot write %s\n", argv[4]);
    return 2;
  }
  std::fclose(file);
  std::printf("result %d, %lu bytes\n", ok ? 1 : 0,
              static_cast<unsigned long>(out.size()));
  FreeLibrary(module);
  return ok ? 0 : 1;
}
