#include "settings/settings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "platform/platform.h"

#ifndef QUORVANE_DEFAULT_HOST_URL
#error "QUORVANE_DEFAULT_HOST_URL is set by the build (src/CMakeLists.txt)"
#endif

#define QUORVANE_WIDEN2(x) L##x
#define QUORVANE_WIDEN(x) QUORVANE_WIDEN2(x)

namespace {

// A setting of test.ini that is a whole number within limits, and where it
// goes in the settings.
struct WholeNumberSetting {
  const wchar_t* key;
  void (*store)(Settings* settings, int32_t value);
  int32_t fallback;
  int32_t least;
  int32_t most;
  const char* unit;  // of the number, as the log shows it
};

const WholeNumberSetting kWholeNumberSettings[] = {
    {L"timeout",
     [](Settings* s, int32_t v) { s->timeout = std::chrono::seconds(v); },
     kDefaultTimeoutSeconds, 1, kMaxTimeoutSeconds, "seconds"},
    {L"maxreply", [](Settings* s, int32_t v) { s->max_reply = v; },
     kDefaultMaxReplyMiB, 1, kMaxReplyMiB, "MiB"},
    {L"deadline",
     [](Settings* s, int32_t v) { s->deadline = std::chrono::seconds(v); }, 0,
     0, kMaxDeadlineSeconds, "seconds"},
};

// A setting of test.ini that is 0 or 1, and its default.
struct SwitchSetting {
  const wchar_t* key;
  bool Settings::*value;
  bool fallback;
};

const SwitchSetting kSwitchSettings[] = {
    {L"parallel", &Settings::parallel, false},
    {L"checks", &Settings::checks, false},
    {L"prunelog", &Settings::prune_log, true},
    {L"logdocument", &Settings::log_document, true},
};

// A setting of test.ini taken as text, an empty value as no key.
struct TextSetting {
  const wchar_t* key;
  std::wstring Settings::*value;
};

const TextSetting kTextSettings[] = {
    {L"proxy", &Settings::proxy},
    {L"noproxy", &Settings::no_proxy},
};

// Decimal digits only, from `least` to `most`; false for anything else.
bool WholeNumberFrom(const std::wstring& text, int32_t least, int32_t most,
                     int32_t* number) {
  if (text.empty() || text.size() > 9) return false;
  int64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    n = n * 10 + static_cast<int64_t>(c - L'0');
  }
  if (n < least || n > most) return false;
  *number = static_cast<int32_t>(n);
  return true;
}

void NoteUnusable(Settings* settings, const wchar_t* key,
                  const std::wstring& text, const std::string& rule,
                  const std::string& taken) {
  settings->notes.push_back(EscapeControls(
      "settings: " + WideToAnsi(key) + "=\"" + WideToAnsi(text) +
      "\" in test.ini cannot be used (" + rule + "): " + taken + " taken"));
}

// The section of test.ini that holds the settings, and its keys read as
// text; the others are the keys of the tables above.
const wchar_t kSection[] = L"host";
const wchar_t* const kTextKeys[] = {L"url", L"cainfo"};

// Every key of kSection the library reads, as the warnings list them.
std::vector<const wchar_t*> KnownKeys() {
  std::vector<const wchar_t*> keys(std::begin(kTextKeys), std::end(kTextKeys));
  for (const WholeNumberSetting& s : kWholeNumberSettings)
    keys.push_back(s.key);
  for (const SwitchSetting& s : kSwitchSettings) keys.push_back(s.key);
  for (const TextSetting& s : kTextSettings) keys.push_back(s.key);
  return keys;
}

// A ";" is part of a value: one that it leaves unusable was most likely
// meant to start a comment, and the default would hide that.
bool Spoiled(const std::wstring& text) {
  return text.find(L';') != std::wstring::npos;
}

// Keeps the first reason the settings cannot be used.
void Invalid(Settings* settings, const std::string& cause) {
  if (settings->invalid.empty()) settings->invalid = cause;
}

// A value that cannot be used: the default with a note, or, spoiled by a
// ";", the settings invalid.
void Unusable(Settings* settings, const wchar_t* key, const std::wstring& text,
              const std::string& rule, const std::string& taken) {
  if (Spoiled(text)) {
    Invalid(settings, WideToUtf8(key) + "=\"" + WideToUtf8(text) +
                          "\" in test.ini cannot be used (" + rule +
                          "): " + kSemicolonHint);
  } else {
    NoteUnusable(settings, key, text, rule, taken);
  }
}

// A warning of the run log for each section and key of `sections` that the
// library does not read.
void NoteUnknownNames(const std::vector<platform::ProfileSection>& sections,
                      Settings* settings) {
  const std::vector<const wchar_t*> known = KnownKeys();
  std::string listed;
  for (const wchar_t* key : known) {
    listed += (listed.empty() ? "" : ", ") + WideToAnsi(key);
  }
  const std::string section = "[" + WideToAnsi(kSection) + "]";
  auto warn = [settings](const std::string& text) {
    settings->notes.push_back(EscapeControls("settings: warning: " + text));
  };
  bool seen = false;
  for (const platform::ProfileSection& s : sections) {
    const std::string name = "[" + WideToAnsi(s.name) + "]";
    if (!s.headed) {
      warn("keys before any section of test.ini are not read (" +
           WideToAnsi(s.keys.front()) + ", ...): the settings are in " +
           section);
    } else if (!platform::SameProfileName(s.name, kSection)) {
      warn("section " + name + " of test.ini is not known: the settings are " +
           "in " + section + " (" + listed + ")");
    } else if (seen) {
      warn("section " + name + " of test.ini is not read: only the first " +
           section + " is");
    } else {
      seen = true;
      for (const std::wstring& key : s.keys) {
        const bool is_known =
            std::any_of(known.begin(), known.end(), [&key](const wchar_t* k) {
              return platform::SameProfileName(key, k);
            });
        if (!is_known) {
          warn("key " + WideToAnsi(key) + " in " + name +
               " of test.ini is not known (the keys of " + section + ": " +
               listed + ")");
        }
      }
    }
  }
}

