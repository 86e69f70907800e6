// Small declaration templates built in the test, JSON from text, the
// cells of the shipped template, and what a filled row's cells read.
#ifndef QUORVANE_TESTS_DECLARATION_DECLARATION_FIXTURE_H_
#define QUORVANE_TESTS_DECLARATION_DECLARATION_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace declaration_test {

// The text every cell of a test template starts with, so that an untouched
// cell is told apart from one written with "0.00" or "".
constexpr const char kTemplateText[] = "tpl";

// Parses JSON text; a parse error fails the test and gives null.
// `special_floats` admits Infinity and NaN.
inline Json::Value ParseJson(const std::string& text,
                             bool special_floats = false) {
  Json::CharReaderBuilder builder;
  builder["allowSpecialFloats"] = special_floats;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "bad JSON in the test: " << text << "\n" << errors;
    return Json::Value();
  }
  return value;
}

inline std::string Wrap(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

// One element per name, each holding `text`.
inline std::string CellsXml(const std::vector<std::string>& names,
                            const std::string& text = kTemplateText) {
  std::string xml;
  for (const std::string& name : names) xml += Wrap(name, text);
  return xml;
}

// `count` elements named `row`, each holding `content`.
inline std::string RowsXml(const std::string& row, int count,
                           const std::string& content) {
  std::string xml;
  for (int i = 0; i < count; ++i) xml += Wrap(row, content);
  return xml;
}

// A parsed template: <root><zzsybsbSbbdxxVO>content</zzsybsbSbbdxxVO></root>.
class TestTemplate {
 public:
  explicit TestTemplate(const std::string& declaration_content) {
    const std::string xml =
        "<root>" + Wrap("zzsybsbSbbdxxVO", declaration_content) + "</root>";
    EXPECT_EQ(document_.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
  }

  tinyxml2::XMLDocument* document() { return &document_; }
  tinyxml2::XMLElement* declaration() {
    tinyxml2::XMLElement* root = document_.RootElement();
    return root ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;
  }

  // The element reached by first children of these names below the
  // declaration, or null.
  tinyxml2::XMLElement* Find(std::initializer_list<const char*> path) {
    tinyxml2::XMLElement* element = declaration();
    for (const char* name : path) {
      if (element == nullptr) return nullptr;
      element = element->FirstChildElement(name);
    }
    return element;
  }

  // The whole document, for "nothing changed" comparisons.
  std::string Print() {
    tinyxml2::XMLPrinter printer(nullptr, true);
    document_.Print(&printer);
    return printer.CStr();
  }

 private:
  tinyxml2::XMLDocument document_;
};

// Child elements of `parent` named `name` (all when null), in order.
inline std::vector<tinyxml2::XMLElement*> ChildElements(
    tinyxml2::XMLElement* parent, const char* name = nullptr) {
  std::vector<tinyxml2::XMLElement*> children;
  if (parent == nullptr) return children;
  for (tinyxml2::XMLElement* child = parent->FirstChildElement(name);
       child != nullptr; child = child->NextSiblingElement(name)) {
    children.push_back(child);
  }
  return children;
}

constexpr const char kNoCell[] = "<no cell>";

// Text of the first child `cell` of `row`: "" when empty, kNoCell when the
// row has no such child.
inline std::string CellText(tinyxml2::XMLElement* row, const char* cell) {
  tinyxml2::XMLElement* element = row ? row->FirstChildElement(cell) : nullptr;
  if (element == nullptr) return kNoCell;
  return element->GetText() ? element->GetText() : "";
}

// (name, text) of every child element, in order.
inline std::vector<std::pair<std::string, std::string>> CellList(
    tinyxml2::XMLElement* row) {
  std::vector<std::pair<std::string, std::string>> cells;
  for (tinyxml2::XMLElement* child : ChildElements(row)) {
    cells.emplace_back(child->Name(), child->GetText() ? child->GetText() : "");
  }
  return cells;
}

// The names of the cells (child elements) of the first element reached by
// first children of these names below the shipped template's declaration
// element, so that a test grid holds the cells the shipped one does:
//   ShippedCells({"zzsfjssb", "fjsxxForm"}) -> {"dqxztze", ...}
// Empty, with a test failure, when there is no such element.
inline std::vector<std::string> ShippedCells(
    std::initializer_list<const char*> path) {
  const char kShipped[] =
      QUORVANE_SOURCE_DIR "/data/Lib/增值税报表一般纳税人.xml";
  tinyxml2::XMLDocument shipped;
  if (shipped.LoadFile(kShipped) != tinyxml2::XML_SUCCESS) {
    ADD_FAILURE() << kShipped << ": " << shipped.ErrorStr();
    return {};
  }
  tinyxml2::XMLElement* element = shipped.RootElement();
  if (element != nullptr)
    element = element->FirstChildElement("zzsybsbSbbdxxVO");
  for (const char* name : path) {
    if (element != nullptr) element = element->FirstChildElement(name);
  }
  std::vector<std::string> names;
  for (tinyxml2::XMLElement* cell : ChildElements(element)) {
    names.push_back(cell->Name());
  }
  if (names.empty()) ADD_FAILURE() << "no cells at that path in " << kShipped;
  return names;
}

// Expects every cell of `row` to read `text`, except those `except` names,
// which read the text given there.
inline void ExpectRowReads(
    tinyxml2::XMLElement* row, const std::string& text,
    const std::map<std::string, std::string>& except = {}) {
  ASSERT_NE(row, nullptr);
  for (const auto& [name, content] : CellList(row)) {
    const auto exception = except.find(name);
    EXPECT_EQ(content, exception == except.end() ? text : exception->second)
        << "cell " << name;
  }
  for (const auto& [name, content] : except) {
    EXPECT_NE(row->FirstChildElement(name.c_str()), nullptr)
        << "no cell " << name;
  }
}

}  // namespace declaration_test

#endif  // QUORVANE_TESTS_DECLARATION_DECLARATION_FIXTURE_H_
