/*
 * Replaces global settings for the lifetime of an object: the initializers copy five globals
 * before the body overwrites two, and the destructor writes all five back. Nested objects must end
 * in reverse order, or stale values are restored.
 */
#include "support/scoped_settings.h"

#include "settings.h"
#include "support/sandbox.h"
#include "text.h"

ScopedSettings::ScopedSettings(const std::wstring& host_url,
                               const std::wstring& ca_info)
    : host_url_(g_strHostUrl),
      ca_info_(g_strCaInfo),
      timeout_(g_nTimeout),
      parallel_(g_bParallel),
      max_reply_(g_nMaxReply) {
  g_strHostUrl = host_url;
  g_strCaInfo = ca_info;
}

// Only an "https" prefix brings in the CA file.
ScopedSettings::ScopedSettings(const Sandbox& sandbox)
    : ScopedSettings(AnsiToWide(sandbox.base_url()),
                     sandbox.base_url().rfind("https", 0) == 0
                         ? AnsiToWide(sandbox.ca_file())
                         : L"") {}

ScopedSettings::~ScopedSettings() {
  g_strHostUrl = host_url_;
  g_strCaInfo = ca_info_;
  g_nTimeout = timeout_;
  g_bParallel = parallel_;
  g_nMaxReply = max_reply_;
}
