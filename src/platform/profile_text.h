// The reading of an INI file (test.ini): its bytes taken once through the
// platform and decoded the same way on every platform, whatever the
// machine's code page, then looked up with the profile-string rules of the
// Windows reader. Reading the file itself rather than through
// GetPrivateProfileStringW keeps Windows from decoding a file without a
// byte-order mark in the ANSI code page, and tells a missing file from one
// that cannot be read.
//
//   platform::ProfileFile ini(platform::Current(), path);
//   if (!ini.failure().empty()) ...  // there, but not readable: why
//   ini.Read(L"host", L"url", L"default", buffer, capacity);
#ifndef QUORVANE_PLATFORM_PROFILE_TEXT_H_
#define QUORVANE_PLATFORM_PROFILE_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// One "[section]" of an INI text and the names of its "key=value" lines,
// both as written (blanks around them trimmed), in the text's order.
struct ProfileSection {
  std::wstring name;
  std::vector<std::wstring> keys;
  // False for the keys before the first header, which no section holds.
  bool headed = true;
};

class ProfileFile {
 public:
  // Reads the regular file at `path` (at most kMaxReadBytes) through
  // `platform`. Nothing at the path reads as an empty file. A file that is
  // there but cannot be read (larger than the limit, not a regular file,
  // refused by the system, held by another process) reads as an empty file
  // too, and failure() tells why.
  ProfileFile(Platform* platform, const std::wstring& path);

  // False when nothing is at the path.
  bool found() const { return found_; }
  // Why the file that is there could not be read, an ASCII text ("larger
  // than 16777216 bytes", "not a regular file"); empty when it was read or
  // is missing.
  const std::string& failure() const { return failure_; }
  // How the file's encoding was told where its bytes did not say it
  // (ProfileTextFromBytes), an ASCII text for the run log; empty when they
  // did.
  const std::string& note() const { return note_; }

  // The value of `key` in `section` (FindProfileValue), or `def` without
  // its trailing spaces, copied into buffer[0..capacity), NUL-terminated and
  // cut to fit. Returns the number of characters copied, the terminator
  // excluded. REQUIRES: capacity >= 1.
  size_t Read(const std::wstring& section, const std::wstring& key,
              const std::wstring& def, wchar_t* buffer, size_t capacity) const;
  // The value of `key` in `section` in *value; false, *value left alone,
  // when the file, the section or the key is missing.
  bool Find(const std::wstring& section, const std::wstring& key,
            std::wstring* value) const;
  // The file's sections (ProfileSections).
  std::vector<ProfileSection> Sections() const;

 private:
  bool found_ = false;
  std::string failure_;
  std::string note_;
  std::wstring text_;
};

// Looks up `key` in `section` of `text`: "[section]" headers and
// "key=value" lines, ended by CR, LF or both; section and key match without
// regard to case; blanks around names (those asked for too) and values are
// trimmed; one pair of enclosing quotes (" or ') is stripped; lines starting
// with ';' are ignored; only the first section of a name is read and its
// first matching key wins. On a match stores the value in *value and
// returns true; otherwise returns false and leaves *value alone.
//   "[Host]\n url = \"a b\" \n" with host/URL gives: a b
bool FindProfileValue(const std::wstring& text, const std::wstring& section,
                      const std::wstring& key, std::wstring* value);

// The sections of `text` as FindProfileValue reads them, every one of
// them, also a second one of the same name (which FindProfileValue never
// reads), with the names of their keys. Key lines before the first
// section header are in a section of an empty name that is not headed.
//   "a=1\n[Host]\nurl=x\nuri=y\n" gives {"", {"a"}}, {"Host", {"url", "uri"}}
std::vector<ProfileSection> ProfileSections(const std::wstring& text);

// True when `a` and `b` are the same name without regard to case, as
// section and key names match.
bool SameProfileName(const std::wstring& a, const std::wstring& b);

// The text of an INI file's bytes: with a byte-order mark UTF-16LE
// (FF FE), UTF-16BE (FE FF) or UTF-8 (EF BB BF), the mark dropped; without
// one, UTF-16 when the bytes hold a NUL, which no UTF-8 or GBK text of an
// INI file has (little-endian when more NULs stand at odd offsets, as the
// high bytes of ASCII characters do there, else big-endian), with a note in
// *note when given ("has no byte-order mark: read as UTF-16LE"); else
// UTF-8 when the bytes are well-formed UTF-8, else GBK, converted by
// `platform` (a GBK file without a mark reads the same on every machine;
// ASCII is both). Ill-formed input becomes U+FFFD.
std::wstring ProfileTextFromBytes(Platform* platform, const std::string& bytes,
                                  std::string* note = nullptr);

// The default as the Win32 profile reader uses it: trailing spaces removed.
//   "none  " gives "none"
std::wstring ProfileDefault(const std::wstring& def);

// Copies `value` into buffer[0..capacity), NUL-terminated and cut to fit;
// returns the number of characters copied, the terminator excluded.
// REQUIRES: capacity >= 1.
size_t CopyProfileValue(const std::wstring& value, wchar_t* buffer,
                        size_t capacity);

}  // namespace platform

#endif  // QUORVANE_PLATFORM_PROFILE_TEXT_H_
