// The settings of a run whose queries go to a test's web service, every
// other setting the default:
//   TaxReques query(ServiceSettings(AnsiToWide(server.Url("/api/bspt"))));
#ifndef QUORVANE_TESTS_SUPPORT_SERVICE_SETTINGS_H_
#define QUORVANE_TESTS_SUPPORT_SERVICE_SETTINGS_H_

#include <string>

#include "settings/settings.h"

class Sandbox;

// Queries to `host_url`, trusting `ca_info` when it is not empty.
Settings ServiceSettings(const std::wstring& host_url,
                         const std::wstring& ca_info = L"");
// Queries to `sandbox`: its base URL, and its CA file when it speaks HTTPS.
Settings ServiceSettings(const Sandbox& sandbox);

#endif  // QUORVANE_TESTS_SUPPORT_SERVICE_SETTINGS_H_
