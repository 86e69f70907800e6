// UTF-8 <-> wide text, written out for platforms without a system
// conversion of their own. Works for 16-bit (UTF-16) and 32-bit (UTF-32)
// wchar_t.
#ifndef QUORVANE_PLATFORM_UNICODE_H_
#define QUORVANE_PLATFORM_UNICODE_H_

#include <string>

namespace platform {

// Decodes UTF-8. Each maximal ill-formed subsequence (a stray byte, a
// truncated or overlong sequence, a surrogate, a value above U+10FFFF)
// becomes one U+FFFD. Reads the whole string, NULs included.
std::wstring Utf8ToWideText(const std::string& text);

// Encodes wide text as UTF-8; an unpaired surrogate or a value above
// U+10FFFF becomes U+FFFD.
std::string WideToUtf8Text(const std::wstring& text);

}  // namespace platform

#endif  // QUORVANE_PLATFORM_UNICODE_H_
