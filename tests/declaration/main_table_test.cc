/*
 * Checks how line records become cells of the main table, using templates and JSON built in
 * memory. A record's hc picks the cell, and its four amounts go to the first four grid rows, one
 * member per row. Each test builds a TestTemplate, runs ZZS_FillMainTable on its declaration
 * element and reads the rows back or compares the printed document. Three outcomes are kept apart:
 * true, even when there was nothing to write; false with the document unchanged when the grid is
 * incomplete; and Json::LogicError for JSON of the wrong type.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "declaration/converters.h"
#include "declaration/declaration_fixture.h"

namespace {

using namespace declaration_test;

// The main table with `rows` rows of the shipped template's 41 cells.
std::string MainTable(int rows) {
  // The cell names are taken from the shipped template, so a cell the converter misspells would
  // keep its template text and show up in the tests.
  return Wrap(
      "zzssyyybnsr_zb",
      Wrap("zbGrid", RowsXml("zbGridlbVO", rows,
                             CellsXml(ShippedCells({"zzssyyybnsr_zb", "zbGrid",
                                                    "zbGridlbVO"})))));
}

// A line record with the four amounts a, b, c, d.
Json::Value Line(int hc, double a, double b, double c, double d) {
  Json::Value line;
  line["hc"] = hc;
  line["byLbxm"] = a;
  line["bnLbxm"] = b;
  line["byJzjtxm"] = c;
  line["bnJzjtxm"] = d;
  return line;
}

// Keeps the records in the order given, which matters when two of them carry the same line number.
Json::Value Table(const std::vector<Json::Value>& lines) {
  Json::Value data;
  data["zzs102000s"] = Json::Value(Json::arrayValue);
  for (const Json::Value& line : lines) data["zzs102000s"].append(line);
  return data;
}

// The pointers belong to `doc` and are valid only as long as it lives.
std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc) {
  return ChildElements(doc.Find({"zzssyyybnsr_zb", "zbGrid"}), "zbGridlbVO");
}

// Amounts that tell their line and row apart: line 7, row 2 gives 72.25.
Json::Value NumberedLines(bool reversed) {
  std::vector<Json::Value> lines;
  for (int hc = 1; hc <= kZbLineCount; ++hc) {
    // Ten per line leaves the last whole digit free for the row index 0 to 3, and a fraction of
    // .25 is exact in binary, so two decimals reproduce it without rounding.
    lines.push_back(Line(hc, hc * 10 + 0.25, hc * 10 + 1.25, hc * 10 + 2.25,
                         hc * 10 + 3.25));
  }
  if (reversed) std::reverse(lines.begin(), lines.end());
  return Table(lines);
}

TEST(MainTableTest, EveryLineMatchedByItsNumberIntoAllFourRows) {
  TestTemplate in_order(MainTable(4));
  ASSERT_TRUE(ZZS_FillMainTable(in_order.declaration(), NumberedLines(false)));
  // Records in reverse order: the line number, not the position, decides.
  TestTemplate reversed(MainTable(4));
  ASSERT_TRUE(ZZS_FillMainTable(reversed.declaration(), NumberedLines(true)));
  EXPECT_EQ(in_order.Print(), reversed.Print());

  // Each row takes its own member, and each line one cell of every row.
  const auto rows = Rows(in_order);
  ASSERT_EQ(rows.size(), 4u);
  for (int r = 0; r < 4; ++r) {
    std::set<int> lines;
    for (const auto& [cell, text] : CellList(rows[r])) {
      const int whole = static_cast<int>(std::stod(text));  // 72.25 -> 72
      EXPECT_EQ(whole % 10, r) << "row " << r + 1 << " cell " << cell;
      lines.insert(whole / 10);
    }
    // As many distinct numbers as there are lines, with 1 the smallest and kZbLineCount the
    // largest, leave no room for a gap: each line was written once in this row.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kZbLineCount));
    EXPECT_EQ(*lines.begin(), 1);
    EXPECT_EQ(*lines.rbegin(), kZbLineCount);
  }
}

TEST(MainTableTest, LinesTheReplyLacksKeepTheTemplateText) {
  TestTemplate doc(MainTable(4));
  ASSERT_TRUE(ZZS_FillMainTable(
      doc.declaration(), Table({Line(1, 1, 2, 3, 4), Line(41, 5, 6, 7, 8)})));
  const auto rows = Rows(doc);
  for (int r = 0; r < 4; ++r) {
    ExpectRowReads(rows[r], kTemplateText,
                   {{"asysljsxse", std::to_string(r + 1) + ".00"},
                    {"bqybtsedfjyfj", std::to_string(r + 5) + ".00"}});
  }
}

TEST(MainTableTest, MissingAmountWritesZeroAndALaterDuplicateWins) {
  TestTemplate doc(MainTable(4));
  // Covers both ways an amount can be lacking: bnLbxm is present but null, while byJzjtxm and
  // bnJzjtxm are absent. All three write "0.00" over the template text, unlike a line that has no
  // record.
  Json::Value partial;
  partial["hc"] = 19;
  partial["byLbxm"] = 999999.99;
  partial["bnLbxm"] = Json::Value();
  ASSERT_TRUE(ZZS_FillMainTable(
      doc.declaration(),
      Table({partial, Line(1, 5, 5, 5, 5), Line(1, 6, 7, 8, 1234567.89)})));
  const auto rows = Rows(doc);
  const char* const line19[] = {"999999.99", "0.00", "0.00", "0.00"};
  const char* const line1[] = {"6.00", "7.00", "8.00", "1234567.89"};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(CellText(rows[r], "ynse"), line19[r]);
    EXPECT_EQ(CellText(rows[r], "asysljsxse"), line1[r]);
  }
}

TEST(MainTableTest, LineNumbersOutsideTheFormWriteNothing) {
  TestTemplate doc(MainTable(4));
  const std::string before = doc.Print();
  Json::Value no_number;  // reads as line 0
  no_number["byLbxm"] = 9;
  // Both neighbours of the valid range 1 to 41 are tried, and the largest 32-bit int, for which
  // index arithmetic must not wrap round. Such lines are passed over and the result is still true.
  ASSERT_TRUE(ZZS_FillMainTable(
      doc.declaration(),
      Table({Line(0, 1, 1, 1, 1), Line(-1, 1, 1, 1, 1), Line(42, 1, 1, 1, 1),
             Line(2147483647, 1, 1, 1, 1), Json::Value(), no_number})));
  EXPECT_EQ(doc.Print(), before);
}

TEST(MainTableTest, DataWithoutLinesWritesNothing) {
  // Null, scalars and empty containers all count as no lines. An object with members does not: it
  // raises an error in WrongTypesRaiseLogicError.
  const char* const datas[] = {"null",
                               "{}",
                               "{\"zzs102000s\": null}",
                               "{\"zzs102000s\": []}",
                               "{\"zzs102000s\": 5}",
                               "{\"zzs102000s\": \"text\"}",
                               "{\"zzs102000s\": {}}",
                               "{\"zzs102000s\": true}"};
  for (const char* text : datas) {
    TestTemplate doc(MainTable(4));
    const std::string before = doc.Print();
    EXPECT_TRUE(ZZS_FillMainTable(doc.declaration(), ParseJson(text))) << text;
    EXPECT_EQ(doc.Print(), before) << text;
  }
}

TEST(MainTableTest, RowsAfterTheFourthAndOtherElementsAreLeftAlone) {
  const std::string cells = CellsXml({"asysljsxse", "yshwxse"});
  // Five rows of the right name with a foreign element after the first. Rows are counted by name,
  // so "other" uses up none of the four amounts and the fifth row is the one left over.
  TestTemplate doc(
      Wrap("zzssyyybnsr_zb",
           Wrap("zbGrid", Wrap("zbGridlbVO", cells) + Wrap("other", cells) +
                              RowsXml("zbGridlbVO", 4, cells))));
  ASSERT_TRUE(
      ZZS_FillMainTable(doc.declaration(), Table({Line(1, 1, 2, 3, 4)})));
  const auto rows = Rows(doc);
  ASSERT_EQ(rows.size(), 5u);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(CellText(rows[r], "asysljsxse"), std::to_string(r + 1) + ".00");
    EXPECT_EQ(CellText(rows[r], "yshwxse"), kTemplateText);
  }
  EXPECT_EQ(CellText(rows[4], "asysljsxse"), kTemplateText);
  EXPECT_EQ(
      CellText(doc.Find({"zzssyyybnsr_zb", "zbGrid", "other"}), "asysljsxse"),
      kTemplateText);
}

TEST(MainTableTest, RowThatLacksTheCellIsSkipped) {
  TestTemplate doc(
      Wrap("zzssyyybnsr_zb",
           Wrap("zbGrid", Wrap("zbGridlbVO", CellsXml({"ynse"})) +
                              Wrap("zbGridlbVO", CellsXml({"msxse"})) +
                              RowsXml("zbGridlbVO", 2, CellsXml({"ynse"})))));
  ASSERT_TRUE(
      ZZS_FillMainTable(doc.declaration(), Table({Line(19, 1, 2, 3, 4)})));
  const auto rows = Rows(doc);
  EXPECT_EQ(CellText(rows[0], "ynse"), "1.00");
  EXPECT_EQ(CellText(rows[1], "ynse"), kNoCell);
  EXPECT_EQ(CellText(rows[1], "msxse"), kTemplateText);
  EXPECT_EQ(CellText(rows[2], "ynse"), "3.00");
  EXPECT_EQ(CellText(rows[3], "ynse"), "4.00");
}

TEST(MainTableTest, MissingGridElementsGiveFalseAndWriteNothing) {
  const std::string row = Wrap("zbGridlbVO", CellsXml({"asysljsxse"}));
  // From nothing at all, through a missing table or grid element, to a grid with three rows. The
  // last one adds a fourth element whose name is one letter short, so it must not count as a row.
  const std::string templates[] = {
      "",
      Wrap("zbGrid", RowsXml("zbGridlbVO", 4, CellsXml({"asysljsxse"}))),
      Wrap("zzssyyybnsr_zb",
           RowsXml("zbGridlbVO", 4, CellsXml({"asysljsxse"}))),
      Wrap("zzssyyybnsr_zb", Wrap("zbGrid", "")),
      Wrap("zzssyyybnsr_zb", Wrap("zbGrid", row + row + row)),
      Wrap("zzssyyybnsr_zb",
           Wrap("zbGrid", row + row + row + Wrap("zbGridlbV", ""))),
  };
  for (const std::string& content : templates) {
    TestTemplate doc(content);
    const std::string before = doc.Print();
    EXPECT_FALSE(
        ZZS_FillMainTable(doc.declaration(), Table({Line(1, 1, 2, 3, 4)})))
        << content;
    // The grid has to be checked before the first write; three rows filled before the fourth is
    // missed would show here.
    EXPECT_EQ(doc.Print(), before) << content;
  }
  EXPECT_FALSE(ZZS_FillMainTable(nullptr, Table({Line(1, 1, 2, 3, 4)})));
}

TEST(MainTableTest, WrongTypesRaiseLogicError) {
  // Strings are not converted to numbers, even if they look like one, and 5000000000 does not fit
  // a 32-bit int. Each case must raise the error and not be skipped like an empty reply.
  const char* const datas[] = {
      "[]",
      "5",
      "{\"zzs102000s\": {\"a\": 1}}",
      "{\"zzs102000s\": [3]}",
      "{\"zzs102000s\": [[1]]}",
      "{\"zzs102000s\": [{\"hc\": \"1\"}]}",
      "{\"zzs102000s\": [{\"hc\": 1, \"bnLbxm\": \"5\"}]}",
      "{\"zzs102000s\": [{\"hc\": 5000000000}]}",
      // A line outside the form still has its members read.
      "{\"zzs102000s\": [{\"hc\": 99, \"byLbxm\": \"5\"}]}",
  };
  for (const char* text : datas) {
    TestTemplate doc(MainTable(4));
    EXPECT_THROW(ZZS_FillMainTable(doc.declaration(), ParseJson(text)),
                 Json::LogicError)
        << text;
  }
}

}  // namespace
