#include "declaration/cells.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/unicode.h"

namespace {

// Room for the shortest scientific form of any double:
// "-1.2345678901234567e-308" is 24 characters.
constexpr size_t kScientificBufferSize = 32;

// U+FFFD encoded as UTF-8.
const char kReplacementCharacter[] = "\xEF\xBF\xBD";

// XML 1.0 Char, for the code points UTF-8 can carry (surrogates and values
// above U+10FFFF never reach here).
bool IsXmlChar(uint32_t code_point) {
  if (code_point < 0x20) {
    return code_point == 0x09 || code_point == 0x0A || code_point == 0x0D;
  }
  return code_point != 0xFFFE && code_point != 0xFFFF;
}

void SetCellText(tinyxml2::XMLElement* row, const char* name,
                 const std::string& text) {
  // A row without this cell is left as it is; no cell is created.
  if (tinyxml2::XMLElement* cell = row->FirstChildElement(name)) {
    cell->SetText(text.c_str());
  }
}

void AppendCell(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* row,
                const char* name, const std::string& text) {
  tinyxml2::XMLElement* cell = document->NewElement(name);
  // The text passes as a C string and would end at an embedded NUL, which SanitizeXmlText has
  // already dropped from free text.
  cell->InsertEndChild(document->NewText(text.c_str()));
  row->InsertEndChild(cell);
}

}  // namespace

// Works on decimal digits held as text, so no binary arithmetic can disturb the rounding: print,
// strip the point, split at the decimal exponent, round by carrying, then put the point back.
std::string FormatAmount(double value) {
  if (!std::isfinite(value)) {
    throw AmountError(std::string("amount is not a finite number: ") +
                      (std::isnan(value) ? "nan"
                       : value < 0       ? "-inf"
                                         : "inf"));
  }
  // Round the decimal digits the value stands for, not its binary
  // expansion: 0.125 and 12.345 must both round up, as written. The
  // shortest round-trip digits come in scientific form ("1.2345e+01");
  // place the point ourselves, so large values keep their short digits too.
  char buffer[kScientificBufferSize];
  const std::to_chars_result printed = std::to_chars(
      buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (printed.ec != std::errc()) {
    throw AmountError("amount cannot be written as decimal digits");
  }
  const std::string scientific(buffer, printed.ptr);
  const size_t e = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string significand;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (scientific[i] != '.') significand += scientific[i];
  }
  // The value is 0.<significand> times ten to the power `point`.
  const char* exponent = scientific.c_str() + e + 1;
  // from_chars accepts no plus sign, so the sign is read here and stepped over before parsing.
  const bool negative_exponent = *exponent == '-';
  ++exponent;  // to_chars always writes the exponent's sign
  int magnitude = 0;
  std::from_chars(exponent, scientific.c_str() + scientific.size(), magnitude);
  // Scientific form has one digit before its point, hence the + 1: 12.345 prints as "1.2345e+01",
  // giving significand "12345" and point 2. Zero prints as "0e+00" and gives point 1.
  const long point = (negative_exponent ? -magnitude : magnitude) + 1;
  const long length = static_cast<long>(significand.size());
  std::string digits;    // integer part
  std::string decimals;  // fraction, possibly longer than needed
  if (point <= -3) {
    digits = "0";  // below a thousandth: rounds to zero
  } else if (point <= 0) {
    digits = "0";
    // 0.005 prints as "5e-03", so point is -2 and decimals become "005", which still rounds up to
    // 0.01.
    decimals = std::string(static_cast<size_t>(-point), '0') + significand;
  } else if (point >= length) {
    // 1e15 has significand "1" and point 16, so fifteen zeros are added.
    digits =
        significand + std::string(static_cast<size_t>(point - length), '0');
  } else {
    digits = significand.substr(0, static_cast<size_t>(point));
    decimals = significand.substr(static_cast<size_t>(point));
  }
  // Pads or cuts to three places. The third alone decides the rounding, since digits after it
  // cannot change which side of the half the value is on.
  decimals.resize(3, '0');
  const bool round_up = decimals[2] >= '5';
  digits += decimals.substr(0, 2);  // the value in hundredths

  // Adds one hundredth, carrying through nines: 9.995 gives "999", which turns to "000" and then
  // gains a leading 1, ending as "10.00".
  if (round_up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }

  // Tested after rounding, so that -0.001 loses its sign but -0.005 becomes "-0.01".
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string text = negative && !zero ? "-" : "";
  // digits holds at least one integer digit plus two decimals, so the subtraction cannot wrap.
  text.append(digits, 0, digits.size() - 2);
  text += '.';
  text.append(digits, digits.size() - 2, 2);
  return text;
}

