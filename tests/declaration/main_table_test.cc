#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "declaration/converters.h"
#include "declaration/declaration_fixture.h"

namespace {

using namespace declaration_test;

std::vector<std::string> LineNames() {
  return std::vector<std::string>(kMainTableLines.begin(),
                                  kMainTableLines.end());
}

// The main table with `rows` rows of all 41 cells.
std::string MainTable(int rows) {
  return Wrap("zzssyyybnsr_zb", Wrap("zbGrid", RowsXml("zbGridlbVO", rows,
                                                       CellsXml(LineNames()))));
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

Json::Value Table(const std::vector<Json::Value>& lines) {
  Json::Value data;
  data["zzs102000s"] = Json::Value(Json::arrayValue);
  for (const Json::Value& line : lines) data["zzs102000s"].append(line);
  return data;
}

std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc) {
  return ChildElements(doc.Find({"zzssyyybnsr_zb", "zbGrid"}), "zbGridlbVO");
}

TEST(MainTableTest, LineNameTable) {
  EXPECT_STREQ(g_strZbFieldNames[0], "");
  for (int hc = 1; hc <= kZbLineCount; ++hc) {
    EXPECT_STREQ(g_strZbFieldNames[hc], kMainTableLines[hc - 1])
        << "line " << hc;
  }
}

TEST(MainTableTest, EveryLineMatchedByItsNumberIntoAllFourRows) {
  TestTemplate doc(MainTable(4));
  // Records in reverse order: the line number, not the position, decides.
  Json::Value data;
  data["zzs102000s"] = Json::Value(Json::arrayValue);
  for (int hc = kZbLineCount; hc >= 1; --hc) {
    Json::Value line;
    line["hc"] = hc;
    for (int r = 0; r < 4; ++r)
      line[kMainTableRowMembers[r]] = DistinctAmount(hc, r);
    data["zzs102000s"].append(line);
  }
  ASSERT_TRUE(ZZS_FillMainTable(doc.declaration(), data));
  const auto rows = Rows(doc);
  ASSERT_EQ(rows.size(), 4u);
  for (int r = 0; r < 4; ++r) {
    for (int hc = 1; hc <= kZbLineCount; ++hc) {
      EXPECT_EQ(CellText(rows[r], kMainTableLines[hc - 1]),
                DistinctText(hc, r, CellKind::kAmount))
          << "row " << r + 1 << " line " << hc;
    }
  }
}

TEST(MainTableTest, LinesTheReplyLacksKeepTheTemplateText) {
  TestTemplate doc(MainTable(4));
  ASSERT_TRUE(ZZS_FillMainTable(
      doc.declaration(), Table({Line(1, 1, 2, 3, 4), Line(41, 5, 6, 7, 8)})));
  const auto rows = Rows(doc);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(CellText(rows[r], "asysljsxse"), std::to_string(r + 1) + ".00");
    EXPECT_EQ(CellText(rows[r], "bqybtsedfjyfj"),
              std::to_string(r + 5) + ".00");
    for (int hc = 2; hc <= 40; ++hc) {
      EXPECT_EQ(CellText(rows[r], kMainTableLines[hc - 1]), kTemplateText)
          << "row " << r + 1 << " line " << hc;
    }
  }
}

TEST(MainTableTest, MissingAmountWritesZeroAndALaterDuplicateWins) {
  TestTemplate doc(MainTable(4));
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
  ASSERT_TRUE(ZZS_FillMainTable(
      doc.declaration(),
      Table({Line(0, 1, 1, 1, 1), Line(-1, 1, 1, 1, 1), Line(42, 1, 1, 1, 1),
             Line(2147483647, 1, 1, 1, 1), Json::Value(), no_number})));
  EXPECT_EQ(doc.Print(), before);
}

TEST(MainTableTest, DataWithoutLinesWritesNothing) {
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
    EXPECT_EQ(doc.Print(), before) << content;
  }
  EXPECT_FALSE(ZZS_FillMainTable(nullptr, Table({Line(1, 1, 2, 3, 4)})));
}

TEST(MainTableTest, WrongTypesRaiseLogicError) {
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
