#include "base/xml_declaration.h"

namespace {

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string DeclareUtf8(std::string document) {
  if (document.compare(0, 5, "<?xml") != 0 || document.size() < 6 ||
      !IsXmlSpace(document[5])) {
    return document;
  }
  const size_t end = document.find("?>");
  size_t at = document.find("encoding", 5);
  if (end == std::string::npos || at == std::string::npos || at > end)
    return document;
  at += 8;
  while (at < end && IsXmlSpace(document[at])) ++at;
  if (at >= end || document[at] != '=') return document;
  ++at;
  while (at < end && IsXmlSpace(document[at])) ++at;
  if (at >= end || (document[at] != '"' && document[at] != '\''))
    return document;
  const size_t value_end = document.find(document[at], at + 1);
  if (value_end == std::string::npos || value_end > end) return document;
  document.replace(at + 1, value_end - at - 1, "UTF-8");
  return document;
}
