#include "settings.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "text.h"

#ifndef QUORVANE_DEFAULT_HOST_URL
#define QUORVANE_DEFAULT_HOST_URL "https://tax-service.invalid/api/bspt"
#endif

// Two steps are needed: the outer macro expands its argument before the inner one pastes the L.
// With one step the L would be glued to the macro's name instead of to its string literal.
#define QUORVANE_WIDEN2(x) L##x
#define QUORVANE_WIDEN(x) QUORVANE_WIDEN2(x)

std::wstring g_strHostUrl;
std::wstring g_strCaInfo;
int32_t g_nTimeout = kDefaultTimeoutSeconds;
bool g_bParallel = false;
int32_t g_nMaxReply = kDefaultMaxReplyMiB;

namespace {

// Decimal digits only, from 1 to `most`; else `def`.
int32_t WholeNumberFrom(const std::wstring& text, int32_t most, int32_t def) {
  if (text.empty() || text.size() > 9) return def;
  int64_t number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return def;
    number = number * 10 + static_cast<int64_t>(c - L'0');
  }
  return number >= 1 && number <= most ? static_cast<int32_t>(number) : def;
}

}  // namespace

const wchar_t* DefaultHostUrl() {
  return QUORVANE_WIDEN(QUORVANE_DEFAULT_HOST_URL);
}

CIniFile::CIniFile(const std::wstring& path)
    : path_(path), buffer_(new (std::nothrow) wchar_t[kBufferUnits]) {}

CIniFile::~CIniFile() {
  delete[] buffer_;
  buffer_ = nullptr;
}

std::wstring CIniFile::GetString(const std::wstring& section,
                                 const std::wstring& key,
                                 const std::wstring& def) {
  if (buffer_ == nullptr) return def;  // no memory for the buffer
  std::fill(buffer_, buffer_ + kBufferUnits, L'\0');
  size_t n = platform::Current()->ReadProfileString(section, key, def, buffer_,
                                                    kBufferUnits, path_);
  return std::wstring(buffer_, n);
}

void LoadSettings() {
  CIniFile ini(JoinPath(GetExeDir(), L"test.ini"));
  g_strHostUrl = ini.GetString(L"host", L"url", DefaultHostUrl());
  g_strCaInfo = ini.GetString(L"host", L"cainfo", L"");
  // Like test.ini itself, a relative CA file lies beside the host, not in
  // whatever the current directory happens to be.
  if (!g_strCaInfo.empty() &&
      !platform::Current()->IsAbsolutePath(g_strCaInfo)) {
    g_strCaInfo = JoinPath(GetExeDir(), g_strCaInfo);
  }
  g_nTimeout = WholeNumberFrom(ini.GetString(L"host", L"timeout", L""),
                               kMaxTimeoutSeconds, kDefaultTimeoutSeconds);
  g_bParallel = ini.GetString(L"host", L"parallel", L"0") == L"1";
  g_nMaxReply = WholeNumberFrom(ini.GetString(L"host", L"maxreply", L""),
                                kMaxReplyMiB, kDefaultMaxReplyMiB);
}
