/*
 * Checks how JSON numbers and text become the text of XML cells, from the plain formatting
 * functions up to field tables applied to a row. The cell tests parse a small template and JSON
 * with the fixture, call a writer, and read the row back. Template cells start as "tpl", which
 * tells an untouched cell from one written with zero or nothing. The set functions change the
 * first cell of a name and skip an absent one, while the append functions add a new last cell. The
 * global locale is the one process-wide setting changed here, and its test puts it back.
 */
#include "declaration/cells.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <climits>
#include <cstdio>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>

#include "declaration/declaration_fixture.h"
#include "platform/unicode.h"

namespace {

using declaration_test::CellList;
using declaration_test::CellText;
using declaration_test::ChildElements;
using declaration_test::kNoCell;
using declaration_test::ParseJson;
using declaration_test::TestTemplate;

// Rounding must follow the shortest decimal digits that identify the double, not its exact binary
// value. For example, 1.005 is stored slightly below 1.005, so rounding the binary value would
// give "1.00", while the expected text is "1.01".
TEST(FormatAmountTest, RoundsTheWrittenDecimalsHalfAwayFromZero) {
  struct Row {
    double value;
    const char* text;
  };
  // As a float, 999999.99 would become 1000000 and 1234567.89 would become 1234567.875, so these
  // rows catch a narrowing anywhere on the way. The sign is decided after rounding: -0.005 keeps
  // its minus as "-0.01", but -0.001 becomes plain "0.00".
  const Row rows[] = {
      {0, "0.00"},
      {-0.0, "0.00"},
      {1234.5, "1234.50"},
      {100, "100.00"},
      {0.07, "0.07"},
      // Values single precision would change.
      {999999.99, "999999.99"},
      {1234567.89, "1234567.89"},
      {99999999.99, "99999999.99"},
      // Halfway in decimal, whatever the binary value is.
      {12.345, "12.35"},
      {0.005, "0.01"},
      {0.125, "0.13"},
      {1.005, "1.01"},
      {2.675, "2.68"},
      {-0.005, "-0.01"},
      {-1234.567, "-1234.57"},
      {0.0049999, "0.00"},
      {0.994, "0.99"},
      // Carries through every digit.
      {0.995, "1.00"},
      {999.995, "1000.00"},
      {-999.995, "-1000.00"},
      // Rounds to zero: no minus sign.
      {-0.001, "0.00"},
      {-0.004999, "0.00"},
      // Extremes of the fixed form.
      {1e15, "1000000000000000.00"},
      {1e23, "100000000000000000000000.00"},  // shortest digits, not
                                              // 99999999999999991611392
      {0.001, "0.00"},
      {0.00999, "0.01"},
      {1e-300, "0.00"},
      {5e-324, "0.00"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FormatAmount(r.value), r.text) << "value " << r.value;
  }
}

TEST(FormatAmountTest, WritesTheLargestDoubleInFull) {
  const std::string text = FormatAmount(std::numeric_limits<double>::max());
  // The largest double is about 1.7976931348623157e308, which has 309 digits before the point;
  // ".00" adds 3. The 17 significant digits are followed by 309 - 17 = 292 zeros, so a fixed
  // buffer sized for everyday amounts would not do.
  EXPECT_EQ(text.size(), 309u + 3u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.substr(17), std::string(292, '0') + ".00");
  EXPECT_EQ(FormatAmount(-std::numeric_limits<double>::max())[0], '-');
}

TEST(FormatAmountTest, RefusesNonFiniteNumbers) {
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double value : values) {
    // Catching the base class shows that a handler for std::runtime_error also receives an
    // AmountError; the cast then checks the exact kind. EXPECT_THROW alone would not give access
    // to the message.
    try {
      FormatAmount(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(dynamic_cast<const AmountError*>(&error), nullptr);
      EXPECT_NE(std::string(error.what()).find("not a finite number"),
                std::string::npos)
          << error.what();
    }
  }
}

// A C++ global locale with a decimal comma must not reach the amounts.
class CommaDecimals : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits. Under this facet a stream would write 1234567.89 in fixed form as
  // "1.234.567,89".
  std::string do_grouping() const override { return "\3"; }
};

