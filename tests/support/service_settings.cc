#include "support/service_settings.h"

#include "base/text.h"
#include "support/sandbox.h"

Settings ServiceSettings(const std::wstring& host_url,
                         const std::wstring& ca_info) {
  Settings settings;
  settings.host_url = host_url;
  settings.ca_info = ca_info;
  return settings;
}

Settings ServiceSettings(const Sandbox& sandbox) {
  return ServiceSettings(AnsiToWide(sandbox.base_url()),
                         sandbox.base_url().rfind("https", 0) == 0
                             ? AnsiToWide(sandbox.ca_file())
                             : L"");
}
