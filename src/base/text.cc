#include "base/text.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Windows' "\\?\" prefix: the path goes to the file system as it stands,
// with '\' as its only separator. A path read from a POSIX system never
// has it (a '\' byte in a name is carried as U+DC5C).
bool IsVerbatimPath(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         path[2] == L'?' && path[3] == L'\\';
}

// Bytes of UTF-8 converted at a time by Utf8ToAnsi: the wide copy of a
// piece takes 4 bytes per character on Linux.
constexpr size_t kConversionPiece = 64 * 1024;

}  // namespace

std::wstring GetExeDir() {
  std::wstring path = platform::Current()->ExecutablePath();
  size_t last = path.find_last_of(L"/\\");
  if (last == std::wstring::npos) return std::wstring();
  return path.substr(0, last + 1);
}

std::string PathUtf8(const std::wstring& path) {
  return platform::Current()->NativePath(path);
}

std::string PathForLog(const std::wstring& path) {
  return Utf8ToLogText(PathUtf8(path));
}

std::string Utf8ToLogText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  const auto escape = [](std::string* out, char kind, uint32_t value,
                         int digits) {
    *out += '\\';
    *out += kind;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      *out += kHex[(value >> shift) & 0xF];
    }
  };
  std::string out;
  out.reserve(text.size());
  std::wstring run;  // characters outside ASCII, converted together
  const auto flush = [&] {
    if (run.empty()) return;
    const std::string gbk = WideToAnsi(run);
    // The run holds no '?' of its own: one in its GBK form stands for a
    // character GBK lacks, which is then found character by character.
    if (gbk.find('?') == std::string::npos) {
      out += gbk;
    } else {
      std::wstring one;
      for (size_t i = 0; i < run.size(); ++i) {
        uint32_t code_point = static_cast<uint32_t>(run[i]);
        one.assign(1, run[i]);
        if (i + 1 < run.size() &&
            platform::JoinSurrogates(
                code_point, static_cast<uint32_t>(run[i + 1]), &code_point)) {
          one += run[++i];
        }
        const std::string converted = WideToAnsi(one);
        if (converted != "?") {
          out += converted;
        } else if (code_point > 0xFFFF) {
          escape(&out, 'U', code_point, 8);
        } else {
          escape(&out, 'u', code_point, 4);
        }
      }
    }
    run.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const platform::Utf8Step step =
        platform::DecodeUtf8(text.data() + i, text.size() - i);
    if (!step.well_formed) {
      flush();
      for (size_t k = 0; k < step.size; ++k) {
        escape(&out, 'x', static_cast<unsigned char>(text[i + k]), 2);
      }
    } else if (step.code_point < 0x80) {
      flush();
      out += static_cast<char>(step.code_point);
    } else {
      platform::AppendWide(&run, step.code_point);
    }
    i += step.size;
  }
  flush();
  return out;
}

std::wstring JoinPath(const std::wstring& first, const std::wstring& second) {
  std::wstring out = first;
  const bool first_ends_with_separator =
      !out.empty() && IsSeparator(out.back());
  if (second.empty()) return out;
  if (IsSeparator(second.front())) {
    if (first_ends_with_separator) out.pop_back();
  } else if (!first_ends_with_separator) {
    out.push_back(L'\\');
  }
  const size_t joined = out.size();
  out += second;
  if (IsVerbatimPath(first)) {
    for (size_t i = joined; i < out.size(); ++i) {
      if (out[i] == L'/') out[i] = L'\\';
    }
  }
  return out;
}

std::string WideToAnsi(const std::wstring& text) {
  return platform::Current()->WideToNarrow(text, platform::CodePage::kGbk);
}

std::wstring AnsiToWide(const std::string& text) {
  return platform::Current()->NarrowToWide(text, platform::CodePage::kGbk);
}

std::wstring Utf8ToWide(const std::string& text) {
  return platform::Current()->NarrowToWide(text, platform::CodePage::kUtf8);
}

std::string WideToUtf8(const std::wstring& text) {
  return platform::Current()->WideToNarrow(text, platform::CodePage::kUtf8);
}

std::string Utf8ToAnsi(const std::string& text) {
  return Utf8ToAnsi(text.data(), text.size());
}

namespace {

// Converts the `size` bytes at `text` (up to a NUL) with `convert`, piece
// by piece for a large text, so that the wide text in between never holds
// more than a piece: each piece ends where `boundary` says a character
// starts, so that the pieces convert as the whole text would.
template <class Boundary, class Convert>
std::string ConvertInPieces(const char* text, size_t size, Boundary boundary,
                            Convert convert) {
  const void* nul = std::memchr(text, '\0', size);
  if (nul != nullptr)
    size = static_cast<size_t>(static_cast<const char*>(nul) - text);
  if (size <= kConversionPiece) return convert(std::string(text, size));
  std::string out;
  out.reserve(size);
  for (size_t at = 0; at < size;) {
    const size_t end = boundary(
        text, size, at + kConversionPiece < size ? at + kConversionPiece : size,
        at);
    out += convert(std::string(text + at, end - at));
    at = end;
  }
  return out;
}

// The first place at or after `at` where a GBK character starts, walking
// from `from`, where one does: a lead byte (0x81 to 0xFE) and a trail byte
// (0x40 to 0xFE but 0x7F) are one character, anything else a byte alone.
size_t GbkBoundary(const char* text, size_t size, size_t at, size_t from) {
  size_t i = from;
  while (i < at) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto trail =
        i + 1 < size ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool pair = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 &&
                      trail <= 0xFE && trail != 0x7F;
    i += pair ? 2 : 1;
  }
  return i < size ? i : size;
}

}  // namespace

std::string Utf8ToAnsi(const char* text, size_t size) {
  // A GBK text is never longer than its UTF-8.
  return ConvertInPieces(
      text, size,
      [](const char* t, size_t n, size_t at, size_t) {
        return platform::Utf8Boundary(t, n, at);
      },
      [](const std::string& piece) { return WideToAnsi(Utf8ToWide(piece)); });
}

std::string AnsiToUtf8(const std::string& text) {
  return AnsiToUtf8(text.data(), text.size());
}

std::string AnsiToUtf8(const char* text, size_t size) {
  // Mostly ASCII: about as long as the GBK text, up to half as long again.
  return ConvertInPieces(text, size, GbkBoundary, [](const std::string& piece) {
    return WideToUtf8(AnsiToWide(piece));
  });
}

void SplitString(const std::string& text, const std::string& delimiter,
                 std::vector<std::string>& pieces) {
  if (delimiter.empty()) {
    pieces.push_back(text);
    return;
  }
  size_t start = 0;
  size_t found;
  while ((found = text.find(delimiter, start)) != std::string::npos) {
    pieces.push_back(text.substr(start, found - start));
    start = found + delimiter.size();
  }
  pieces.push_back(text.substr(start));
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      AppendHex(&byte, 1, &out);
    }
  }
  return out;
}

void AppendHex(const void* bytes, size_t size, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    *out += kHex[p[i] >> 4];
    *out += kHex[p[i] & 0xF];
  }
}