TEST(FormatAmountTest, IgnoresTheGlobalLocale) {
  // The new locale owns the facet and deletes it with its last copy, so there is no delete here.
  const std::locale previous = std::locale::global(
      std::locale(std::locale::classic(), new CommaDecimals));
  const std::string amount = FormatAmount(1234567.891);
  const std::string integer = FormatInteger(-1234567);
  // Restored before the checks, so that neither their output nor later tests run under the comma
  // locale.
  std::locale::global(previous);
  EXPECT_EQ(amount, "1234567.89");
  EXPECT_EQ(integer, "-1234567");
}

TEST(FormatIntegerTest, Rows) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(12), "12");
  EXPECT_EQ(FormatInteger(-3), "-3");
  EXPECT_EQ(FormatInteger(INT_MAX), "2147483647");
  // The magnitude of INT_MIN does not fit in an int, so negating it first and then writing the
  // digits would overflow.
  EXPECT_EQ(FormatInteger(INT_MIN), "-2147483648");
}

// A row with cells "a" and "b" that start as "tpl".
const char kRowXml[] = "<row><a>tpl</a><b>tpl</b></row>";

TEST(SetAmountCellTest, MemberToText) {
  struct Row {
    const char* data;  // JSON object with the member "a", or without it
    const char* text;
  };
  // A missing member, a null member and null in place of the object all write zero over the
  // template text. 18446744073709551615 is rounded to the double 2^64, whose shortest digits are
  // 18446744073709552; zeros fill the rest.
  const Row rows[] = {
      {"{}", "0.00"},
      {"null", "0.00"},
      {"{\"a\": null}", "0.00"},
      {"{\"a\": 0}", "0.00"},
      {"{\"a\": true}", "1.00"},
      {"{\"a\": false}", "0.00"},
      {"{\"a\": 12}", "12.00"},
      {"{\"a\": -7.5}", "-7.50"},
      {"{\"a\": 0.005}", "0.01"},
      {"{\"a\": 999999.99}", "999999.99"},
      {"{\"a\": 1234567.89}", "1234567.89"},
      {"{\"a\": 4294967296}", "4294967296.00"},
      {"{\"a\": 18446744073709551615}", "18446744073709552000.00"},
      {"{\"b\": 5}", "0.00"},
  };
  for (const Row& r : rows) {
    TestTemplate doc(kRowXml);
    tinyxml2::XMLElement* row = doc.Find({"row"});
    SetAmountCell(row, ParseJson(r.data), "a", "a");
    EXPECT_EQ(CellText(row, "a"), r.text) << r.data;
    // The other cell stays as it was, even in the row whose data has only a member "b".
    EXPECT_EQ(CellText(row, "b"), "tpl") << r.data;
  }
}

TEST(SetIntegerCellTest, MemberToText) {
  struct Row {
    const char* data;
    const char* text;
  };
  // Fractions are cut toward zero, not rounded: 7.9 gives 7 and -7.9 gives -7. The last row is the
  // lowest int and is still accepted.
  const Row rows[] = {
      {"{}", "0"},
      {"null", "0"},
      {"{\"a\": null}", "0"},
      {"{\"a\": 12}", "12"},
      {"{\"a\": 7.9}", "7"},
      {"{\"a\": -7.9}", "-7"},
      {"{\"a\": true}", "1"},
      {"{\"a\": -2147483648}", "-2147483648"},
  };
  for (const Row& r : rows) {
    TestTemplate doc(kRowXml);
    tinyxml2::XMLElement* row = doc.Find({"row"});
    SetIntegerCell(row, ParseJson(r.data), "a", "a");
    EXPECT_EQ(CellText(row, "a"), r.text) << r.data;
  }
}

TEST(CellWritersTest, WriteOnlyTheFirstCellOfTheName) {
  TestTemplate doc("<row><a>tpl</a><a>tpl</a></row>");
  tinyxml2::XMLElement* row = doc.Find({"row"});
  SetAmountCell(row, ParseJson("{\"a\": 1}"), "a", "a");
  const auto cells = CellList(row);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].second, "1.00");
  EXPECT_EQ(cells[1].second, "tpl");
}

