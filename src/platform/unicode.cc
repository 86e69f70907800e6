#include "platform/unicode.h"

#include <cstdint>

namespace platform {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends `cp` as UTF-8; a surrogate or a value above U+10FFFF, which
// UTF-8 cannot hold, as U+FFFD.
void AppendUtf8(std::string* out, uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kEscapedByteBase = 0xDC00;

// The code unit text[i] as a number, whatever the width of wchar_t.
uint32_t Unit(const std::wstring& text, size_t i) {
  const uint32_t unit = static_cast<uint32_t>(text[i]);
  return sizeof(wchar_t) == 2 ? unit & 0xFFFF : unit;
}

// The character at text[*i], moving *i past it: a surrogate pair is one
// character where wchar_t is UTF-16 (in UTF-32 a surrogate is no half of a
// pair); an unpaired surrogate comes as it is.
uint32_t NextCodePoint(const std::wstring& text, size_t* i) {
  uint32_t cp = Unit(text, *i);
  if (sizeof(wchar_t) == 2 && *i + 1 < text.size() &&
      JoinSurrogates(cp, Unit(text, *i + 1), &cp)) {
    ++*i;
  }
  ++*i;
  return cp;
}

}  // namespace

bool JoinSurrogates(uint32_t high, uint32_t low, uint32_t* code_point) {
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
    return false;
  }
  *code_point = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  return true;
}

void AppendWide(std::wstring* out, uint32_t code_point) {
  if (sizeof(wchar_t) == 2 && code_point >= 0x10000) {
    code_point -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(code_point));
  }
}

Utf8Step DecodeUtf8(const char* text, size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = s[0];
  if (lead < 0x80) return {1, true, lead};
  // The sequence's length and the range of its first trail byte, which
  // shuts out overlong forms, surrogates and values past U+10FFFF.
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // E0 9F BF would be 0x7FF, which two bytes already hold.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be the surrogate 0xD800.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    // F4 90 80 80 would be 0x110000.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, 0};
  }
  size_t k = 1;
  for (; k < length && k < size; ++k) {
    const unsigned char trail = s[k];
    // The offending byte is not counted, so the caller decodes it next as a lead: E4 41 gives {1,
    // false} and the 'A' survives.
    if (k == 1 ? (trail < low || trail > high) : !IsContinuation(trail)) break;
    value = (value << 6) | (trail & 0x3F);
  }
  // Reached both after a bad trail byte and when the input ends inside the sequence.
  if (k < length) return {k, false, 0};
  return {length, true, value};
}

size_t Utf8Boundary(const char* text, size_t size, size_t at) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // Every step begins with a byte that is no continuation byte, except a
  // stray continuation byte, which is a step of its own: one with three
  // continuation bytes before it belongs to no sequence.
  size_t start = at;
  for (int i = 0;
       i < 3 && start > 0 && start < size && IsContinuation(s[start]); ++i) {
    --start;
  }
  // With `at` 2 in E4 B8 AD the cut is 0, so a caller must expect no progress from a short piece.
  // At the end of the text `at` comes back unchanged.
  return start < size && !IsContinuation(s[start]) ? start : at;
}

std::wstring Utf8ToWideText(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = DecodeUtf8(text.data() + i, text.size() - i);
    // One replacement for each maximal ill-formed subpart.
    AppendWide(&out, step.well_formed ? step.code_point : 0xFFFD);
    i += step.size;
  }
  return out;
}

bool IsWellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = DecodeUtf8(text.data() + i, text.size() - i);
    if (!step.well_formed) return false;
    i += step.size;
  }
  return true;
}

std::string WideToUtf8Text(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();)
    AppendUtf8(&out, NextCodePoint(text, &i));
  return out;
}

std::wstring PathBytesToWide(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Utf8Step step = DecodeUtf8(bytes.data() + i, bytes.size() - i);
    if (step.well_formed && step.code_point != '\\') {
      AppendWide(&out, step.code_point);
    } else {
      // Every byte of an ill-formed part is kept, one by one.
      for (size_t k = 0; k < step.size; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[i + k]);
        out.push_back(static_cast<wchar_t>(kEscapedByteBase + byte));
      }
    }
    i += step.size;
  }
  return out;
}

std::string PathWideToBytes(const std::wstring& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const uint32_t unit = Unit(path, i);
    if (unit >= kEscapedByteBase && unit <= kEscapedByteBase + 0xFF) {
      out.push_back(static_cast<char>(unit - kEscapedByteBase));
      ++i;
    } else if (unit == '\\') {
      out.push_back('/');
      ++i;
    } else {
      AppendUtf8(&out, NextCodePoint(path, &i));
    }
  }
  return out;
}

}  // namespace platform
