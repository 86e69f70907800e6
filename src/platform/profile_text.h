// The profile-string rules applied to INI text in memory. The POSIX seam
// reads every INI file with them; the Win32 seam uses them for UTF-8 files
// with a byte-order mark, which the system reader does not decode.
#ifndef QUORVANE_PLATFORM_PROFILE_TEXT_H_
#define QUORVANE_PLATFORM_PROFILE_TEXT_H_

#include <cstddef>
#include <string>

namespace platform {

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

// The text of an INI file's bytes as the Windows reader decodes them: with
// a byte-order mark UTF-16LE (FF FE), UTF-16BE (FE FF) or UTF-8 (EF BB BF),
// the mark dropped; without one UTF-8. Ill-formed input becomes U+FFFD.
std::wstring ProfileTextFromBytes(const std::string& bytes);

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