TEST(CellWritersTest, MissingCellIsSkippedAndTheNextStillWritten) {
  TestTemplate doc(kRowXml);
  tinyxml2::XMLElement* row = doc.Find({"row"});
  // The member "x" feeds two fields. The first names a cell the row lacks, and that must neither
  // stop the later fields nor create the cell. The table also names "b" before "a", so its order
  // need not be that of the row.
  const CellField fields[] = {{"x", "absent", CellForm::kAmount},
                              {"y", "b", CellForm::kInteger},
                              {"x", "a", CellForm::kAmount}};
  SetCells(row, ParseJson("{\"x\": 2.5, \"y\": 3}"), fields);
  EXPECT_EQ(CellText(row, "absent"), kNoCell);
  EXPECT_EQ(CellText(row, "a"), "2.50");
  EXPECT_EQ(CellText(row, "b"), "3");
  EXPECT_EQ(ChildElements(row).size(), 2u);
}

TEST(CellWritersTest, WrongTypesRaiseEvenWithoutTheCell) {
  struct Row {
    const char* data;
    bool integer;
  };
  // A string is refused even when it spells a number, and so is data that is neither an object nor
  // null. The values 1e10 and -3e9 are numbers, but they lie outside the range of int, so only the
  // integer writer is tried with them.
  const Row rows[] = {
      {"{\"a\": \"12\"}", false},
      {"{\"a\": [1]}", false},
      {"{\"a\": {}}", false},
      {"[1]", false},
      {"5", false},
      {"\"text\"", false},
      {"{\"a\": \"12\"}", true},
      {"{\"a\": 1e10}", true},
      {"{\"a\": -3e9}", true},
      {"[1]", true},
  };
  for (const Row& r : rows) {
    // The row has no cell "a", so the error must come from reading the member, whether or not
    // there is a cell to write. Bad data is therefore not hidden by a template that lacks the
    // cell.
    TestTemplate doc("<row><b>tpl</b></row>");
    tinyxml2::XMLElement* row = doc.Find({"row"});
    const std::string before = doc.Print();
    const Json::Value data = ParseJson(r.data);
    if (r.integer) {
      EXPECT_THROW(SetIntegerCell(row, data, "a", "a"), Json::LogicError)
          << r.data;
    } else {
      EXPECT_THROW(SetAmountCell(row, data, "a", "a"), Json::LogicError)
          << r.data;
    }
    // A failed write leaves the whole document as it was.
    EXPECT_EQ(doc.Print(), before) << r.data;
  }
}

TEST(CellWritersTest, InfiniteAmountRaisesAmountError) {
  TestTemplate doc(kRowXml);
  tinyxml2::XMLElement* row = doc.Find({"row"});
  // The second argument lets the parser accept Infinity and NaN. These are numbers to the JSON
  // library, so the refusal comes from formatting and is an AmountError, not a Json::LogicError.
  const Json::Value data =
      ParseJson("{\"a\": Infinity, \"b\": -Infinity, \"c\": NaN}", true);
  EXPECT_THROW(SetAmountCell(row, data, "a", "a"), AmountError);
  EXPECT_THROW(SetAmountCell(row, data, "b", "b"), AmountError);
  EXPECT_THROW(SetAmountCell(row, data, "c", "a"), AmountError);
  EXPECT_THROW(AppendAmountCell(doc.document(), row, "n", data["a"].asDouble()),
               AmountError);
  // The errors came before any change: the cell keeps its template text, and the failed append
  // left no empty "n" behind.
  EXPECT_EQ(CellText(row, "a"), "tpl");
  EXPECT_EQ(CellText(row, "n"), kNoCell);
}

TEST(SetTextCellTest, ReplacesTheTextOfTheFirstCell) {
  TestTemplate doc("<row><a>tpl</a><b/><a>tpl</a></row>");
  tinyxml2::XMLElement* row = doc.Find({"row"});
  SetTextCell(row, "a", "0001");
  // This cell starts with no text node, so the writer has to add one. The text is given unescaped,
  // because tinyxml2 escapes markup when it prints.
  SetTextCell(row, "b", "x < y & z");
  SetTextCell(row, "absent", "lost");
  const auto cells = CellList(row);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0], std::make_pair(std::string("a"), std::string("0001")));
  EXPECT_EQ(cells[1],
            std::make_pair(std::string("b"), std::string("x < y & z")));
  EXPECT_EQ(cells[2], std::make_pair(std::string("a"), std::string("tpl")));
}

