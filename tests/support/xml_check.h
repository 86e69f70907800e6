// A second reading of a document by libxml2, the way a host's XML parser
// reads it: in the encoding its declaration names (UTF-8 when it names
// none), not in whatever encoding the test knows it has.
#ifndef QUORVANE_TESTS_SUPPORT_XML_CHECK_H_
#define QUORVANE_TESTS_SUPPORT_XML_CHECK_H_

#include <string>
#include <utility>
#include <vector>

// One element without child elements: its path from the root, each step
// with its index among siblings of the same name ("a/b[1]/c[0]"), and its
// text content in UTF-8.
using XmlCell = std::pair<std::string, std::string>;

// Parses `bytes` with libxml2 (no network, no external entities). On
// success stores every element without child elements, in document order,
// in *cells and the declared encoding ("" when none) in *encoding, and
// returns true. On failure returns false with libxml2's message in *error.
bool ParseAsDeclared(const std::string& bytes, std::vector<XmlCell>* cells,
                     std::string* encoding, std::string* error);

#endif  // QUORVANE_TESTS_SUPPORT_XML_CHECK_H_
