#include "settings/settings.h"

#include <utility>

#include "base/text.h"
#include "platform/platform.h"

#ifndef QUORVANE_DEFAULT_HOST_URL
#error "QUORVANE_DEFAULT_HOST_URL is set by the build (src/CMakeLists.txt)"
#endif

#define QUORVANE_WIDEN2(x) L##x
#define QUORVANE_WIDEN(x) QUORVANE_WIDEN2(x)

std::wstring g_strHostUrl;
std::wstring g_strCaInfo;
int32_t g_nTimeout = kDefaultTimeoutSeconds;
bool g_bParallel = false;
bool g_bChecks = false;
int32_t g_nMaxReply = kDefaultMaxReplyMiB;
std::wstring g_strSettingsFile;
bool g_bSettingsFound = false;
std::string g_strSettingsFailure;
std::vector<std::string> g_vecSettingsNotes;

namespace {

// A setting of test.ini that is a whole number within limits.
struct WholeNumberSetting {
  const wchar_t* key;
  int32_t* value;
  int32_t fallback;
  int32_t most;
  const char* unit;  // of the number, as the log shows it
};

const WholeNumberSetting kWholeNumberSettings[] = {
    {L"timeout", &g_nTimeout, kDefaultTimeoutSeconds, kMaxTimeoutSeconds,
     "seconds"},
    {L"maxreply", &g_nMaxReply, kDefaultMaxReplyMiB, kMaxReplyMiB, "MiB"},
};

// A setting of test.ini that is 0 or 1 (default 0).
struct SwitchSetting {
  const wchar_t* key;
  bool* value;
};

const SwitchSetting kSwitchSettings[] = {
    {L"parallel", &g_bParallel},
    {L"checks", &g_bChecks},
};

// Decimal digits only, from 1 to `most`; false for anything else.
bool WholeNumberFrom(const std::wstring& text, int32_t most, int32_t* number) {
  if (text.empty() || text.size() > 9) return false;
  int64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    n = n * 10 + static_cast<int64_t>(c - L'0');
  }
  if (n < 1 || n > most) return false;
  *number = static_cast<int32_t>(n);
  return true;
}

void NoteUnusable(const wchar_t* key, const std::wstring& text,
                  const std::string& rule, const std::string& taken) {
  g_vecSettingsNotes.push_back(EscapeControls(
      "settings: " + WideToAnsi(key) + "=\"" + WideToAnsi(text) +
      "\" in test.ini cannot be used (" + rule + "): " + taken + " taken"));
}

// Where the profile reader's buffer ends, a value is cut.
void CutToBuffer(std::wstring* value) {
  if (value->size() >= CIniFile::kBufferUnits) {
    value->resize(CIniFile::kBufferUnits - 1);
  }
}

void UseDefaults() {
  g_strHostUrl = DefaultHostUrl();
  g_strCaInfo.clear();
  for (const WholeNumberSetting& setting : kWholeNumberSettings) {
    *setting.value = setting.fallback;
  }
  for (const SwitchSetting& setting : kSwitchSettings) *setting.value = false;
}

}  // namespace

const wchar_t* DefaultHostUrl() {
  return QUORVANE_WIDEN(QUORVANE_DEFAULT_HOST_URL);
}

CIniFile::CIniFile(const std::wstring& path)
    : file_(platform::Current(), path) {}

std::wstring CIniFile::GetString(const std::wstring& section,
                                 const std::wstring& key,
                                 const std::wstring& def) {
  std::wstring value = platform::ProfileDefault(def);
  Find(section, key, &value);
  CutToBuffer(&value);
  return value;
}

bool CIniFile::Find(const std::wstring& section, const std::wstring& key,
                    std::wstring* value) {
  if (!file_.Find(section, key, value)) return false;
  CutToBuffer(value);
  return true;
}

void LoadSettings() {
  g_strSettingsFile = JoinPath(GetExeDir(), L"test.ini");
  g_strSettingsFailure.clear();
  g_vecSettingsNotes.clear();
  UseDefaults();
  CIniFile ini(g_strSettingsFile);
  g_bSettingsFound = ini.found();
  if (!ini.failure().empty()) {
    g_strSettingsFailure =
        "test.ini " + PathUtf8(g_strSettingsFile) + ": " + ini.failure();
    return;
  }
  g_strHostUrl = ini.GetString(L"host", L"url", DefaultHostUrl());
  g_strCaInfo = ini.GetString(L"host", L"cainfo", L"");
  // Like test.ini itself, a relative CA file lies beside the host, not in
  // whatever the current directory happens to be.
  if (!g_strCaInfo.empty() &&
      !platform::Current()->IsAbsolutePath(g_strCaInfo)) {
    g_strCaInfo = JoinPath(GetExeDir(), g_strCaInfo);
  }
  for (const WholeNumberSetting& setting : kWholeNumberSettings) {
    std::wstring text;
    if (ini.Find(L"host", setting.key, &text) &&
        !WholeNumberFrom(text, setting.most, setting.value)) {
      NoteUnusable(setting.key, text,
                   std::string("a whole number of ") + setting.unit +
                       " from 1 to " + std::to_string(setting.most),
                   std::to_string(setting.fallback));
    }
  }
  for (const SwitchSetting& setting : kSwitchSettings) {
    std::wstring text;
    if (!ini.Find(L"host", setting.key, &text)) continue;
    *setting.value = text == L"1";
    if (text != L"1" && text != L"0") {
      NoteUnusable(setting.key, text, "0 or 1", "0");
    }
  }
}

Settings CurrentSettings() {
  Settings settings;
  settings.host_url = g_strHostUrl;
  settings.ca_info = g_strCaInfo;
  settings.timeout = std::chrono::seconds(g_nTimeout);
  settings.parallel = g_bParallel;
  settings.max_reply = g_nMaxReply;
  return settings;
}

std::vector<std::string> SettingsInForce(const std::string& shown_url) {
  std::vector<std::string> lines;
  lines.push_back(EscapeControls(
      g_bSettingsFound
          ? "settings from " + PathForLog(g_strSettingsFile)
          : "settings built in: no " + PathForLog(g_strSettingsFile)));
  lines.push_back("settings: url=" + EscapeControls(shown_url));
  lines.push_back(g_strCaInfo.empty()
                      ? std::string("settings: cainfo= (the system's trust "
                                    "store)")
                      : "settings: cainfo=" +
                            EscapeControls(PathForLog(g_strCaInfo)));
  lines.push_back("settings: timeout=" + std::to_string(g_nTimeout) + " s");
  lines.push_back(std::string("settings: parallel=") +
                  (g_bParallel ? "1" : "0"));
  lines.push_back("settings: maxreply=" + std::to_string(g_nMaxReply) + " MiB");
  lines.push_back(std::string("settings: checks=") + (g_bChecks ? "1" : "0"));
  lines.insert(lines.end(), g_vecSettingsNotes.begin(),
               g_vecSettingsNotes.end());
  return lines;
}
