// The settings file "test.ini" in the home of a call (by default the
// directory of the host executable).
#ifndef QUORVANE_SETTINGS_SETTINGS_H_
#define QUORVANE_SETTINGS_SETTINGS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/profile_text.h"

// Reads values of one INI file, read once when the object is made
// (platform::ProfileFile: the same decoding on every platform).
class CIniFile {
 public:
  // Reads the file at `path`.
  explicit CIniFile(const std::wstring& path);
  virtual ~CIniFile() = default;
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;

  // The value of `key` in `section`, or `def` (without its trailing spaces)
  // when the file, the section or the key is missing, as the Win32 profile
  // reader gives it into a buffer of kBufferUnits units: names match
  // without regard to case, and a longer value is cut to kBufferUnits - 1
  // units.
  std::wstring GetString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& def);
  // The value as GetString gives it, in *value; false when the file, the
  // section or the key is missing.
  bool Find(const std::wstring& section, const std::wstring& key,
            std::wstring* value);

  // The file's sections and the names of their keys, in its order.
  std::vector<platform::ProfileSection> Sections() const {
    return file_.Sections();
  }

  // False when nothing is at the path.
  bool found() const { return file_.found(); }
  // Why a file that is there could not be read; empty when it was read or
  // is missing.
  const std::string& failure() const { return file_.failure(); }
  // How its encoding was told where its bytes did not say it; empty when
  // they did (platform::ProfileFile::note).
  const std::string& note() const { return file_.note(); }

  // The units of the profile reader's buffer whose cut a value keeps: the
  // 0x100000 bytes of a value buffer of UTF-16 units.
  static constexpr size_t kBufferUnits = 0x100000 / 2;

 private:
  platform::ProfileFile file_;
};

constexpr int32_t kDefaultTimeoutSeconds = 100;
// The most test.ini takes (INT32_MAX / 100, as it always has); the HTTP
// client holds a limit to what libcurl sets (curl::kMaxTransferTimeout).
constexpr int32_t kMaxTimeoutSeconds = 21474836;
constexpr int32_t kDefaultMaxReplyMiB = 64;
constexpr int32_t kMaxReplyMiB = 1 << 20;       // a tebibyte
constexpr int32_t kMaxDeadlineSeconds = 86400;  // a day

// What a cause of "配置无效" adds when a ";" in the value may be what
// spoiled it.
inline constexpr char kSemicolonHint[] =
    "a \";\" is part of the value, not the start of a comment";

// The settings of one call, read from the test.ini of the call's home by
// the entry (LoadSettings) and handed down as one value: nothing below the
// entry reads test.ini or keeps settings of its own. A field's comment
// gives the customary name of its setting (g_strHostUrl, ...).
struct Settings {
  // Base URL of the web service ("url" of section "host").
  std::wstring host_url;  // g_strHostUrl
  // PEM file of trusted certificate authorities ("cainfo"); empty means
  // the TLS library's built-in trust store. A relative value is taken in
  // the home: the home joined with it.
  std::wstring ca_info;  // g_strCaInfo
  // Overall limit of one query ("timeout"): a whole number of seconds from
  // 1 to kMaxTimeoutSeconds; a missing key or any other text gives
  // kDefaultTimeoutSeconds.
  std::chrono::seconds timeout{kDefaultTimeoutSeconds};  // g_nTimeout
  // Whether a run starts its eight queries together ("parallel"): true only
  // for the text "1"; a missing key, "0" or any other text gives false.
  bool parallel = false;  // g_bParallel
  // Longest reply of one query in MiB ("maxreply"): a whole number from 1
  // to kMaxReplyMiB; a missing key or any other text gives
  // kDefaultMaxReplyMiB. A longer reply fails its table.
  int32_t max_reply = kDefaultMaxReplyMiB;  // g_nMaxReply
  // Whether a run checks the document it made ("checks"): true only for
  // "1". The findings go to the run log; result and document stay the same.
  bool checks = false;  // g_bChecks
  // Whether a call's run log prunes "./log/" of the current directory
  // ("prunelog"): false only for "0". The age pass deletes there the files
  // two days old of the log component's names, whatever program wrote
  // them; a host of the same family may rely on it, so it is the default.
  bool prune_log = true;  // g_bPruneLog
  // The proxy of the queries ("proxy", UTF-16): a URL, "none" or "system";
  // empty (no key, or an empty value): the environment's. The run chooses
  // it (curl::ChooseProxy).
  std::wstring proxy;  // g_strProxy
  // The hosts reached without the proxy ("noproxy"); empty: the
  // environment's (or the system's, with proxy=system).
  std::wstring no_proxy;  // g_strNoProxy
  // Whether the run log holds the document ("logdocument"): false only for
  // "0", which logs its length and SHA-256 in its place and keeps the
  // replies' bodies out of the transfer trace.
  bool log_document = true;  // g_bLogDocument
  // Bound of a whole call ("deadline"): a whole number of seconds from 0 to
  // kMaxDeadlineSeconds, 0 (the default, and what any other text gives)
  // meaning none beyond each query's timeout. A host's deadlineMs wins.
  std::chrono::seconds deadline{0};

