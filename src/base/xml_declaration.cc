#include "base/xml_declaration.h"

namespace {

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool FindDeclaredEncoding(std::string_view document, size_t* at, size_t* size) {
  if (document.compare(0, 5, "<?xml") != 0 || document.size() < 6 ||
      !IsXmlSpace(document[5])) {
    return false;
  }
  const size_t end = document.find("?>");
  size_t i = document.find("encoding", 5);
  if (end == std::string_view::npos || i == std::string_view::npos || i > end)
    return false;
  i += 8;
  while (i < end && IsXmlSpace(document[i])) ++i;
  if (i >= end || document[i] != '=') return false;
  ++i;
  while (i < end && IsXmlSpace(document[i])) ++i;
  if (i >= end || (document[i] != '"' && document[i] != '\'')) return false;
  const size_t value_end = document.find(document[i], i + 1);
  if (value_end == std::string_view::npos || value_end > end) return false;
  *at = i + 1;
  *size = value_end - i - 1;
  return true;
}

std::string DeclareUtf8(std::string document) {
  size_t at = 0;
  size_t size = 0;
  if (FindDeclaredEncoding(document, &at, &size)) {
    document.replace(at, size, "UTF-8");
  }
  return document;
}
