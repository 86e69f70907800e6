#include "text.h"

#include <cstring>

#include "platform/platform.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Bytes of UTF-8 converted at a time by Utf8ToAnsi: the wide copy of a
// piece takes 4 bytes per character on Linux.
constexpr size_t kConversionPiece = 64 * 1024;

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The end of the piece of `text` that starts at `at`: at most
// kConversionPiece bytes on, where a character starts, so that the pieces
// convert as the whole text would. A continuation byte with three more
// before it belongs to no character: a piece may end before it.
size_t PieceEnd(const char* text, size_t size, size_t at) {
  size_t end = at + kConversionPiece < size ? at + kConversionPiece : size;
  size_t start = end;
  for (int i = 0; i < 3 && start < size && IsContinuationByte(text[start]); ++i) {
    --start;
  }
  if (start < size && !IsContinuationByte(text[start])) end = start;
  return end;
}

void AppendConverted(const char* text, size_t size, std::string* out) {
  *out += WideToAnsi(Utf8ToWide(std::string(text, size)));
}

}  // namespace

std::wstring GetExeDir() {
  std::wstring path = platform::Current()->ExecutablePath();
  size_t last = path.find_last_of(L"/\\");
  if (last == std::wstring::npos) return std::wstring();
  return path.substr(0, last + 1);
}

std::wstring JoinPath(const std::wstring& first, const std::wstring& second) {
  std::wstring out = first;
  const bool first_ends_with_separator = !out.empty() && IsSeparator(out.back());
  if (second.empty()) return out;
  if (IsSeparator(second.front())) {
    if (first_ends_with_separator) out.pop_back();
  } else if (!first_ends_with_separator) {
    out.push_back(L'\\');
  }
  out += second;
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

std::string Utf8ToAnsi(const char* text, size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  if (nul != nullptr) size = static_cast<size_t>(static_cast<const char*>(nul) - text);
  std::string out;
  if (size > kConversionPiece) out.reserve(size);  // GBK is never longer
  for (size_t at = 0; at < size;) {
    const size_t end = PieceEnd(text, size, at);
    AppendConverted(text + at, end - at, &out);
    at = end;
  }
  return out;
}

void CUtf8ToAnsiWriter::Append(const char* text, size_t size) {
  if (ended_) return;
  const void* nul = std::memchr(text, '\0', size);
  if (nul != nullptr) {
    size = static_cast<size_t>(static_cast<const char*>(nul) - text);
    ended_ = true;
  }
  pending_.append(text, size);
  // A piece is converted once the bytes after it show where it may end.
  if (pending_.size() <= kConversionPiece + 3) return;
  size_t at = 0;
  while (pending_.size() - at > kConversionPiece + 3) {
    const size_t end = PieceEnd(pending_.data(), pending_.size(), at);
    AppendConverted(pending_.data() + at, end - at, out_);
    at = end;
  }
  pending_.erase(0, at);
}

void CUtf8ToAnsiWriter::Finish() {
  AppendConverted(pending_.data(), pending_.size(), out_);
  pending_.clear();
  pending_.shrink_to_fit();
}

std::string AnsiToUtf8(const std::string& text) {
  return WideToUtf8(AnsiToWide(text));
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
