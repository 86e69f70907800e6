// The module-level settings of settings.h, changed for one test and put
// back afterwards:
//   ScopedSettings settings(AnsiToWide(server.Url("/api/bspt")), L"");
//   ... queries go to the server ...
//   // destroyed: every setting holds what it held before
#ifndef QUORVANE_TESTS_SUPPORT_SCOPED_SETTINGS_H_
#define QUORVANE_TESTS_SUPPORT_SCOPED_SETTINGS_H_

#include <cstdint>
#include <string>

class Sandbox;

class ScopedSettings {
 public:
  // Saves every setting, then sets the host URL and the CA file.
  ScopedSettings(const std::wstring& host_url, const std::wstring& ca_info);
  // Points the settings at `sandbox`: its base URL, and its CA file when it
  // speaks HTTPS (none otherwise).
  explicit ScopedSettings(const Sandbox& sandbox);
  // Puts back every setting saved.
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  std::wstring host_url_;
  std::wstring ca_info_;
  int32_t timeout_;
  bool parallel_;
  int32_t max_reply_;
};

#endif  // QUORVANE_TESTS_SUPPORT_SCOPED_SETTINGS_H_
