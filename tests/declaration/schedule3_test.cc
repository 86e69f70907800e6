/*
 * Checks that ZZS_FillSchedule3 fills its grid's existing rows from report rows at the same
 * position. Several JSON members are named differently from the cells they feed, and that mapping
 * is what the tests pin down besides row matching. Null rows and absent members give zeros, a
 * missing grid gives false, and values of the wrong type raise Json::LogicError.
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

std::string Schedule3(int rows) {
  return Wrap(
      "zzssyyybnsr03_ysfwkcxmmx",
      Wrap("ysfwkcxmmxGrid", RowsXml("ysfwkcxmmxGridlbVO", rows,
                                     CellsXml(CellNames(kSchedule3Cells)))));
}

std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc) {
  return ChildElements(doc.Find({"zzssyyybnsr03_ysfwkcxmmx", "ysfwkcxmmxGrid"}),
                       "ysfwkcxmmxGridlbVO");
}

TEST(Schedule3Test, EightReportRowsFillTheEightGridRows) {
  TestTemplate doc(Schedule3(8));
  Json::Value data(Json::arrayValue);
  // Each record gets values of its own, so two rows exchanged by mistake would not pass.
  for (int i = 0; i < 8; ++i) data.append(DistinctRecord(i, kSchedule3Cells));
  ASSERT_TRUE(ZZS_FillSchedule3(doc.declaration(), data));
  const auto rows = Rows(doc);
  ASSERT_EQ(rows.size(), 8u);
  for (int r = 0; r < 8; ++r) ExpectDistinctRow(rows[r], r, kSchedule3Cells);
}

TEST(Schedule3Test, RenamedMembersAndMissingOnes) {
  TestTemplate doc(Schedule3(4));
  // Three report rows meet four grid rows: renamed members first, then the cell names used as
  // members, then null.
  ASSERT_TRUE(ZZS_FillSchedule3(
      doc.declaration(),
      ParseJson("[{\"hj\": 5000, \"bqykje\": 300, \"bqsjje\": 200},"
                " {\"msxse\": 9, \"bqykcje\": 9, \"bqsjkcje\": 9}, null]")));
  const auto rows = Rows(doc);
  // "hj" feeds "msxse", "bqykje" feeds "bqykcje" and "bqsjje" feeds "bqsjkcje". The other three
  // have no member in the record and read "0.00".
  const std::vector<std::pair<const char*, const char*>> first = {
      {"qcye", "0.00"},      {"qmye", "0.00"},       {"msxse", "5000.00"},
      {"bqykcje", "300.00"}, {"bqsjkcje", "200.00"}, {"bqfse", "0.00"}};
  for (const auto& cell : first) {
    EXPECT_EQ(CellText(rows[0], cell.first), cell.second) << cell.first;
  }
  ExpectRowZero(rows[1], kSchedule3Cells);  // cell names as members are ignored
  ExpectRowZero(rows[2], kSchedule3Cells);
  // The fourth row has no report row at all, unlike the null one before it, so it is left alone
  // instead of zeroed.
  ExpectRowReads(rows[3], kSchedule3Cells, kTemplateText);
}

TEST(Schedule3Test, NothingToWriteIsTrueAndMissingGridFalse) {
  for (const char* text : {"null", "[]", "1.5", "{}"}) {
    TestTemplate doc(Schedule3(2));
    const std::string before = doc.Print();
    EXPECT_TRUE(ZZS_FillSchedule3(doc.declaration(), ParseJson(text))) << text;
    EXPECT_EQ(doc.Print(), before) << text;
  }
  const std::string rows = RowsXml("ysfwkcxmmxGridlbVO", 2, CellsXml({"qcye"}));
  // The first element is written as std::string() and not "" because the list's type is deduced
  // and its elements must all be of one type. The cases are no table, a table without the grid,
  // and a grid without the table.
  for (const std::string& content :
       {std::string(), Wrap("zzssyyybnsr03_ysfwkcxmmx", rows),
        Wrap("ysfwkcxmmxGrid", rows)}) {
    TestTemplate doc(content);
    const std::string before = doc.Print();
    EXPECT_FALSE(
        ZZS_FillSchedule3(doc.declaration(), ParseJson("[{\"qcye\": 1}]")))
        << content;
    EXPECT_EQ(doc.Print(), before);
  }
  EXPECT_FALSE(ZZS_FillSchedule3(nullptr, ParseJson("[{\"qcye\": 1}]")));
}

TEST(Schedule3Test, WrongTypesRaiseLogicError) {
  // The object has one member, so it is read as if it held a row and fails, whatever that member
  // contains.
  for (const char* text : {"{\"x\": []}", "[true]", "[{\"hj\": \"5000\"}]"}) {
    TestTemplate doc(Schedule3(2));
    EXPECT_THROW(ZZS_FillSchedule3(doc.declaration(), ParseJson(text)),
                 Json::LogicError)
        << text;
  }
}

}  // namespace
