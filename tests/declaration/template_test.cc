// The declaration template shipped in data/Lib: well-formed, declared GBK
// and ASCII throughout, with the grids, rows and cells every converter
// writes.
#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "declaration/cells.h"
#include "declaration/converters.h"
#include "declaration/declaration_fixture.h"
#include "support/temp_dir.h"
#include "support/xml_check.h"

namespace {

using namespace declaration_test;

const char kTemplatePath[] =
    QUORVANE_SOURCE_DIR "/data/Lib/增值税报表一般纳税人.xml";

class ShippedTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS)
        << kTemplatePath << ": " << document_.ErrorStr();
    tinyxml2::XMLElement* root = document_.RootElement();
    ASSERT_NE(root, nullptr);
    declaration_ = root->FirstChildElement("zzsybsbSbbdxxVO");
    ASSERT_NE(declaration_, nullptr);
  }

  std::vector<tinyxml2::XMLElement*> Rows(const char* table, const char* grid,
                                          const char* row) {
    tinyxml2::XMLElement* found = FindTableGrid(declaration_, table, grid);
    EXPECT_NE(found, nullptr) << table << "/" << grid;
    return ChildElements(found, row);
  }

  tinyxml2::XMLDocument document_;
  tinyxml2::XMLElement* declaration_ = nullptr;
};

// The library prints the template's declaration as it stands and hands the
// document back in GBK; the file's own text is ASCII, so the declaration is
// true of the file as well as of the document.
TEST(ShippedTemplateFileTest, DeclaresGbkAndHoldsOnlyAscii) {
  const std::string bytes = ReadFileBytes(kTemplatePath);
  ASSERT_FALSE(bytes.empty()) << kTemplatePath;
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  EXPECT_EQ(bytes.compare(0, declaration.size(), declaration), 0)
      << "the file must open with the XML declaration (no byte-order mark)";
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80)
        << "a non-ASCII byte at offset " << i;
  }
  std::vector<XmlCell> cells;
  std::string encoding, error;
  ASSERT_TRUE(ParseAsDeclared(bytes, &cells, &encoding, &error)) << error;
  EXPECT_EQ(encoding, "GBK");
  EXPECT_FALSE(cells.empty());
}

TEST_F(ShippedTemplateTest, GridsHoldTheRowsAndCellsOfEachForm) {
  const auto main_rows = Rows("zzssyyybnsr_zb", "zbGrid", "zbGridlbVO");
  ASSERT_EQ(main_rows.size(), 4u);
  for (tinyxml2::XMLElement* row : main_rows) {
    for (const char* cell : kMainTableLines)
      EXPECT_EQ(CellText(row, cell), "0.00") << cell;
  }

  struct Grid {
    const char* table;
    const char* grid;
    const char* row;
    size_t rows;
    const std::vector<ExpectedCell>* cells;
  };
  const Grid grids[] = {
      {"zzssyyybnsr01_bqxsqkmxb", "bqxsqkmxbGrid", "bqxsqkmxbGridlbVO", 19,
       &kSchedule1Cells},
      {"zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid", "bqjxsemxbGridlbVO", 38,
       &kSchedule2Cells},
      {"zzssyyybnsr03_ysfwkcxmmx", "ysfwkcxmmxGrid", "ysfwkcxmmxGridlbVO", 8,
       &kSchedule3Cells},
  };
  for (const Grid& g : grids) {
    const auto rows = Rows(g.table, g.grid, g.row);
    EXPECT_EQ(rows.size(), g.rows) << g.table;
    for (tinyxml2::XMLElement* row : rows) ExpectRowZero(row, *g.cells);
  }

  const auto schedule4 =
      Rows("zzssyyybnsr04_bqjxsemxb", "bqjxsemxbGrid", "bqjxsemxbGridlbVO");
  ASSERT_EQ(schedule4.size(), 8u);
  for (size_t i = 0; i < schedule4.size(); ++i) {
    ExpectRowZero(schedule4[i],
                  i < 5 ? kSchedule4OffsetCells : kSchedule4DeductionCells);
  }

  const auto schedule5 = Rows("zzsfjssb", "fjsxxGrid", "fjsxxGridlb");
  ASSERT_EQ(schedule5.size(), 3u);
  for (tinyxml2::XMLElement* row : schedule5) {
    ExpectRowZero(row, kSchedule5RowAmounts);
    ExpectRowReads(row, kSchedule5RowTexts, "");
  }
  tinyxml2::XMLElement* form = declaration_->FirstChildElement("zzsfjssb")
                                   ->FirstChildElement("fjsxxForm");
  ExpectRowZero(form, kSchedule5FormAmounts);
  EXPECT_EQ(CellText(form, kSchedule5FormFlag), "");

  EXPECT_NE(FindTableGrid(declaration_, "zzsjmssbmxb", "zzsjmssbmxbjsxmGrid"),
            nullptr);
  const auto exemption =
      Rows("zzsjmssbmxb", "zzsjmssbmxbmsxmGrid", "zzsjmssbmxbmsxmGridlbVO");
  ASSERT_EQ(exemption.size(), 3u);
  for (tinyxml2::XMLElement* row : exemption) {
    EXPECT_EQ(CellText(row, "mzzzsxmxse"), kNoCell)
        << "the converter appends it";
  }
}

