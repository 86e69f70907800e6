// The settings file "test.ini" beside the host executable.
#ifndef QUORVANE_SETTINGS_H_
#define QUORVANE_SETTINGS_H_

#include <cstdint>
#include <string>

// Reads values of one INI file through the platform's profile-string reader.
class CIniFile {
 public:
  // Stores `path` and allocates the value buffer (kBufferUnits units).
  explicit CIniFile(const std::wstring& path);
  virtual ~CIniFile();
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;

  // The value of `key` in `section`, or `def` when the file, the section or
  // the key is missing. Names match without regard to case; a value longer
  // than the buffer is cut to kBufferUnits - 1 units.
  std::wstring GetString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& def);

  static constexpr size_t kBufferUnits = 0x100000 / 2;

 private:
  std::wstring path_;
  wchar_t* buffer_;
};

// Base URL of the web service ("url" of section "host"). Empty until the
// first LoadSettings; overwritten by every LoadSettings.
extern std::wstring g_strHostUrl;
// PEM file of trusted certificate authorities ("cainfo" of section "host");
// empty means the TLS library's built-in trust store. A relative value is
// taken beside the host executable: GetExeDir() joined with it.
extern std::wstring g_strCaInfo;
// Overall limit of one query in seconds ("timeout" of section "host"): a
// whole number from 1 to kMaxTimeoutSeconds; a missing key or any other
// text gives kDefaultTimeoutSeconds.
extern int32_t g_nTimeout;
constexpr int32_t kDefaultTimeoutSeconds = 100;
// The most that still fits the HTTP client's timeout, kept in hundredths.
constexpr int32_t kMaxTimeoutSeconds = INT32_MAX / 100;

// Whether a run starts its eight queries together ("parallel" of section
// "host"): true only for the text "1"; a missing key, "0" or any other text
// gives false, the queries one after another.
extern bool g_bParallel;

// Longest reply of one query in MiB ("maxreply" of section "host"): a whole
// number from 1 to kMaxReplyMiB; a missing key or any other text gives
// kDefaultMaxReplyMiB. A longer reply fails its table.
extern int32_t g_nMaxReply;
constexpr int32_t kDefaultMaxReplyMiB = 64;
constexpr int32_t kMaxReplyMiB = 1 << 20;  // a tebibyte

// Reads GetExeDir() + "test.ini" into the values above; a missing file or
// key gives the defaults.
void LoadSettings();

// The base URL used when "test.ini" names none (a build setting).
const wchar_t* DefaultHostUrl();

#endif  // QUORVANE_SETTINGS_H_
