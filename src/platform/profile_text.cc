#include "platform/profile_text.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>

#include "platform/unicode.h"

namespace platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; }

std::wstring TrimBlanks(const std::wstring& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The length check comes first so that b[i] stays in range. Folding goes one character at a time
// and follows the current C locale.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) !=
        std::towlower(static_cast<wint_t>(b[i])))
      return false;
  }
  return true;
}

// The name of the section header line `t` ("[name]"), whose ']' is at
// `close` (npos: none, the rest of the line is the name).
std::wstring SectionName(const std::wstring& t, size_t close) {
  return TrimBlanks(t.substr(
      1, close == std::wstring::npos ? std::wstring::npos : close - 1));
}

// Calls on(section, nullptr, L"") for each "[section]" line of `text` and
// on(nullptr, key, value) for each "key=value" line, names and value
// trimmed, in order, until `on` answers false. Lines are ended by CR, LF or
// both; blank lines, lines starting with ';' and other lines are skipped.
template <class On>
void ForEachProfileLine(const std::wstring& text, On on) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of(L"\r\n", begin);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring t = TrimBlanks(text.substr(begin, end - begin));
    begin = end + 1;
    if (t.empty() || t[0] == L';') continue;
    if (t[0] == L'[') {
      const std::wstring name = SectionName(t, t.find(L']'));
      if (!on(&name, nullptr, std::wstring())) return;
      continue;
    }
    const size_t eq = t.find(L'=');
    if (eq == std::wstring::npos) continue;
    const std::wstring key = TrimBlanks(t.substr(0, eq));
    if (!on(nullptr, &key, TrimBlanks(t.substr(eq + 1)))) return;
  }
}

// UTF-16 code units of `bytes` from `start`, in the byte order given; an
// odd last byte is dropped, an unpaired surrogate becomes U+FFFD.
std::wstring Utf16ToWide(const std::string& bytes, size_t start,
                         bool big_endian) {
  std::wstring out;
  out.reserve((bytes.size() - start) / 2);
  auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8) | b : (b << 8) | a;
  };
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (i + 3 < bytes.size() && JoinSurrogates(cp, unit(i + 2), &cp)) {
      i += 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendWide(&out, cp);
  }
  return out;
}

}  // namespace

std::wstring ProfileTextFromBytes(Platform* platform, const std::string& bytes,
                                  std::string* note) {
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) return Utf16ToWide(bytes, 2, false);
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) return Utf16ToWide(bytes, 2, true);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return Utf8ToWideText(bytes.substr(3));
  }
  if (bytes.find('\0') != std::string::npos) {
    // UTF-16 saved without its mark: read as UTF-8, no key would match and
    // every default would stand unsaid.
    size_t at_odd = 0;
    size_t at_even = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\0') ++(i % 2 == 1 ? at_odd : at_even);
    }
    const bool big_endian = at_even > at_odd;
    if (note != nullptr) {
      *note = big_endian ? "has no byte-order mark: read as UTF-16BE"
                         : "has no byte-order mark: read as UTF-16LE";
    }
    return Utf16ToWide(bytes, 0, big_endian);
  }
  if (IsWellFormedUtf8(bytes)) return Utf8ToWideText(bytes);
  return platform->NarrowToWide(bytes, CodePage::kGbk);
}

ProfileFile::ProfileFile(Platform* platform, const std::wstring& path) {
  std::string bytes;
  std::string reason;
  if (ReadRegularFile(platform, path, kMaxReadBytes, &bytes, &reason)) {
    found_ = true;
    text_ = ProfileTextFromBytes(platform, bytes, &note_);
  } else if (!platform->NothingAt(path)) {
    // Only a missing file means the defaults: one that is there but
    // unreadable must not send a run to where nobody configured it.
    found_ = true;
    failure_ = reason.empty() ? "cannot be read" : reason;
  }
}

// Find leaves value alone on a miss, so the trimmed default survives. An entry that is present but
// empty does replace it.
size_t ProfileFile::Read(const std::wstring& section, const std::wstring& key,
                         const std::wstring& def, wchar_t* buffer,
                         size_t capacity) const {
  std::wstring value = ProfileDefault(def);
  Find(section, key, &value);
  return CopyProfileValue(value, buffer, capacity);
}

bool ProfileFile::Find(const std::wstring& section, const std::wstring& key,
                       std::wstring* value) const {
  return FindProfileValue(text_, section, key, value);
}

std::vector<ProfileSection> ProfileFile::Sections() const {
  return ProfileSections(text_);
}

bool SameProfileName(const std::wstring& a, const std::wstring& b) {
  return EqualNoCase(TrimBlanks(a), TrimBlanks(b));
}

std::vector<ProfileSection> ProfileSections(const std::wstring& text) {
  std::vector<ProfileSection> sections;
  ForEachProfileLine(text, [&](const std::wstring* section,
                               const std::wstring* key, const std::wstring&) {
    if (section != nullptr) {
      sections.push_back({*section, {}});
    } else {
      if (sections.empty()) sections.push_back({L"", {}, false});
      sections.back().keys.push_back(*key);
    }
    return true;
  });
  return sections;
}

bool FindProfileValue(const std::wstring& text, const std::wstring& section,
                      const std::wstring& key, std::wstring* value) {
  const std::wstring wanted_section = TrimBlanks(section);
  const std::wstring wanted_key = TrimBlanks(key);
  bool in_section = false;
  bool seen_section = false;
  bool found = false;
  ForEachProfileLine(
      text, [&](const std::wstring* name, const std::wstring* line_key,
                const std::wstring& line_value) {
        if (name != nullptr) {
          if (in_section) return false;  // the first matching section only
          in_section = !seen_section && EqualNoCase(*name, wanted_section);
          seen_section = seen_section || in_section;
          return true;
        }
        if (!in_section || !EqualNoCase(*line_key, wanted_key)) return true;
        std::wstring v = line_value;
        if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') &&
            v.back() == v.front()) {
          v = v.substr(1, v.size() - 2);
        }
        *value = v;
        found = true;
        return false;
      });
  return found;
}

// Strips trailing spaces only; leading blanks and tabs stay.
std::wstring ProfileDefault(const std::wstring& def) {
  size_t end = def.find_last_not_of(L' ');
  return end == std::wstring::npos ? std::wstring() : def.substr(0, end + 1);
}

// capacity counts the terminator: with capacity 4, "abcdef" is stored as "abc" and 3 is returned,
// the length without the terminator.
size_t CopyProfileValue(const std::wstring& value, wchar_t* buffer,
                        size_t capacity) {
  size_t n = std::min(value.size(), capacity - 1);
  std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n),
            buffer);
  buffer[n] = L'\0';
  return n;
}

}  // namespace platform
