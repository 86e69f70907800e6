// What the proxy and digest tests write and compare: the user's proxy
// settings as Internet Options stores them, and bytes as hexadecimal text.
#ifndef QUORVANE_TESTS_SUPPORT_SYSTEM_SETTINGS_H_
#define QUORVANE_TESTS_SUPPORT_SYSTEM_SETTINGS_H_

#include <cstdint>
#include <string>

// The bytes of `bytes` as lower-case hexadecimal digits, two a byte.
inline std::string HexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

// The registry value DefaultConnectionSettings (REG_BINARY) of the key
// Connections of the current user's Internet Settings as Internet Options
// writes it, which WinHTTP reads for the current user: a version, a
// counter, the flags (direct and proxy), then the counted proxy, bypass
// list and PAC script URL (none).
inline std::string ConnectionSettingsBlob(const std::string& proxy,
                                          const std::string& bypass) {
  std::string blob;
  const auto dword = [&blob](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      blob += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  dword(0x46);
  dword(1);
  dword(0x3);
  dword(static_cast<uint32_t>(proxy.size()));
  blob += proxy;
  dword(static_cast<uint32_t>(bypass.size()));
  blob += bypass;
  dword(0);
  return blob + std::string(32, '\0');
}

#endif  // QUORVANE_TESTS_SUPPORT_SYSTEM_SETTINGS_H_
