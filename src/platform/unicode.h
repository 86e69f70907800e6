// The library's one UTF-8 decoder, and UTF-8 <-> wide text written out
// for platforms without a system conversion of their own. Works for 16-bit
// (UTF-16) and 32-bit (UTF-32) wchar_t. Pure functions: no system call, so
// every layer may use them.
#ifndef QUORVANE_PLATFORM_UNICODE_H_
#define QUORVANE_PLATFORM_UNICODE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// One step of decoding UTF-8 by Unicode's table of well-formed byte
// sequences.
struct Utf8Step {
  size_t size;          // bytes taken, 1 to 4
  bool well_formed;     // false: the bytes are one maximal ill-formed
                        // subpart (a stray byte, a truncated or overlong
                        // sequence, a surrogate, a value above U+10FFFF)
  uint32_t code_point;  // the character, when well formed
};

// Decodes the sequence at the start of text[0..size).
//   "\xE4\xB8\xAD..." -> {3, true, U+4E2D}    "\xE4\xB8" -> {2, false}
//   "\xFF..." -> {1, false}                    "\xC0\xAF" -> {1, false}
// REQUIRES: size > 0.
Utf8Step DecodeUtf8(const char* text, size_t size);

// A cut between two steps of DecodeUtf8 over text[0..size), at `at` or at
// most three bytes before it: text[0..cut) and text[cut..size) decode as
// the whole does. For converting a long text piece by piece.
// REQUIRES: at <= size.
size_t Utf8Boundary(const char* text, size_t size, size_t at);

// The character a UTF-16 surrogate pair stands for: true, with it in
// *code_point, when `high` is a lead surrogate (U+D800..U+DBFF) and `low` a
// trail one (U+DC00..U+DFFF); false, *code_point left alone, otherwise.
//   0xD83D, 0xDE00 -> U+1F600
bool JoinSurrogates(uint32_t high, uint32_t low, uint32_t* code_point);

// Appends the character `code_point` to wide text: as a surrogate pair
// where wchar_t has 16 bits and it lies above U+FFFF, else as one unit.
void AppendWide(std::wstring* out, uint32_t code_point);

// Decodes UTF-8. Each maximal ill-formed subsequence (a stray byte, a
// truncated or overlong sequence, a surrogate, a value above U+10FFFF)
// becomes one U+FFFD. Reads the whole string, NULs included.
std::wstring Utf8ToWideText(const std::string& text);

// True when every byte of `text` belongs to a well-formed UTF-8 sequence
// (ASCII included).
bool IsWellFormedUtf8(const std::string& text);

// Encodes wide text as UTF-8; an unpaired surrogate or a value above
// U+10FFFF becomes U+FFFD.
std::string WideToUtf8Text(const std::wstring& text);

// The lossless wide form of a POSIX name or path read from the system:
// well-formed UTF-8 is decoded, except that each '\' byte and each byte
// of an ill-formed sequence become U+DC00 + byte, a lone surrogate that
// decoded text never holds. A '\' in such a form is thus never a
// separator; the library's own '\' (U+005C) is one.
//   "a\\b/\xFF" gives L"a\xDC5Cb/\xDCFF"
std::wstring PathBytesToWide(const std::string& bytes);

// The bytes of a path in the form above: U+DC00..U+DCFF become their byte,
// U+005C becomes '/', everything else is encoded as UTF-8.
// PathWideToBytes(PathBytesToWide(b)) == b for all bytes b.
std::string PathWideToBytes(const std::wstring& path);

}  // namespace platform

#endif  // QUORVANE_PLATFORM_UNICODE_H_