TEST(AppendCellsTest, EachCallAddsOneLastCellWithOneTextNode) {
  TestTemplate doc("<row><a>tpl</a></row>");
  tinyxml2::XMLElement* row = doc.Find({"row"});
  // Appending does not look for an existing cell: the row already has an "a", which stays, and a
  // second one follows it.
  AppendAmountCell(doc.document(), row, "a", 12.345);
  AppendIntegerCell(doc.document(), row, "n", -4);
  AppendTextCell(doc.document(), row, "t", "0001");
  AppendTextCell(doc.document(), row, "t", "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "tpl"}, {"a", "12.35"}, {"n", "-4"}, {"t", "0001"}, {"t", ""}};
  EXPECT_EQ(CellList(row), expected);
  for (tinyxml2::XMLElement* cell : ChildElements(row)) {
    // Even the cell appended with "" must have a text node, not just an empty element. Comparing
    // the first and last child then shows that it is the only node.
    ASSERT_NE(cell->FirstChild(), nullptr);
    EXPECT_NE(cell->FirstChild()->ToText(), nullptr);
    EXPECT_EQ(cell->FirstChild(), cell->LastChild());
  }
}

TEST(AppendCellsTest, AppliesAFieldTableInOrder) {
  TestTemplate doc("<row/>");
  tinyxml2::XMLElement* row = doc.Find({"row"});
  const CellField fields[] = {{"y", "second", CellForm::kAmount},
                              {"x", "first", CellForm::kInteger},
                              {"missing", "third", CellForm::kAmount}};
  // The new cells follow the table, not the members of the JSON object. The absent member
  // "missing" still produces a cell, with "0.00", so a row always gets one cell per field.
  AppendCells(doc.document(), row, ParseJson("{\"x\": 7.9, \"y\": 1}"), fields);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"second", "1.00"}, {"first", "7"}, {"third", "0.00"}};
  EXPECT_EQ(CellList(row), expected);
  EXPECT_THROW(
      AppendCells(doc.document(), row, ParseJson("{\"y\": \"1\"}"), fields),
      Json::LogicError);
}

TEST(FindTableGridTest, FirstChildOfEachName) {
  TestTemplate doc("<t><g id='1'/><g id='2'/></t><t><h/></t>");
  EXPECT_EQ(FindTableGrid(doc.declaration(), "t", "g"), doc.Find({"t", "g"}));
  // Only the first "t" is searched. The "h" sits in the second one, so the result is null rather
  // than a match found further on.
  EXPECT_EQ(FindTableGrid(doc.declaration(), "t", "h"), nullptr);
  EXPECT_EQ(FindTableGrid(doc.declaration(), "u", "g"), nullptr);
  EXPECT_EQ(FindTableGrid(nullptr, "t", "g"), nullptr);
}

// The UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFffd = "\xEF\xBF\xBD";

