/*
 * Checks that ZZS_FillSchedule2 writes report rows into the existing rows of its grid, first to
 * first and so on. "fs" is written as an integer and the amounts with two decimals, so the two
 * kinds of cell are tested side by side. Missing values become zero in the format of their cell.
 * As the templates are prefilled with kTemplateText, rows without a report row can be seen to stay
 * untouched.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "declaration/converters.h"
#include "declaration/declaration_fixture.h"

namespace {

using namespace declaration_test;

std::string Schedule2(int rows) {
  return Wrap(
      "zzssyyybnsr02_bqjxsemxb",
      Wrap("bqjxsemxbGrid", RowsXml("bqjxsemxbGridlbVO", rows,
                                    CellsXml(CellNames(kSchedule2Cells)))));
}

// Names the table as well as the grid, because schedule 4's table has a grid and rows with the
// same names.
std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc) {
  return ChildElements(doc.Find({"zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid"}),
                       "bqjxsemxbGridlbVO");
}

TEST(Schedule2Test, ReportRowsFillGridRowsByPosition) {
  TestTemplate doc(Schedule2(4));
  Json::Value data(Json::arrayValue);
  data.append(DistinctRecord(0, kSchedule2Cells));
  data.append(DistinctRecord(1, kSchedule2Cells));
  ASSERT_TRUE(ZZS_FillSchedule2(doc.declaration(), data));
  const auto rows = Rows(doc);
  ExpectDistinctRow(rows[0], 0, kSchedule2Cells);
  ExpectDistinctRow(rows[1], 1, kSchedule2Cells);
  // Two report rows against four grid rows: the last two are not zeroed but keep what the template
  // had.
  ExpectRowReads(rows[2], kSchedule2Cells, kTemplateText);
  ExpectRowReads(rows[3], kSchedule2Cells, kTemplateText);

  // With a single grid row the second report row has no place and is dropped, and the call still
  // succeeds.
  TestTemplate short_grid(Schedule2(1));
  ASSERT_TRUE(ZZS_FillSchedule2(short_grid.declaration(), data));
  ExpectDistinctRow(Rows(short_grid)[0], 0, kSchedule2Cells);
}

TEST(Schedule2Test, CountIsAnIntegerAndAmountsHaveTwoDecimals) {
  struct Case {
    const char* row;
    const char* fs;
    const char* je;
    const char* se;
  };
  // The count is cut, not rounded, so 2.9 gives "2", while the amount 12.345 is rounded to
  // "12.35". Absent and null members, and a null row, give "0" for the count and "0.00" for the
  // amounts.
  const Case cases[] = {
      {"{\"fs\": 3, \"je\": 1000, \"se\": 130}", "3", "1000.00", "130.00"},
      {"{\"je\": 5, \"se\": 6}", "0", "5.00", "6.00"},
      {"{\"fs\": 2.9, \"je\": 12.345, \"se\": 999999.99}", "2", "12.35",
       "999999.99"},
      {"{\"fs\": null, \"je\": null}", "0", "0.00", "0.00"},
      {"null", "0", "0.00", "0.00"},
      {"{}", "0", "0.00", "0.00"},
  };
  for (const Case& c : cases) {
    TestTemplate doc(Schedule2(1));
    ASSERT_TRUE(ZZS_FillSchedule2(doc.declaration(),
                                  ParseJson(std::string("[") + c.row + "]")));
    tinyxml2::XMLElement* row = Rows(doc)[0];
    EXPECT_EQ(CellText(row, "fs"), c.fs) << c.row;
    EXPECT_EQ(CellText(row, "je"), c.je) << c.row;
    EXPECT_EQ(CellText(row, "se"), c.se) << c.row;
  }
}

TEST(Schedule2Test, NothingToWriteIsTrue) {
  // None of these has any elements by jsoncpp's count, so no row is read and the type of the value
  // does not matter.
  const char* const datas[] = {"null", "[]", "7", "\"text\"", "{}"};
  for (const char* text : datas) {
    TestTemplate doc(Schedule2(2));
    const std::string before = doc.Print();
    EXPECT_TRUE(ZZS_FillSchedule2(doc.declaration(), ParseJson(text))) << text;
    EXPECT_EQ(doc.Print(), before) << text;
  }
  TestTemplate no_rows(
      Wrap("zzssyyybnsr02_bqjxsemxb", Wrap("bqjxsemxbGrid", "")));
  // A report row with no grid row to take it is not a failure as long as the grid exists.
  EXPECT_TRUE(
      ZZS_FillSchedule2(no_rows.declaration(), ParseJson("[{\"fs\": 1}]")));
}

TEST(Schedule2Test, MissingGridGivesFalse) {
  const std::string rows = RowsXml("bqjxsemxbGridlbVO", 2, CellsXml({"fs"}));
  // Schedule 4's table holds a grid of the same name; it is not schedule 2's.
  const std::string templates[] = {
      "",
      Wrap("zzssyyybnsr02_bqjxsemxb", rows),
      Wrap("zzssyyybnsr04_bqjxsemxb", Wrap("bqjxsemxbGrid", rows)),
  };
  for (const std::string& content : templates) {
    TestTemplate doc(content);
    const std::string before = doc.Print();
    EXPECT_FALSE(
        ZZS_FillSchedule2(doc.declaration(), ParseJson("[{\"fs\": 1}]")))
        << content;
    // The printout is compared as well, since false must come before any change, even to the other
    // schedule's grid.
    EXPECT_EQ(doc.Print(), before);
  }
  EXPECT_FALSE(ZZS_FillSchedule2(nullptr, ParseJson("[{\"fs\": 1}]")));
}

TEST(Schedule2Test, WrongTypesRaiseLogicError) {
  // 3000000000 is a valid JSON number but lies above 2147483647, the largest 32-bit signed
  // integer, so reading it as the count fails. The text "3" is refused even though it looks like a
  // number.
  const char* const datas[] = {"{\"a\": 1}",           "[1]",
                               "[{\"fs\": \"3\"}]",    "[{\"fs\": 3000000000}]",
                               "[{\"je\": \"1000\"}]", "[{\"se\": {}}]"};
  for (const char* text : datas) {
    TestTemplate doc(Schedule2(2));
    EXPECT_THROW(ZZS_FillSchedule2(doc.declaration(), ParseJson(text)),
                 Json::LogicError)
        << text;
  }
}

}  // namespace