  // How the reading went, for the run log, which starts after it.
  // The file read: <home>test.ini.
  std::wstring file;  // g_strSettingsFile
  // False when there was no such file (the defaults are in force).
  bool found = false;  // g_bSettingsFound
  // The cause of the run's failure when the file is there but cannot be
  // read, UTF-8: "test.ini <path>: <why>" (the path as PathUtf8 gives it);
  // empty when it was read or is missing. Nothing may be sent then.
  std::string failure;  // g_strSettingsFailure
  // Why the settings cannot be used at all, UTF-8, the cause of the run's
  // failure "配置无效" before any request; empty when they can. Set for an
  // empty url, and for a value that holds a ";" and cannot be used as it
  // stands: a ";" is part of the value, and a value it spoils is no call
  // for the default. (An unparsable url is found by the entry, which has
  // libcurl's parser.)
  //   timeout="10 ; ten" in test.ini cannot be used (a whole number of
  //   seconds from 1 to 21474836): a ";" is part of the value, not the
  //   start of a comment
  std::string invalid;  // g_strSettingsInvalid
  // One line (GBK, control characters escaped) for each value of test.ini
  // that could not be used, naming the value taken instead, then one for
  // each section and key the library does not read, naming what it reads:
  //   settings: timeout="2s" in test.ini cannot be used (a whole number of
  //   seconds from 1 to 21474836): 100 taken
  //   settings: warning: key uri in [host] of test.ini is not known (the
  //   keys of [host]: url, cainfo, timeout, ...)
  std::vector<std::string> notes;  // g_vecSettingsNotes
};

// Reads `home` + "test.ini" (`home` ends in its separator, as GetExeDir()
// does). A missing file or key gives the defaults, and so does a value that
// cannot be used (named in notes) unless a ";" in it spoiled it (`invalid`
// set). A file that is there but cannot be read gives the defaults and
// `failure` set.
Settings LoadSettings(const std::wstring& home);

// The run log's lines that name `settings`, in GBK, control characters
// escaped: where they come from, then one line for each setting (the URL as
// `shown_url` has it, masked for the log, and the proxy in force as
// `shown_proxy` says, curl::ShownProxy), then its notes:
//   settings from /opt/host/test.ini
//   settings: url=https://****@tax.example/api/bspt
//   settings: proxy=none (neither test.ini nor the environment names one)
//   settings: cainfo=/opt/host/ca.pem
//   settings: timeout=100 s
//   settings: parallel=0
//   settings: maxreply=64 MiB
//   settings: logdocument=1
//   settings: checks=0
//   settings: deadline=0 s (none)
//   settings: prunelog=1 (./log/ pruned)
// A maxreply above kDefaultMaxReplyMiB is named as the host's choice:
//   settings: maxreply=128 MiB (above 64 MiB a call may take more than 1
//   GiB of memory)
std::vector<std::string> SettingsInForce(const Settings& settings,
                                         const std::string& shown_url,
                                         const std::string& shown_proxy);

// The base URL used when "test.ini" names none (a build setting).
const wchar_t* DefaultHostUrl();

#endif  // QUORVANE_SETTINGS_SETTINGS_H_