TEST_F(ShippedTemplateTest, EachTableStartsWithACommentNamingItsForm) {
  const char* const tables[] = {"zzssyyybnsr_zb",
                                "zzssyyybnsr01_bqxsqkmxb",
                                "zzssyyybnsr02_bqjxsemxb",
                                "zzssyyybnsr03_ysfwkcxmmx",
                                "zzssyyybnsr04_bqjxsemxb",
                                "zzsfjssb",
                                "zzsjmssbmxb"};
  for (const char* table : tables) {
    tinyxml2::XMLElement* element = declaration_->FirstChildElement(table);
    ASSERT_NE(element, nullptr) << table;
    ASSERT_NE(element->FirstChild(), nullptr) << table;
    EXPECT_NE(element->FirstChild()->ToComment(), nullptr) << table;
  }
}

TEST_F(ShippedTemplateTest, ConvertersFillEveryCellOfIt) {
  Json::Value main;
  main["zzs102000s"] = Json::Value(Json::arrayValue);
  for (int hc = 1; hc <= kZbLineCount; ++hc) {
    Json::Value line;
    line["hc"] = hc;
    for (int r = 0; r < 4; ++r)
      line[kMainTableRowMembers[r]] = DistinctAmount(hc, r);
    main["zzs102000s"].append(line);
  }
  ASSERT_TRUE(ZZS_FillMainTable(declaration_, main));

  auto records = [](int count, const std::vector<ExpectedCell>& cells) {
    Json::Value data(Json::arrayValue);
    for (int i = 0; i < count; ++i) data.append(DistinctRecord(i, cells));
    return data;
  };
  ASSERT_TRUE(ZZS_FillSchedule1(declaration_, records(19, kSchedule1Cells)));
  ASSERT_TRUE(ZZS_FillSchedule2(declaration_, records(38, kSchedule2Cells)));
  ASSERT_TRUE(ZZS_FillSchedule3(declaration_, records(8, kSchedule3Cells)));
  Json::Value schedule4(Json::arrayValue);
  for (int i = 0; i < 8; ++i) {
    schedule4.append(DistinctRecord(
        i, i < 5 ? kSchedule4OffsetCells : kSchedule4DeductionCells));
  }
  ASSERT_TRUE(ZZS_FillSchedule4(declaration_, schedule4));
  Json::Value schedule5;
  schedule5["zzs102050s"] = records(3, kSchedule5RowAmounts);
  for (int i = 0; i < 3; ++i) {
    schedule5["zzs102050s"][i]["jmxzdm"] = "0001-0002";
    schedule5["zzs102050s"][i]["jyjmxzdm"] = "0003";
  }
  schedule5["zzs102050Jbxx"] = DistinctRecord(9, kSchedule5FormAmounts);
  schedule5["zzs102050Jbxx"]["dmzc"] = "0";
  ASSERT_TRUE(ZZS_FillSchedule5(declaration_, schedule5));
  Json::Value reduction = records(3, kReductionAmounts);
  Json::Value exemption = records(4, kExemptionAmounts);
  ASSERT_TRUE(
      ZZS_FillReliefDetail(declaration_, reduction, exemption, &document_));

  const auto main_rows = Rows("zzssyyybnsr_zb", "zbGrid", "zbGridlbVO");
  for (int r = 0; r < 4; ++r) {
    for (int hc = 1; hc <= kZbLineCount; ++hc) {
      EXPECT_EQ(CellText(main_rows[r], kMainTableLines[hc - 1]),
                DistinctText(hc, r, CellKind::kAmount));
    }
  }
  auto expect_grid = [&](const char* table, const char* grid, const char* row,
                         const std::vector<ExpectedCell>& cells) {
    const auto rows = Rows(table, grid, row);
    for (size_t i = 0; i < rows.size(); ++i) {
      ExpectDistinctRow(rows[i], static_cast<int>(i), cells);
    }
  };
  expect_grid("zzssyyybnsr01_bqxsqkmxb", "bqxsqkmxbGrid", "bqxsqkmxbGridlbVO",
              kSchedule1Cells);
  expect_grid("zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid", "bqjxsemxbGridlbVO",
              kSchedule2Cells);
  expect_grid("zzssyyybnsr03_ysfwkcxmmx", "ysfwkcxmmxGrid",
              "ysfwkcxmmxGridlbVO", kSchedule3Cells);
  const auto rows4 =
      Rows("zzssyyybnsr04_bqjxsemxb", "bqjxsemxbGrid", "bqjxsemxbGridlbVO");
  for (int i = 0; i < 8; ++i) {
    ExpectDistinctRow(rows4[i], i,
                      i < 5 ? kSchedule4OffsetCells : kSchedule4DeductionCells);
  }
  const auto rows5 = Rows("zzsfjssb", "fjsxxGrid", "fjsxxGridlb");
  const int report_row_of_grid_row[3] = {2, 0, 1};
  for (int g = 0; g < 3; ++g) {
    ExpectDistinctRow(rows5[g], report_row_of_grid_row[g],
                      kSchedule5RowAmounts);
    EXPECT_EQ(CellText(rows5[g], "rdyxqq"), "2016-05-01 00:00:00");
    EXPECT_EQ(CellText(rows5[g], "rdyxqz"), "9999-12-31 00:00:00");
    EXPECT_EQ(CellText(rows5[g], "phjzbl"), "0.00");
    EXPECT_EQ(CellText(rows5[g], "ssjmxzDm"), "0001");
    EXPECT_EQ(CellText(rows5[g], "swsxDm"), "0002");
    EXPECT_EQ(CellText(rows5[g], "cjrhjmxzDm"), "0003");
  }
  tinyxml2::XMLElement* form = declaration_->FirstChildElement("zzsfjssb")
                                   ->FirstChildElement("fjsxxForm");
  ExpectDistinctRow(form, 9, kSchedule5FormAmounts);
  EXPECT_EQ(CellText(form, kSchedule5FormFlag), "N");
  EXPECT_EQ(
      Rows("zzsjmssbmxb", "zzsjmssbmxbjsxmGrid", "zzsjmssbmxbjsxmGridlbVO")
          .size(),
      2u);
  const auto exemption_rows =
      Rows("zzsjmssbmxb", "zzsjmssbmxbmsxmGrid", "zzsjmssbmxbmsxmGridlbVO");
  ASSERT_EQ(exemption_rows.size(), 4u);
  ExpectDistinctRow(exemption_rows[3], 3, kExemptionAmounts);

  // The filled document prints and reads back.
  tinyxml2::XMLPrinter printer;
  document_.Print(&printer);
  tinyxml2::XMLDocument reread;
  EXPECT_EQ(reread.Parse(printer.CStr()), tinyxml2::XML_SUCCESS);
}

}  // namespace
