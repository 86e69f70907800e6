// Cell helpers of the declaration template: they turn the numbers and texts
// of a report row into the text of grid cells. A cell is a child element of
// a grid row, found by its exact name; its text content is its value.
//
// Amount texts have exactly two decimals and a point ("1234.50",
// "-1234.57", "0.00"); integer texts are plain decimal ("0", "12", "-3").
// Both are ASCII and independent of any locale. Texts are UTF-8, like the
// document.
//
// Errors: jsoncpp raises Json::LogicError for a member of the wrong type;
// FormatAmount raises AmountError for a non-finite number. None of these
// functions catches anything: the exported entry does.
#ifndef QUORVANE_DECLARATION_CELLS_H_
#define QUORVANE_DECLARATION_CELLS_H_

#include <json/value.h>
#include <tinyxml2.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// Raised by FormatAmount for infinity or NaN, which have no amount text.
class AmountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The amount rounded to two decimals, half away from zero, taken from the
// shortest decimal form that reads back as `value`:
//   999999.99 -> 999999.99   12.345 -> 12.35   0.125 -> 0.13
//   -1234.567 -> -1234.57    1e15 -> 1000000000000000.00
// A value that rounds to zero has no minus sign (-0.001 -> 0.00).
// Throws AmountError when `value` is infinite or NaN.
std::string FormatAmount(double value);

// The integer in decimal: 0 -> 0, -3 -> -3.
std::string FormatInteger(int value);

// `text` made safe for an XML 1.0 document: characters XML forbids (C0
// controls other than tab, line feed and carriage return, NUL included;
// U+FFFE, U+FFFF) are dropped, and each ill-formed UTF-8 sequence becomes
// one U+FFFD. Everything else is kept byte for byte.
//   "00" U+0001 "01" -> "0001"    "a" 0xFF "b" -> "a" U+FFFD "b"
std::string SanitizeXmlText(const std::string& text);

// Writes `data`[key] as an amount into the first child of `row` named
// `name`: "0.00" when the member is missing or null, otherwise
// FormatAmount(asDouble) (true gives "1.00"). The member is read and
// formatted before the cell is looked up, so a bad member raises its error
// even when the row lacks the cell; a missing cell is skipped silently.
// REQUIRES: row, key and name are not null.
void SetAmountCell(tinyxml2::XMLElement* row, const Json::Value& data,
                   const char* key, const char* name);

// The same for an integer cell: FormatInteger(asInt), with no null test, so
// a missing or null member gives "0" and 7.9 gives "7".
// REQUIRES: row, key and name are not null.
void SetIntegerCell(tinyxml2::XMLElement* row, const Json::Value& data,
                    const char* key, const char* name);

// Sets the text of the first child of `row` named `name` to
// SanitizeXmlText(text); does nothing when there is no such child.
// REQUIRES: row and name are not null.
void SetTextCell(tinyxml2::XMLElement* row, const char* name,
                 const std::string& text);

// Appenders: each makes a new element `name` in `document` holding one text
// node and appends it as the last child of `row`, without looking for an
// existing cell of that name (two calls add two cells). The document owns
// the new nodes.
// REQUIRES: document, row and name are not null; row belongs to document.
void AppendAmountCell(tinyxml2::XMLDocument* document,
                      tinyxml2::XMLElement* row, const char* name,
                      double value);
void AppendIntegerCell(tinyxml2::XMLDocument* document,
                       tinyxml2::XMLElement* row, const char* name, int value);
// The text is written as SanitizeXmlText(text).
void AppendTextCell(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* row,
                    const char* name, const std::string& text);

// One entry of a converter's member-to-cell map.
enum class CellForm { kAmount, kInteger };
struct CellField {
  const char* member;  // member of the JSON report row
  const char* cell;    // element name of the cell in the grid row
  CellForm form;
};

// Applies fields[0..count) in order: SetAmountCell or SetIntegerCell of
// `row` from `data` for each.
void SetCells(tinyxml2::XMLElement* row, const Json::Value& data,
              const CellField* fields, size_t count);
template <size_t N>
void SetCells(tinyxml2::XMLElement* row, const Json::Value& data,
              const CellField (&fields)[N]) {
  SetCells(row, data, fields, N);
}

// Fills the rows named `row_name` of `grid` by position: report row i of
// `data` goes into the i-th such row through SetCells. Rows or report rows
// beyond the shorter of the two are left alone; null data writes nothing.
void FillRowsByPosition(tinyxml2::XMLElement* grid, const char* row_name,
                        const Json::Value& data, const CellField* fields,
                        size_t count);
template <size_t N>
void FillRowsByPosition(tinyxml2::XMLElement* grid, const char* row_name,
                        const Json::Value& data, const CellField (&fields)[N]) {
  FillRowsByPosition(grid, row_name, data, fields, N);
}

// Applies fields[0..count) in order with AppendAmountCell or
// AppendIntegerCell, each reading its member of `data` (asDouble / asInt).
void AppendCells(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* row,
                 const Json::Value& data, const CellField* fields,
                 size_t count);
template <size_t N>
void AppendCells(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* row,
                 const Json::Value& data, const CellField (&fields)[N]) {
  AppendCells(document, row, data, fields, N);
}

// Stores in rows[0..count) the first `count` children of `grid` named
// `row_name`, in document order, and returns true; returns false when
// `grid` holds fewer of them (rows[] is then not to be used).
// REQUIRES: grid and row_name are not null.
bool FirstRows(tinyxml2::XMLElement* grid, const char* row_name, size_t count,
               tinyxml2::XMLElement** rows);
template <size_t N>
bool FirstRows(tinyxml2::XMLElement* grid, const char* row_name,
               tinyxml2::XMLElement* (&rows)[N]) {
  return FirstRows(grid, row_name, N, rows);
}

// The two codes of a relief code that joins them with a hyphen: the
// relief nature and the tax matter. The text of `member` split at its
// hyphens, the first two pieces; without a hyphen the whole text and an
// empty second; a missing or null member gives two empty texts.
//   "0001-0002" -> 0001, 0002    "0001" -> 0001, ""    "a-b-c" -> a, b
// REQUIRES: nature and matter are not null.
void SplitReliefCode(const Json::Value& member, std::string* nature,
                     std::string* matter);

// The grid element `grid` below the table element `table` below
// `declaration` (first child of each name), or null when `declaration` is
// null or either element is missing.
tinyxml2::XMLElement* FindTableGrid(tinyxml2::XMLElement* declaration,
                                    const char* table, const char* grid);

#endif  // QUORVANE_DECLARATION_CELLS_H_
