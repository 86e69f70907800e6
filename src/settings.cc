#include "settings.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "text.h"

#ifndef QUORVANE_DEFAULT_HOST_URL
#define QUORVANE_DEFAULT_HOST_URL "https://tax-service.invalid/api/bspt"
#endif

#define QUORVANE_WIDEN2(x) L##x
#define QUORVANE_WIDEN(x) QUORVANE_WIDEN2(x)

std::wstring g_strHostUrl;
std::wstring g_strCaInfo;

const wchar_t* DefaultHostUrl() { return QUORVANE_WIDEN(QUORVANE_DEFAULT_HOST_URL); }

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
}
