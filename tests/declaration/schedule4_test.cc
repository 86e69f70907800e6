/*
 * Checks that ZZS_FillSchedule4 fills its grid by position while choosing the cells by row index.
 * Rows 0 to 4 write the offset cells and rows from 5 on the deduction cells, next to three cells
 * common to both. Every template row here starts with the cells of both sections unless a test
 * leaves some out, so a write into the wrong section replaces kTemplateText and is noticed.
 * FullRecord and FullText work as a pair, one giving the value of a member and the other its
 * expected text.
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

// Every cell either section can write.
const std::vector<std::string> kAllCells = {
    "qcye",     "bqfse", "qmye",        "bqydjse",
    "bqsjdjse", "bqzce", "bqkjjdkjxse", "bqsjjjdkjxse"};

// The table name is a parameter so that the same grid can be placed under schedule 2's table,
// which uses the same grid and row names.
std::string Schedule4(int rows,
                      const std::string& table = "zzssyyybnsr04_bqjxsemxb") {
  return Wrap(table, Wrap("bqjxsemxbGrid", RowsXml("bqjxsemxbGridlbVO", rows,
                                                   CellsXml(kAllCells))));
}

std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc, const char* table) {
  return ChildElements(doc.Find({table, "bqjxsemxbGrid"}), "bqjxsemxbGridlbVO");
}

// The cells of each section besides the three every line has.
const std::vector<std::string> kOffsetCells = {"bqydjse", "bqsjdjse"};
// "bqsjjjdkjxse" takes its value from "bqsjdje", the member that feeds "bqsjdjse" in the first
// five rows.
const std::vector<std::string> kDeductionCells = {"bqzce", "bqkjjdkjxse",
                                                  "bqsjjjdkjxse"};

// The position in this list is the f in each member's value, and both loops below run to 7, its
// length. Adding a member means changing them too.
const char* const kMembers[] = {"qcye",    "bqfse", "qmye",  "bqydje",
                                "bqsjdje", "bqtje", "bqkdje"};

// A report row carrying every member of both sections, distinct per row:
// member f of row i is i * 100 + f + 1.25.
Json::Value FullRecord(int i) {
  Json::Value record(Json::objectValue);
  // Member 6 of row 5 is 507.25. With f below 100 no two members of any rows share a value, and
  // the quarter prints exactly.
  for (int f = 0; f < 7; ++f) record[kMembers[f]] = i * 100 + f + 1.25;
  return record;
}

// The text FullRecord(i) gives the member.
std::string FullText(int i, const std::string& member) {
  for (int f = 0; f < 7; ++f) {
    if (member == kMembers[f]) return std::to_string(i * 100 + f + 1) + ".25";
  }
  // An unknown member gives a text that no written amount can equal, so a misspelt name fails the
  // comparison.
  return "?";
}

// Expects the cells of `written` and the three common ones to be written,
// and those of `kept` to keep the template's text.
void ExpectSection(tinyxml2::XMLElement* row,
                   const std::vector<std::string>& written,
                   const std::vector<std::string>& kept) {
  // This only shows that a cell was written at all. Its value is left to the calling test.
  for (const char* cell : {"qcye", "bqfse", "qmye"}) {
    EXPECT_NE(CellText(row, cell), kTemplateText) << cell;
  }
  for (const std::string& cell : written) {
    EXPECT_NE(CellText(row, cell.c_str()), kTemplateText) << cell;
  }
  for (const std::string& cell : kept) {
    EXPECT_EQ(CellText(row, cell.c_str()), kTemplateText) << cell;
  }
}

TEST(Schedule4Test, FirstFiveLinesOffsetTheRestDeduct) {
  TestTemplate doc(Schedule4(10));
  Json::Value data(Json::arrayValue);
  for (int i = 0; i < 10; ++i) data.append(FullRecord(i));
  ASSERT_TRUE(ZZS_FillSchedule4(doc.declaration(), data));
  const auto rows = Rows(doc, "zzssyyybnsr04_bqjxsemxb");
  ASSERT_EQ(rows.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(CellText(rows[i], "qcye"), FullText(i, "qcye"));
    // Each record carries the members of both sections, so the choice of cells can come only from
    // the row's index and not from what the record contains.
    if (i < 5) {
      ExpectSection(rows[i], kOffsetCells, kDeductionCells);
    } else {
      ExpectSection(rows[i], kDeductionCells, kOffsetCells);
    }
  }
}

TEST(Schedule4Test, BoundaryIsTheFixedIndexFive) {
  TestTemplate doc(Schedule4(6));
  // The same member and value sit in rows 4 and 5, on either side of the boundary, and must end up
  // in different cells.
  ASSERT_TRUE(ZZS_FillSchedule4(
      doc.declaration(),
      ParseJson("[{}, {}, {}, {}, {\"bqsjdje\": 80}, {\"bqsjdje\": 80}]")));
  const auto rows = Rows(doc, "zzssyyybnsr04_bqjxsemxb");
  EXPECT_EQ(CellText(rows[4], "bqsjdjse"), "80.00");
  EXPECT_EQ(CellText(rows[4], "bqsjjjdkjxse"), kTemplateText);
  EXPECT_EQ(CellText(rows[5], "bqsjjjdkjxse"), "80.00");
  EXPECT_EQ(CellText(rows[5], "bqsjdjse"), kTemplateText);
  // Cells of the row's own section with no member read "0.00", while those of the other section
  // are not even zeroed.
  ExpectRowReads(rows[5], "0.00",
                 {{"bqsjjjdkjxse", "80.00"},
                  {"bqydjse", kTemplateText},
                  {"bqsjdjse", kTemplateText}});
}

TEST(Schedule4Test, FewReportRowsAreAllTaxOffsetLines) {
  TestTemplate doc(Schedule4(8));
  Json::Value data(Json::arrayValue);
  for (int i = 0; i < 3; ++i) data.append(FullRecord(i));
  ASSERT_TRUE(ZZS_FillSchedule4(doc.declaration(), data));
  const auto rows = Rows(doc, "zzssyyybnsr04_bqjxsemxb");
  for (int i = 0; i < 3; ++i) {
    // The boundary does not move with the number of report rows: three rows are all below index 5
    // and none is treated as a deduction.
    ExpectSection(rows[i], kOffsetCells, kDeductionCells);
  }
  for (int i = 3; i < 8; ++i) ExpectRowReads(rows[i], kTemplateText);
}

TEST(Schedule4Test, RowWithoutACellStillGetsTheOthers) {
  // The sixth row is the first of the deduction section and is built without "bqzce". The five
  // rows before it are needed only to bring it to index 5.
  TestTemplate doc(
      Wrap("zzssyyybnsr04_bqjxsemxb",
           Wrap("bqjxsemxbGrid",
                RowsXml("bqjxsemxbGridlbVO", 5, CellsXml(kAllCells)) +
                    Wrap("bqjxsemxbGridlbVO",
                         CellsXml({"qcye", "bqfse", "qmye", "bqkjjdkjxse",
                                   "bqsjjjdkjxse"})))));
  Json::Value data(Json::arrayValue);
  for (int i = 0; i < 6; ++i) data.append(FullRecord(i));
  ASSERT_TRUE(ZZS_FillSchedule4(doc.declaration(), data));
  tinyxml2::XMLElement* sixth = Rows(doc, "zzssyyybnsr04_bqjxsemxb")[5];
  EXPECT_EQ(CellText(sixth, "bqzce"), kNoCell);
  EXPECT_EQ(CellText(sixth, "qmye"), FullText(5, "qmye"));
  // Expected values for row 5 are 507.25 here, from "bqkdje", and 505.25 below, from "bqsjdje".
  // The missing cell neither stops the row nor shifts a value into its neighbour.
  EXPECT_EQ(CellText(sixth, "bqkjjdkjxse"), FullText(5, "bqkdje"));
  EXPECT_EQ(CellText(sixth, "bqsjjjdkjxse"), FullText(5, "bqsjdje"));
}

TEST(Schedule4Test, SchedulesTwoAndFourKeepToTheirOwnTable) {
  TestTemplate doc(Schedule4(2, "zzssyyybnsr02_bqjxsemxb") + Schedule4(2));
  ASSERT_TRUE(
      ZZS_FillSchedule4(doc.declaration(), ParseJson("[{\"qcye\": 4}]")));
  // The rows under schedule 2's table have schedule 4's cells and so no "je". The call still
  // succeeds, since only the grid has to exist.
  ASSERT_TRUE(ZZS_FillSchedule2(doc.declaration(), ParseJson("[{\"je\": 2}]")));
  EXPECT_EQ(CellText(Rows(doc, "zzssyyybnsr04_bqjxsemxb")[0], "qcye"), "4.00");
  EXPECT_EQ(CellText(Rows(doc, "zzssyyybnsr02_bqjxsemxb")[0], "qcye"),
            kTemplateText);
  EXPECT_EQ(CellText(Rows(doc, "zzssyyybnsr04_bqjxsemxb")[0], "je"), kNoCell);

  // With schedule 2's table alone the grid name does occur in the document, but under the wrong
  // table, so schedule 4 must report false and change nothing.
  TestTemplate only_two(Schedule4(2, "zzssyyybnsr02_bqjxsemxb"));
  const std::string before = only_two.Print();
  EXPECT_FALSE(
      ZZS_FillSchedule4(only_two.declaration(), ParseJson("[{\"qcye\": 4}]")));
  EXPECT_EQ(only_two.Print(), before);
}

TEST(Schedule4Test, NothingToWriteIsTrueAndMissingGridFalse) {
  for (const char* text : {"null", "[]", "0", "{}"}) {
    TestTemplate doc(Schedule4(2));
    const std::string before = doc.Print();
    EXPECT_TRUE(ZZS_FillSchedule4(doc.declaration(), ParseJson(text))) << text;
    EXPECT_EQ(doc.Print(), before) << text;
  }
  // Here the table is present and only the grid is missing. That is false, whereas a grid with
  // nothing to write is true.
  TestTemplate no_grid(Wrap("zzssyyybnsr04_bqjxsemxb", ""));
  EXPECT_FALSE(ZZS_FillSchedule4(no_grid.declaration(), ParseJson("[{}]")));
  EXPECT_FALSE(ZZS_FillSchedule4(nullptr, ParseJson("[{}]")));
}

TEST(Schedule4Test, WrongTypesRaiseLogicError) {
  // In the last case the bad value is in the sixth record, so the error comes up while a deduction
  // row is handled, after five empty but valid records.
  const char* const datas[] = {"{\"a\": 1}", "[\"row\"]", "[{\"qcye\": \"1\"}]",
                               "[{}, {}, {}, {}, {}, {\"bqtje\": [1]}]"};
  for (const char* text : datas) {
    TestTemplate doc(Schedule4(8));
    EXPECT_THROW(ZZS_FillSchedule4(doc.declaration(), ParseJson(text)),
                 Json::LogicError)
        << text;
  }
}

}  // namespace
