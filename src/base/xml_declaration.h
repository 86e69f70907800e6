// The encoding that a document's XML declaration names.
#ifndef QUORVANE_BASE_XML_DECLARATION_H_
#define QUORVANE_BASE_XML_DECLARATION_H_

#include <cstddef>
#include <string>
#include <string_view>

// Finds the encoding name of the XML declaration that begins `document`:
// on success stores its offset and length in *at and *size and returns
// true; returns false when the document does not begin with a declaration
// or its declaration names no encoding (XML then takes it as UTF-8).
//   <?xml version="1.0" encoding="GBK"?><a/> -> true, *at 30, *size 3
// REQUIRES: at and size are not null.
bool FindDeclaredEncoding(std::string_view document, size_t* at, size_t* size);

// `document` with the encoding its XML declaration names replaced by
// "UTF-8", for a document converted to UTF-8 (the library's document is
// GBK, and its template declares that). A document without a declaration,
// or whose declaration names no encoding, is returned as it is: XML takes
// it as UTF-8 already.
//   <?xml version="1.0" encoding="GBK"?><a/> -> ...encoding="UTF-8"?><a/>
std::string DeclareUtf8(std::string document);

#endif  // QUORVANE_BASE_XML_DECLARATION_H_
