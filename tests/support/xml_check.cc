/*
 * Flattens an XML document into path and text pairs for tests to compare. ParseAsDeclared owns the
 * parser context and the tree; Collect walks the tree while both are alive and copies what it
 * finds into strings, so the results outlive them.
 */
#include "support/xml_check.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>

namespace {

std::string Utf8(const xmlChar* text) {
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

void Collect(xmlNode* element, const std::string& path,
             std::vector<XmlCell>* cells) {
  std::map<std::string, int> seen;
  bool has_child_element = false;
  for (xmlNode* child = element->children; child != nullptr;
       child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    has_child_element = true;
    const std::string name = Utf8(child->name);
    // The map starts a new name at 0 and the increment follows the read: children b, c, b give
    // b[0], c[0], b[1].
    Collect(child, path + "/" + name + "[" + std::to_string(seen[name]++) + "]",
            cells);
  }
  // Text standing beside child elements is not reported.
  if (!has_child_element) {
    xmlChar* text = xmlNodeGetContent(element);
    cells->emplace_back(path, Utf8(text));
    xmlFree(text);
  }
}

}  // namespace

bool ParseAsDeclared(const std::string& bytes, std::vector<XmlCell>* cells,
                     std::string* encoding, std::string* error) {
  // After a failure the list is empty, while *encoding keeps its old value.
  cells->clear();
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) {
    *error = "no parser context";
    return false;
  }
  // No encoding given: the document's declaration decides.
  xmlDocPtr doc = xmlCtxtReadMemory(
      context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool ok = doc != nullptr && context->wellFormed;
  if (!ok) {
    // The error belongs to the context, so its message is copied before the context is freed.
    const xmlError* last = xmlCtxtGetLastError(context);
    *error = last != nullptr && last->message != nullptr
                 ? "line " + std::to_string(last->line) + ": " + last->message
                 : "not well-formed";
  } else {
    *encoding = Utf8(doc->encoding);
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root != nullptr) Collect(root, Utf8(root->name), cells);
  }
  // Freeing the context does not free the document.
  if (doc != nullptr) xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  return ok;
}
