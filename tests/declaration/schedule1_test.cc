/*
 * Checks that ZZS_FillSchedule1 copies JSON records into the rows a grid already has, matching
 * them by position. Templates start with kTemplateText in their cells, so a cell that still reads
 * so was not written. The converter adds neither rows nor cells, and whichever of records and rows
 * is longer has its surplus ignored. A missing grid gives false, having nothing to write gives
 * true, and wrongly typed data raises Json::LogicError.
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

std::string Schedule1(int rows) {
  return Wrap(
      "zzssyyybnsr01_bqxsqkmxb",
      Wrap("bqxsqkmxbGrid", RowsXml("bqxsqkmxbGridlbVO", rows,
                                    CellsXml(CellNames(kSchedule1Cells)))));
}

// Follows the path from the table down, so a grid of the same name elsewhere in the declaration is
// not picked up.
std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc) {
  return ChildElements(doc.Find({"zzssyyybnsr01_bqxsqkmxb", "bqxsqkmxbGrid"}),
                       "bqxsqkmxbGridlbVO");
}

Json::Value DistinctRecords(int count) {
  Json::Value data(Json::arrayValue);
  // Values depend on the index, so a record that lands in the wrong row is noticed.
  for (int i = 0; i < count; ++i)
    data.append(DistinctRecord(i, kSchedule1Cells));
  return data;
}

TEST(Schedule1Test, RecordsFillRowsByPositionUntilTheRowsEnd) {
  struct Case {
    int records;
    int rows;
  };
  // With 3 records and 5 rows, rows 3 and 4 keep the template's text. With 5 records and 3 rows,
  // records 3 and 4 are dropped and the result is still true.
  for (const Case c : {Case{3, 5}, Case{5, 3}, Case{4, 4}}) {
    TestTemplate doc(Schedule1(c.rows));
    ASSERT_TRUE(
        ZZS_FillSchedule1(doc.declaration(), DistinctRecords(c.records)));
    const auto rows = Rows(doc);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
    for (int r = 0; r < c.rows; ++r) {
      SCOPED_TRACE("records " + std::to_string(c.records) + " row " +
                   std::to_string(r));
      if (r < c.records) {
        ExpectDistinctRow(rows[r], r, kSchedule1Cells);
      } else {
        ExpectRowReads(rows[r], kSchedule1Cells, kTemplateText);
      }
    }
  }
}

TEST(Schedule1Test, MissingMembersAndNullRecordsWriteZero) {
  TestTemplate doc(Schedule1(3));
  // The second record carries the cell's name, not the member's.
  ASSERT_TRUE(ZZS_FillSchedule1(
      doc.declaration(),
      ParseJson("[{\"hjXse\": 100}, {\"kjskzzszyfpXse\": 7}, null]")));
  const auto rows = Rows(doc);
  for (const ExpectedCell& cell : kSchedule1Cells) {
    // "hjXse" goes to "xse". The other cells have no member in this record and must be overwritten
    // with "0.00", not left at the template's text.
    EXPECT_EQ(CellText(rows[0], cell.cell),
              std::string(cell.cell) == "xse" ? "100.00" : "0.00")
        << cell.cell;
  }
  // An unknown member is ignored and a null record counts as an empty one, so both rows are zeroed
  // rather than skipped.
  ExpectRowZero(rows[1], kSchedule1Cells);
  ExpectRowZero(rows[2], kSchedule1Cells);
}

TEST(Schedule1Test, OnlyRowsOfTheNameInsideItsOwnGridAreWritten) {
  const std::string cells = CellsXml({"xse", "jshj"});
  // A grid of the same name stands outside the table, a "total" element separates the two real
  // rows, and each real row lacks one of the two cells.
  TestTemplate doc(
      Wrap("bqxsqkmxbGrid", Wrap("bqxsqkmxbGridlbVO", cells)) +
      Wrap("zzssyyybnsr01_bqxsqkmxb",
           Wrap("bqxsqkmxbGrid",
                Wrap("bqxsqkmxbGridlbVO", CellsXml({"xse"})) +
                    Wrap("total", cells) +
                    Wrap("bqxsqkmxbGridlbVO", CellsXml({"jshj"})))));
  ASSERT_TRUE(ZZS_FillSchedule1(doc.declaration(),
                                ParseJson("[{\"hjXse\": 1, \"hjJshj\": 2},"
                                          " {\"hjXse\": 3, \"hjJshj\": 4}]")));
  const auto rows = Rows(doc);
  EXPECT_EQ(CellText(rows[0], "xse"), "1.00");
  // "total" uses up no record, so the second record reaches the second named row. Its "hjXse" 3
  // finds no cell there and is dropped without one being created.
  EXPECT_EQ(CellText(rows[1], "jshj"), "4.00");
  EXPECT_EQ(CellText(rows[1], "xse"), kNoCell);
  tinyxml2::XMLElement* total =
      doc.Find({"zzssyyybnsr01_bqxsqkmxb", "bqxsqkmxbGrid", "total"});
  EXPECT_EQ(CellText(total, "xse"), kTemplateText);
  EXPECT_EQ(CellText(doc.Find({"bqxsqkmxbGrid", "bqxsqkmxbGridlbVO"}), "xse"),
            kTemplateText);
}

TEST(Schedule1Test, NothingToWriteIsTrue) {
  // jsoncpp reports size zero for scalars and for an empty object, so these count as no records
  // and not as errors.
  const char* const datas[] = {"null", "[]", "5", "\"text\"", "true", "{}"};
  for (const char* text : datas) {
    TestTemplate doc(Schedule1(2));
    const std::string before = doc.Print();
    EXPECT_TRUE(ZZS_FillSchedule1(doc.declaration(), ParseJson(text))) << text;
    EXPECT_EQ(doc.Print(), before) << text;
  }
  TestTemplate no_rows(
      Wrap("zzssyyybnsr01_bqxsqkmxb", Wrap("bqxsqkmxbGrid", "")));
  // Only the grid itself is required. Without rows the call succeeds even though two records are
  // waiting.
  EXPECT_TRUE(ZZS_FillSchedule1(no_rows.declaration(), DistinctRecords(2)));
}

TEST(Schedule1Test, MissingGridGivesFalse) {
  const std::string rows = RowsXml("bqxsqkmxbGridlbVO", 2, CellsXml({"xse"}));
  // In turn: an empty declaration, a grid outside the table, rows directly in the table without a
  // grid, and the right grid under another schedule's table.
  const std::string templates[] = {
      "",
      Wrap("bqxsqkmxbGrid", rows),
      Wrap("zzssyyybnsr01_bqxsqkmxb", rows),
      Wrap("zzssyyybnsr02_bqjxsemxb", Wrap("bqxsqkmxbGrid", rows)),
  };
  for (const std::string& content : templates) {
    TestTemplate doc(content);
    const std::string before = doc.Print();
    EXPECT_FALSE(ZZS_FillSchedule1(doc.declaration(), DistinctRecords(2)))
        << content;
    EXPECT_EQ(doc.Print(), before);
  }
  EXPECT_FALSE(ZZS_FillSchedule1(nullptr, DistinctRecords(2)));
}

TEST(Schedule1Test, WrongTypesRaiseLogicError) {
  // One member makes the object non-empty, and reading it by position then fails, unlike the empty
  // object accepted above. Numeric text such as "100" is not converted.
  const char* const datas[] = {
      "{\"a\": 1}",        "[5]", "[[]]", "[\"x\"]", "[{\"hjXse\": \"100\"}]",
      "[{\"sjcke\": [1]}]"};
  for (const char* text : datas) {
    TestTemplate doc(Schedule1(2));
    EXPECT_THROW(ZZS_FillSchedule1(doc.declaration(), ParseJson(text)),
                 Json::LogicError)
        << text;
  }
}

}  // namespace