// Two kinds of bad input are treated differently. Characters that are well encoded but not allowed
// in XML 1.0 are dropped, while ill-formed bytes are replaced by U+FFFD, so damage stays visible.
TEST(SanitizeXmlTextTest, Rows) {
  struct Row {
    std::string text;
    std::string clean;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x0101" would
  // be a single escape. To count replacements, take E0 80 AF: 80 cannot follow E0, so each byte
  // stands alone and gives one U+FFFD, three in all. F0 9F 98 is a valid beginning that was cut
  // short, so it gives one.
  const Row rows[] = {
      {"", ""},
      {"0001-0002", "0001-0002"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {std::string("a\0b", 3), "ab"},
      {"00\x01"
       "01\x1F",
       "0001"},
      {"\x0B\x0C\x1B", ""},
      {"\x7F", "\x7F"},          // DEL is allowed in XML 1.0
      {"\xC2\x85", "\xC2\x85"},  // so is U+0085
      {"\xE5\x85\x8D\xE7\xA8\x8E", "\xE5\x85\x8D\xE7\xA8\x8E"},  // 免税
      {"a\xEF\xBF\xBE"
       "b\xEF\xBF\xBF",
       "ab"},                                    // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // U+FFFD itself
      {"\xEF\xBF\xBC", "\xEF\xBF\xBC"},          // U+FFFC
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF
      {"\xEE\x80\x80", "\xEE\x80\x80"},          // U+E000
      // Ill-formed: one U+FFFD per maximal ill-formed subsequence.
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"\x80", kFffd},
      {"\xC0\xAF", kFffd + kFffd},                          // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},              // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate D800
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF5\x80", kFffd + kFffd},
      {"\xE5\x85", kFffd},  // cut short at the end
      {"\xE5\x85"
       "A",
       kFffd + "A"},  // cut short before ASCII
      {"\xF0\x9F\x98"
       "\xE5\x85\x8D",
       kFffd + "\xE5\x85\x8D"},
      {"\xC2", kFffd},
  };
  for (const Row& r : rows) {
    std::string shown;
    // The unsigned type keeps a byte such as FF from becoming a negative int, which "%02X" would
    // print with eight digits. The buffer then holds exactly two digits, a space and the
    // terminator.
    for (unsigned char c : r.text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", c);
      shown += hex;
    }
    EXPECT_EQ(SanitizeXmlText(r.text), r.clean) << "bytes " << shown;
  }
}

// True when `text` is well-formed UTF-8 made only of XML 1.0 characters,
// judged with the library's own UTF-8 decoder.
bool IsXmlCharacterData(const std::string& text) {
  const std::wstring wide = platform::Utf8ToWideText(text);
  // Relies on ill-formed input not surviving the way to wide text and back as the same bytes.
  if (platform::WideToUtf8Text(wide) != text) return false;
  for (wchar_t c : wide) {
    const unsigned long code = static_cast<unsigned long>(c);
    // What falls outside these ranges is the control characters except tab, line feed and carriage
    // return, the surrogates D800 to DFFF, and FFFE and FFFF.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed) return false;
  }
  return true;
}

TEST(SanitizeXmlTextTest, TextCellsKeepThePrintedDocumentWellFormed) {
  // The explicit lengths matter: 8 counts the four digits, three control characters and the
  // hyphen, and the 1 keeps a NUL that a plain literal would lose.
  const std::string hostile = std::string("0001\x01\x02-\x1F", 8) +
                              "\xFF\xFE"
                              "\xEF\xBF\xBF"
                              "\xC0\xAF" +
                              std::string("\0", 1) +
                              "\xE5\x85\x8D"
                              "<&>\x0B"
                              "\xED\xA0\x80"
                              "\xE5";
  // Shows that the checker rejects the raw input, so its approval of the printed document below
  // means something.
  ASSERT_FALSE(IsXmlCharacterData(hostile));
  TestTemplate doc("<row><a>tpl</a></row>");
  tinyxml2::XMLElement* row = doc.Find({"row"});
  SetTextCell(row, "a", hostile);
  AppendTextCell(doc.document(), row, "b", hostile);

  tinyxml2::XMLPrinter printer;
  doc.document()->Print(&printer);
  const std::string printed = printer.CStr();
  EXPECT_TRUE(IsXmlCharacterData(printed)) << printed;

  tinyxml2::XMLDocument reread;
  // Parsing the output again shows that the markup characters were escaped and come back
  // unchanged.
  ASSERT_EQ(reread.Parse(printed.c_str()), tinyxml2::XML_SUCCESS);
  tinyxml2::XMLElement* reread_row = reread.RootElement()
                                         ->FirstChildElement("zzsybsbSbbdxxVO")
                                         ->FirstChildElement("row");
  // The controls, U+FFFF and the NUL are gone. The first four replacements stand for FF, FE, C0
  // and AF; the last four for the three bytes of the surrogate and the lone E5 at the end.
  const std::string expected = "0001-" + kFffd + kFffd + kFffd + kFffd +
                               "\xE5\x85\x8D"
                               "<&>" +
                               kFffd + kFffd + kFffd + kFffd;
  EXPECT_EQ(CellText(reread_row, "a"), expected);
  EXPECT_EQ(CellText(reread_row, "b"), expected);
}

}  // namespace
