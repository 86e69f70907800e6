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

std::string Schedule4(int rows,
                      const std::string& table = "zzssyyybnsr04_bqjxsemxb") {
  return Wrap(table, Wrap("bqjxsemxbGrid", RowsXml("bqjxsemxbGridlbVO", rows,
                                                   CellsXml(kAllCells))));
}

std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc, const char* table) {
  return ChildElements(doc.Find({table, "bqjxsemxbGrid"}), "bqjxsemxbGridlbVO");
}

// A report row carrying every member of both sections, distinct per row.
Json::Value FullRecord(int i) {
  Json::Value record(Json::objectValue);
  const char* const members[] = {"qcye",    "bqfse", "qmye",  "bqydje",
                                 "bqsjdje", "bqtje", "bqkdje"};
  for (int f = 0; f < 7; ++f) record[members[f]] = DistinctAmount(i, f);
  return record;
}

// The text FullRecord(i) gives the member.
std::string FullText(int i, const char* member) {
  const std::vector<std::string> members = {
      "qcye", "bqfse", "qmye", "bqydje", "bqsjdje", "bqtje", "bqkdje"};
  for (size_t f = 0; f < members.size(); ++f) {
    if (members[f] == member)
      return DistinctText(i, static_cast<int>(f), CellKind::kAmount);
  }
  return "?";
}

void ExpectSection(tinyxml2::XMLElement* row, int i,
                   const std::vector<ExpectedCell>& section) {
  for (const std::string& cell : kAllCells) {
    std::string expected = kTemplateText;
    for (const ExpectedCell& written : section) {
      if (cell == written.cell) expected = FullText(i, written.member);
    }
    EXPECT_EQ(CellText(row, cell.c_str()), expected)
        << "row " << i << " cell " << cell;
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
    ExpectSection(rows[i], i,
                  i < 5 ? kSchedule4OffsetCells : kSchedule4DeductionCells);
  }
}

TEST(Schedule4Test, BoundaryIsTheFixedIndexFive) {
  TestTemplate doc(Schedule4(6));
  ASSERT_TRUE(ZZS_FillSchedule4(
      doc.declaration(),
      ParseJson("[{}, {}, {}, {}, {\"bqsjdje\": 80}, {\"bqsjdje\": 80}]")));
  const auto rows = Rows(doc, "zzssyyybnsr04_bqjxsemxb");
  EXPECT_EQ(CellText(rows[4], "bqsjdjse"), "80.00");
  EXPECT_EQ(CellText(rows[4], "bqsjjjdkjxse"), kTemplateText);
  EXPECT_EQ(CellText(rows[5], "bqsjjjdkjxse"), "80.00");
  EXPECT_EQ(CellText(rows[5], "bqsjdjse"), kTemplateText);
  ExpectRowZero(rows[5], {{"", "qcye", CellKind::kAmount},
                          {"", "bqzce", CellKind::kAmount},
                          {"", "bqkjjdkjxse", CellKind::kAmount}});
}

TEST(Schedule4Test, FewReportRowsAreAllTaxOffsetLines) {
  TestTemplate doc(Schedule4(8));
  Json::Value data(Json::arrayValue);
  for (int i = 0; i < 3; ++i) data.append(FullRecord(i));
  ASSERT_TRUE(ZZS_FillSchedule4(doc.declaration(), data));
  const auto rows = Rows(doc, "zzssyyybnsr04_bqjxsemxb");
  for (int i = 0; i < 3; ++i) ExpectSection(rows[i], i, kSchedule4OffsetCells);
  for (int i = 3; i < 8; ++i) ExpectSection(rows[i], i, {});
}

TEST(Schedule4Test, RowWithoutACellStillGetsTheOthers) {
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
  EXPECT_EQ(CellText(sixth, "bqkjjdkjxse"), FullText(5, "bqkdje"));
  EXPECT_EQ(CellText(sixth, "bqsjjjdkjxse"), FullText(5, "bqsjdje"));
}

TEST(Schedule4Test, SchedulesTwoAndFourKeepToTheirOwnTable) {
  TestTemplate doc(Schedule4(2, "zzssyyybnsr02_bqjxsemxb") + Schedule4(2));
  ASSERT_TRUE(
      ZZS_FillSchedule4(doc.declaration(), ParseJson("[{\"qcye\": 4}]")));
  ASSERT_TRUE(ZZS_FillSchedule2(doc.declaration(), ParseJson("[{\"je\": 2}]")));
  EXPECT_EQ(CellText(Rows(doc, "zzssyyybnsr04_bqjxsemxb")[0], "qcye"), "4.00");
  EXPECT_EQ(CellText(Rows(doc, "zzssyyybnsr02_bqjxsemxb")[0], "qcye"),
            kTemplateText);
  EXPECT_EQ(CellText(Rows(doc, "zzssyyybnsr04_bqjxsemxb")[0], "je"), kNoCell);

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
  TestTemplate no_grid(Wrap("zzssyyybnsr04_bqjxsemxb", ""));
  EXPECT_FALSE(ZZS_FillSchedule4(no_grid.declaration(), ParseJson("[{}]")));
  EXPECT_FALSE(ZZS_FillSchedule4(nullptr, ParseJson("[{}]")));
}

TEST(Schedule4Test, WrongTypesRaiseLogicError) {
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
