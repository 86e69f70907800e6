// Fuzz target: the INI reader, platform::ProfileFile, the way LoadSettings
// reads test.ini. The input is the file's bytes; each run writes them to
// one temporary file and reads a few keys from it.
//
// Checks: the count returned is the length of the text stored and below
// the capacity; a smaller buffer holds a prefix of what a larger one holds;
// a value never holds a line end; section and key match without regard to
// case and to blanks around them; a key the file lacks gives the default
// less its trailing spaces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "platform/profile_text.h"

namespace {

// Room for any value of the input (set per input).
size_t g_large_capacity = 0;
const wchar_t kDefault[] = L"default  ";

std::string* g_path = nullptr;

void RemoveFile() {
  std::error_code ec;
  std::filesystem::remove(*g_path, ec);
}

std::wstring Read(const platform::ProfileFile& file,
                  const std::wstring& section, const std::wstring& key,
                  size_t capacity) {
  std::vector<wchar_t> buffer(capacity, L'#');
  const size_t n = file.Read(section, key, kDefault, buffer.data(), capacity);
  FUZZ_CHECK(n < capacity);
  FUZZ_CHECK(buffer[n] == L'\0');
  FUZZ_CHECK(std::wcslen(buffer.data()) <=
             n);  // a NUL read in may end it early
  return std::wstring(buffer.data(), n);
}

void CheckKey(const platform::ProfileFile& file, const std::wstring& section,
              const std::wstring& key) {
  const std::wstring value = Read(file, section, key, g_large_capacity);
  FUZZ_CHECK(value.find_first_of(L"\r\n") == std::wstring::npos);
  const std::wstring small = Read(file, section, key, 4);
  FUZZ_CHECK(value.compare(0, small.size(), small) == 0);
  FUZZ_CHECK(small.size() == std::min<size_t>(value.size(), 3));
  FUZZ_CHECK(Read(file, section, key, 1).empty());

  std::wstring upper_section, upper_key;
  for (wchar_t c : section)
    upper_section += static_cast<wchar_t>(std::towupper(c));
  for (wchar_t c : key) upper_key += static_cast<wchar_t>(std::towupper(c));
  FUZZ_CHECK(Read(file, L" " + upper_section + L"\t", L"\t" + upper_key + L" ",
                  g_large_capacity) == value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  g_path = new std::string(
      (dir / ("quorvane-profile-fuzz-" +
              std::to_string(platform::Current()->ProcessId()) + ".ini"))
          .string());
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(*g_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data),
              static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  g_large_capacity = size + 16;
  // Read once, as LoadSettings reads test.ini; every key from that reading.
  const platform::ProfileFile file(platform::Current(), Utf8ToWide(*g_path));
  FUZZ_CHECK(file.found() && file.failure().empty());
  CheckKey(file, L"host", L"url");
  CheckKey(file, L"host", L"cainfo");
  CheckKey(file, L"Quorvane", L"Key with blanks");
  // A key the file cannot hold (digits have no other case): the default
  // less its trailing spaces.
  if (std::string(reinterpret_cast<const char*>(data), size).find("0-1-2-") ==
      std::string::npos) {
    FUZZ_CHECK(Read(file, L"host", L"0-1-2-\x4e2d", g_large_capacity) ==
               L"default");
  }
  return 0;
}