std::string FormatInteger(int value) {
  char buffer[16];
  const std::to_chars_result printed =
      std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating NUL, so the end pointer sets the length.
  return std::string(buffer, printed.ptr);
}

std::string SanitizeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const platform::Utf8Step step =
        platform::DecodeUtf8(text.data() + i, text.size() - i);
    if (!step.well_formed) {
      out += kReplacementCharacter;  // one for each maximal ill-formed part
    } else if (IsXmlChar(step.code_point)) {
      out.append(text, i, step.size);
    }
    // Advances past dropped and replaced input too; the loop relies on the decoder reporting a
    // nonzero size.
    i += step.size;
  }
  return out;
}

void SetAmountCell(tinyxml2::XMLElement* row, const Json::Value& data,
                   const char* key, const char* name) {
  std::string text = "0.00";
  // Lookup on a const Json::Value adds no member; a missing key yields a shared null value.
  const Json::Value& member = data[key];
  if (!member.isNull()) text = FormatAmount(member.asDouble());
  SetCellText(row, name, text);
}

void SetIntegerCell(tinyxml2::XMLElement* row, const Json::Value& data,
                    const char* key, const char* name) {
  // asInt drops the fraction and throws for a number outside the range of int.
  SetCellText(row, name, FormatInteger(data[key].asInt()));
}

void SetTextCell(tinyxml2::XMLElement* row, const char* name,
                 const std::string& text) {
  SetCellText(row, name, SanitizeXmlText(text));
}

void AppendAmountCell(tinyxml2::XMLDocument* document,
                      tinyxml2::XMLElement* row, const char* name,
                      double value) {
  AppendCell(document, row, name, FormatAmount(value));
}

void AppendIntegerCell(tinyxml2::XMLDocument* document,
                       tinyxml2::XMLElement* row, const char* name, int value) {
  AppendCell(document, row, name, FormatInteger(value));
}

void AppendTextCell(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* row,
                    const char* name, const std::string& text) {
  AppendCell(document, row, name, SanitizeXmlText(text));
}

void SetCells(tinyxml2::XMLElement* row, const Json::Value& data,
              const CellField* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const CellField& field = fields[i];
    // Any form other than kInteger is written as an amount, so a new CellForm needs its own branch
    // here and in AppendCells.
    if (field.form == CellForm::kInteger) {
      SetIntegerCell(row, data, field.member, field.cell);
    } else {
      SetAmountCell(row, data, field.member, field.cell);
    }
  }
}

void AppendCells(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* row,
                 const Json::Value& data, const CellField* fields,
                 size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const CellField& field = fields[i];
    // No null test is needed: a missing or null member reads as 0 and gives "0.00" or "0".
    const Json::Value& member = data[field.member];
    if (field.form == CellForm::kInteger) {
      AppendIntegerCell(document, row, field.cell, member.asInt());
    } else {
      AppendAmountCell(document, row, field.cell, member.asDouble());
    }
  }
}

tinyxml2::XMLElement* FindTableGrid(tinyxml2::XMLElement* declaration,
                                    const char* table, const char* grid) {
  if (declaration == nullptr) return nullptr;
  tinyxml2::XMLElement* table_element = declaration->FirstChildElement(table);
  if (table_element == nullptr) return nullptr;
  return table_element->FirstChildElement(grid);
}

bool FirstRows(tinyxml2::XMLElement* grid, const char* row_name, size_t count,
               tinyxml2::XMLElement** rows) {
  tinyxml2::XMLElement* row = grid->FirstChildElement(row_name);
  for (size_t r = 0; r < count; ++r) {
    // Entries stored before the shortfall stay in rows, and the rest are not touched.
    if (row == nullptr) return false;
    rows[r] = row;
    row = row->NextSiblingElement(row_name);
  }
  return true;
}

void FillRowsByPosition(tinyxml2::XMLElement* grid, const char* row_name,
                        const Json::Value& data, const CellField* fields,
                        size_t count) {
  tinyxml2::XMLElement* row = grid->FirstChildElement(row_name);
  // Null has size 0, so the loop does not run.
  const Json::ArrayIndex records = data.size();
  for (Json::ArrayIndex i = 0; i < records && row != nullptr; ++i) {
    SetCells(row, data[i], fields, count);
    // Moves by name, so siblings with other names are skipped and do not count as positions.
    row = row->NextSiblingElement(row_name);
  }
}

void SplitReliefCode(const Json::Value& member, std::string* nature,
                     std::string* matter) {
  std::vector<std::string> pieces;
  SplitString(member.asString(), "-", pieces);
  *nature = pieces[0];
  *matter = pieces.size() > 1 ? pieces[1] : std::string();
}
