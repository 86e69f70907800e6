#include "platform/unicode.h"

#include <cstdint>

namespace platform {
namespace {

void AppendCodePoint(std::wstring* out, uint32_t cp) {
  if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(cp));
  }
}

void AppendUtf8(std::string* out, uint32_t cp) {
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

// Decodes the UTF-8 sequence at s[i..n): stores its code point and returns
// its length, or returns 0 and stores in *bad the length of the maximal
// ill-formed subpart (at least 1).
size_t DecodeOne(const unsigned char* s, size_t i, size_t n, uint32_t* cp,
                 size_t* bad) {
  unsigned char b = s[i];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  // Lead byte: the sequence length and the range of its first trail byte
  // (which rules out overlong forms, surrogates and values past U+10FFFF).
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  uint32_t value = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    value = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    value = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  size_t k = 1;
  for (; k < len; ++k) {
    if (i + k >= n) break;
    unsigned char t = s[i + k];
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) break;
    value = (value << 6) | (t & 0x3F);
  }
  if (k < len) {
    *bad = k;
    return 0;
  }
  *cp = value;
  return len;
}

constexpr uint32_t kEscapedByteBase = 0xDC00;

}  // namespace

std::wstring Utf8ToWideText(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t cp = 0;
    size_t bad = 0;
    const size_t len = DecodeOne(s, i, n, &cp, &bad);
    if (len == 0) {
      out.push_back(L'\xFFFD');  // one replacement for the maximal subpart
      i += bad;
      continue;
    }
    AppendCodePoint(&out, cp);
    i += len;
  }
  return out;
}

bool IsWellFormedUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    size_t bad = 0;
    const size_t len = DecodeOne(s, i, n, &cp, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string WideToUtf8Text(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    if (sizeof(wchar_t) == 2) cp &= 0xFFFF;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      uint32_t lo = static_cast<uint32_t>(text[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    AppendUtf8(&out, cp);
  }
  return out;
}

std::wstring PathBytesToWide(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    uint32_t cp = 0;
    size_t bad = 0;
    const size_t len = DecodeOne(s, i, n, &cp, &bad);
    if (len == 0 || cp == '\\') {
      // Every byte of the ill-formed part is kept, one by one.
      const size_t count = len == 0 ? bad : 1;
      for (size_t k = 0; k < count; ++k) {
        out.push_back(static_cast<wchar_t>(kEscapedByteBase + s[i + k]));
      }
      i += count;
      continue;
    }
    AppendCodePoint(&out, cp);
    i += len;
  }
  return out;
}

std::string PathWideToBytes(const std::wstring& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(path[i]);
    if (sizeof(wchar_t) == 2) cp &= 0xFFFF;
    if (cp >= kEscapedByteBase && cp <= kEscapedByteBase + 0xFF) {
      out.push_back(static_cast<char>(cp - kEscapedByteBase));
      continue;
    }
    if (cp == '\\') {
      out.push_back('/');
      continue;
    }
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF &&
        i + 1 < path.size()) {
      const uint32_t lo = static_cast<uint32_t>(path[i + 1]) & 0xFFFF;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    AppendUtf8(&out, cp);
  }
  return out;
}

}  // namespace platform