// Where the profile reader's buffer ends, a value is cut.
void CutToBuffer(std::wstring* value) {
  if (value->size() >= CIniFile::kBufferUnits) {
    value->resize(CIniFile::kBufferUnits - 1);
  }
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

Settings LoadSettings(const std::wstring& home) {
  Settings settings;
  settings.host_url = DefaultHostUrl();
  settings.file = JoinPath(home, L"test.ini");
  CIniFile ini(settings.file);
  settings.found = ini.found();
  if (!ini.failure().empty()) {
    settings.failure =
        "test.ini " + PathUtf8(settings.file) + ": " + ini.failure();
    return settings;
  }
  if (!ini.note().empty()) {
    settings.notes.push_back("settings: test.ini " + ini.note());
  }
  settings.host_url = ini.GetString(kSection, L"url", DefaultHostUrl());
  if (settings.host_url.empty()) {
    Invalid(&settings, "url in test.ini is empty: it names no web service");
  }
  const std::wstring ca_info = ini.GetString(kSection, L"cainfo", L"");
  settings.ca_info = ca_info;
  // Like test.ini itself, a relative CA file lies in the home, not in
  // whatever the current directory happens to be.
  if (!settings.ca_info.empty() &&
      !platform::Current()->IsAbsolutePath(settings.ca_info)) {
    settings.ca_info = JoinPath(home, settings.ca_info);
  }
  if (Spoiled(ca_info) && platform::Current()->NothingAt(settings.ca_info)) {
    Invalid(&settings, "cainfo=\"" + WideToUtf8(ca_info) +
                           "\" in test.ini names no file: " + kSemicolonHint);
  }
  for (const WholeNumberSetting& setting : kWholeNumberSettings) {
    std::wstring text;
    if (!ini.Find(kSection, setting.key, &text)) continue;
    int32_t number = setting.fallback;
    if (!WholeNumberFrom(text, setting.least, setting.most, &number)) {
      Unusable(&settings, setting.key, text,
               std::string("a whole number of ") + setting.unit + " from " +
                   std::to_string(setting.least) + " to " +
                   std::to_string(setting.most),
               std::to_string(setting.fallback));
    }
    setting.store(&settings, number);
  }
  for (const SwitchSetting& setting : kSwitchSettings) {
    std::wstring text;
    if (!ini.Find(kSection, setting.key, &text)) continue;
    const bool usable = text == L"1" || text == L"0";
    settings.*setting.value = usable ? text == L"1" : setting.fallback;
    if (!usable) {
      Unusable(&settings, setting.key, text, "0 or 1",
               setting.fallback ? "1" : "0");
    }
  }
  for (const TextSetting& setting : kTextSettings) {
    std::wstring& text = settings.*setting.value;
    ini.Find(kSection, setting.key, &text);
    // Neither a proxy nor a host name holds a ";". Not the text itself: a
    // proxy's URL may hold a password.
    if (Spoiled(text)) {
      Invalid(&settings, WideToUtf8(setting.key) +
                             " in test.ini holds a \";\": " + kSemicolonHint);
    }
  }
  NoteUnknownNames(ini.Sections(), &settings);
  return settings;
}

std::vector<std::string> SettingsInForce(const Settings& settings,
                                         const std::string& shown_url,
                                         const std::string& shown_proxy) {
  std::vector<std::string> lines;
  lines.push_back(EscapeControls(
      settings.found ? "settings from " + PathForLog(settings.file)
                     : "settings built in: no " + PathForLog(settings.file)));
  lines.push_back("settings: url=" + EscapeControls(shown_url));
  lines.push_back("settings: proxy=" + EscapeControls(shown_proxy));
  lines.push_back(settings.ca_info.empty()
                      ? std::string("settings: cainfo= (the system's trust "
                                    "store)")
                      : "settings: cainfo=" +
                            EscapeControls(PathForLog(settings.ca_info)));
  lines.push_back(
      "settings: timeout=" + std::to_string(settings.timeout.count()) + " s");
  lines.push_back(std::string("settings: parallel=") +
                  (settings.parallel ? "1" : "0"));
  // Within the default, every call stays within 1 GiB whatever the replies
  // hold (bench/README.md); a larger limit is the host's choice.
  lines.push_back("settings: maxreply=" + std::to_string(settings.max_reply) +
                  " MiB" +
                  (settings.max_reply > kDefaultMaxReplyMiB
                       ? " (above " + std::to_string(kDefaultMaxReplyMiB) +
                             " MiB a call may take more than 1 GiB of memory)"
                       : std::string()));
  lines.push_back(std::string("settings: logdocument=") +
                  (settings.log_document ? "1" : "0"));
  lines.push_back(std::string("settings: checks=") +
                  (settings.checks ? "1" : "0"));
  lines.push_back(
      "settings: deadline=" + std::to_string(settings.deadline.count()) +
      (settings.deadline.count() == 0 ? " s (none)" : " s"));
  lines.push_back(settings.prune_log
                      ? "settings: prunelog=1 (./log/ pruned)"
                      : "settings: prunelog=0 (./log/ left alone)");
  lines.insert(lines.end(), settings.notes.begin(), settings.notes.end());
  return lines;
}
