// Schedules 1 to 3: report row i fills grid row i. Each case runs for all
// three; which member lands in which cell shows in the golden documents
// (tests/whole_run/golden_document_test.cc).
#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <string>
#include <vector>

#include "declaration/converters.h"
#include "declaration/declaration_fixture.h"

namespace {

using namespace declaration_test;

using Converter = bool (*)(tinyxml2::XMLElement*, const Json::Value&);

// A schedule, and what its cases follow.
struct Schedule {
  // Used only in traces and messages, to tell which schedule a shared case failed for.
  const char* name;
  // All three converters share one signature, which lets the same cases run through this pointer.
  Converter fill;
  // The element below the declaration that holds the grid. A grid of the right name outside it
  // must not be written.
  const char* table;
  const char* grid;
  const char* row;
  const char* member;   // an amount member ...
  const char* cell;     // ... and the cell it fills
  const char* count;    // the integer cell, or null
  const char* renamed;  // a cell whose member has another name, or null
};

// The order matters: the tests for a single schedule pick schedule 2 as kSchedules[1] and schedule
// 3 as kSchedules[2].
const Schedule kSchedules[] = {
    {"schedule 1", ZZS_FillSchedule1, "zzssyyybnsr01_bqxsqkmxb",
     "bqxsqkmxbGrid", "bqxsqkmxbGridlbVO", "hjXse", "xse", nullptr,
     "kjskzzszyfpXse"},
    {"schedule 2", ZZS_FillSchedule2, "zzssyyybnsr02_bqjxsemxb",
     "bqjxsemxbGrid", "bqjxsemxbGridlbVO", "je", "je", "fs", nullptr},
    {"schedule 3", ZZS_FillSchedule3, "zzssyyybnsr03_ysfwkcxmmx",
     "ysfwkcxmmxGrid", "ysfwkcxmmxGridlbVO", "hj", "msxse", nullptr, "msxse"},
};

// `rows` grid rows holding the cells of the shipped template's rows.
std::string GridRows(const Schedule& s, int rows) {
  // Takes the cells from the shipped template, so ExpectRowReads covers the complete row and not
  // only the cells named in kSchedules.
  return RowsXml(s.row, rows, CellsXml(ShippedCells({s.table, s.grid, s.row})));
}

std::string Table(const Schedule& s, int rows) {
  return Wrap(s.table, Wrap(s.grid, GridRows(s, rows)));
}

std::vector<tinyxml2::XMLElement*> Rows(const Schedule& s, TestTemplate& doc) {
  return ChildElements(doc.Find({s.table, s.grid}), s.row);
}

// The report rows {member: 1}, {member: 2}, ...
Json::Value Records(const Schedule& s, int count) {
  Json::Value data(Json::arrayValue);
  // append returns a reference to the new null value, and assigning a member turns it into an
  // object. Record i holds i + 1, so the first row is expected to read "1.00".
  for (int i = 0; i < count; ++i) data.append(Json::Value())[s.member] = i + 1;
  return data;
}

// Expects `row` to read as a report row without members gives it, apart
// from `except`.
void ExpectZeroRow(const Schedule& s, tinyxml2::XMLElement* row,
                   std::map<std::string, std::string> except = {}) {
  // The count reads "0" where amounts read "0.00". emplace leaves an existing entry alone, so a
  // count the caller lists in `except` takes precedence.
  if (s.count != nullptr) except.emplace(s.count, "0");
  ExpectRowReads(row, "0.00", except);
}

TEST(PositionalScheduleTest, RecordsFillRowsByPositionUntilTheRowsEnd) {
  struct Case {
    int records;
    int rows;
  };
  for (const Schedule& s : kSchedules) {
    // Fewer records than rows, more, and equally many. With 5 records and 3 rows the last two
    // records are dropped and the grid does not grow.
    for (const Case c : {Case{3, 5}, Case{5, 3}, Case{4, 4}}) {
      SCOPED_TRACE(std::string(s.name) + ": " + std::to_string(c.records) +
                   " records, " + std::to_string(c.rows) + " rows");
      TestTemplate doc(Table(s, c.rows));
      ASSERT_TRUE(s.fill(doc.declaration(), Records(s, c.records)));
      const auto rows = Rows(s, doc);
      ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
      for (int r = 0; r < c.rows; ++r) {
        if (r < c.records) {
          // A record writes the whole row: its one member gives the amount, and the cells without
          // a member are set to zero.
          ExpectZeroRow(s, rows[r], {{s.cell, std::to_string(r + 1) + ".00"}});
        } else {
          // Rows beyond the last record are not zeroed; they keep the template text.
          ExpectRowReads(rows[r], kTemplateText);
        }
      }
    }
  }
}

TEST(PositionalScheduleTest, MissingMembersAndNullRecordsWriteZero) {
  for (const Schedule& s : kSchedules) {
    SCOPED_TRACE(s.name);
    TestTemplate doc(Table(s, 3));
    // The second record carries a cell's name, not its member's.
    Json::Value data = ParseJson("[{}, {}, null]");
    // For schedule 1 this sets kjskzzszyfpXse, whose member is zyfpXse. If the converter read by
    // cell name, a 7.00 would appear in a row expected to be all zero. Schedule 2 has no renamed
    // cell and gets an unrelated member.
    data[1][s.renamed != nullptr ? s.renamed : "other"] = 7;
    ASSERT_TRUE(s.fill(doc.declaration(), data));
    for (tinyxml2::XMLElement* row : Rows(s, doc)) ExpectZeroRow(s, row);
  }
}

TEST(PositionalScheduleTest, OnlyRowsOfTheNameInsideItsOwnGridAreWritten) {
  for (const Schedule& s : kSchedules) {
    SCOPED_TRACE(s.name);
    const std::string cells = CellsXml({s.cell});
    // Three decoys surround the two real rows: a grid of the same name directly below the
    // declaration, placed first so that a search by name alone would find it, its row, and a
    // "total" element between the real rows.
    TestTemplate doc(
        Wrap(s.grid, Wrap(s.row, cells)) +
        Wrap(s.table, Wrap(s.grid, Wrap(s.row, cells) + Wrap("total", cells) +
                                       Wrap(s.row, cells))));
    ASSERT_TRUE(s.fill(doc.declaration(), Records(s, 2)));
    const auto rows = Rows(s, doc);
    EXPECT_EQ(CellText(rows[0], s.cell), "1.00");
    // The second record lands here only if "total" is not counted as a row.
    EXPECT_EQ(CellText(rows[1], s.cell), "2.00");
    EXPECT_EQ(CellText(doc.Find({s.table, s.grid, "total"}), s.cell),
              kTemplateText);
    EXPECT_EQ(CellText(doc.Find({s.grid, s.row}), s.cell), kTemplateText);
  }
}

TEST(PositionalScheduleTest, NothingToWriteIsTrue) {
  for (const Schedule& s : kSchedules) {
    // Scalars and an empty object are treated like an empty list. This holds for the data as a
    // whole only; a scalar as a record raises an error.
    for (const char* text : {"null", "[]", "5", "\"text\"", "true", "{}"}) {
      TestTemplate doc(Table(s, 2));
      const std::string before = doc.Print();
      EXPECT_TRUE(s.fill(doc.declaration(), ParseJson(text)))
          << s.name << " " << text;
      EXPECT_EQ(doc.Print(), before) << s.name << " " << text;
    }
    // A grid without rows is still complete for these schedules, whereas the main table insists on
    // its four rows and returns false.
    TestTemplate no_rows(Wrap(s.table, Wrap(s.grid, "")));
    EXPECT_TRUE(s.fill(no_rows.declaration(), Records(s, 2))) << s.name;
  }
}

TEST(PositionalScheduleTest, MissingGridGivesFalse) {
  for (const Schedule& s : kSchedules) {
    const std::string rows = GridRows(s, 2);
    // Nothing at all, the grid without its table, the rows without their grid, and the grid inside
    // a table of another name: both levels must match before a row is written.
    const std::string templates[] = {
        "",
        Wrap(s.grid, rows),
        Wrap(s.table, rows),
        Wrap("zzssyyybnsr00_other", Wrap(s.grid, rows)),
    };
    for (const std::string& content : templates) {
      TestTemplate doc(content);
      const std::string before = doc.Print();
      EXPECT_FALSE(s.fill(doc.declaration(), Records(s, 2)))
          << s.name << " " << content;
      EXPECT_EQ(doc.Print(), before);
    }
    EXPECT_FALSE(s.fill(nullptr, Records(s, 2))) << s.name;
  }
}

TEST(PositionalScheduleTest, WrongTypesRaiseLogicError) {
  for (const Schedule& s : kSchedules) {
    const std::string member = std::string("\"") + s.member + "\"";
    // An object with members is no list of records, and a record must be an object or null. An
    // amount given as the string "100" is refused, not converted.
    std::vector<std::string> datas = {"{\"a\": 1}",
                                      "[5]",
                                      "[[]]",
                                      "[\"x\"]",
                                      "[{" + member + ": \"100\"}]",
                                      "[{" + member + ": [1]}]"};
    if (s.count != nullptr) {
      const std::string count = std::string("\"") + s.count + "\"";
      datas.push_back("[{" + count + ": \"3\"}]");
      // 3000000000 is a valid JSON number but exceeds the largest 32-bit int, 2147483647, so the
      // count cannot take it.
      datas.push_back("[{" + count + ": 3000000000}]");
    }
    for (const std::string& text : datas) {
      TestTemplate doc(Table(s, 2));
      EXPECT_THROW(s.fill(doc.declaration(), ParseJson(text)), Json::LogicError)
          << s.name << " " << text;
    }
  }
}

TEST(PositionalScheduleTest,
     ScheduleTwoCountIsAnIntegerAndAmountsHaveTwoDecimals) {
  struct Case {
    const char* row;
    const char* fs;
    const char* je;
    const char* se;
  };
  // The two formats treat fractions differently: the count 2.9 is cut to "2", while the amount
  // 12.345 is rounded to "12.35". Missing and null members give zero in the format of their own
  // cell.
  const Case cases[] = {
      {"{\"fs\": 3, \"je\": 1000, \"se\": 130}", "3", "1000.00", "130.00"},
      {"{\"je\": 5, \"se\": 6}", "0", "5.00", "6.00"},
      {"{\"fs\": 2.9, \"je\": 12.345, \"se\": 999999.99}", "2", "12.35",
       "999999.99"},
      {"{\"fs\": null, \"je\": null}", "0", "0.00", "0.00"},
      {"null", "0", "0.00", "0.00"},
      {"{}", "0", "0.00", "0.00"},
  };
  const Schedule& s = kSchedules[1];
  for (const Case& c : cases) {
    TestTemplate doc(Table(s, 1));
    ASSERT_TRUE(ZZS_FillSchedule2(doc.declaration(),
                                  ParseJson(std::string("[") + c.row + "]")));
    ExpectRowReads(Rows(s, doc)[0], "",
                   {{"fs", c.fs}, {"je", c.je}, {"se", c.se}});
  }
}

TEST(PositionalScheduleTest, ScheduleThreeRenamesThreeMembers) {
  const Schedule& s = kSchedules[2];
  TestTemplate doc(Table(s, 2));
  // The first record uses the members' names and its three amounts reach the renamed cells. The
  // second uses the cells' names, so none of its 9s may appear.
  ASSERT_TRUE(ZZS_FillSchedule3(
      doc.declaration(),
      ParseJson("[{\"hj\": 5000, \"bqykje\": 300, \"bqsjje\": 200},"
                " {\"msxse\": 9, \"bqykcje\": 9, \"bqsjkcje\": 9}]")));
  const auto rows = Rows(s, doc);
  ExpectRowReads(
      rows[0], "0.00",
      {{"msxse", "5000.00"}, {"bqykcje", "300.00"}, {"bqsjkcje", "200.00"}});
  ExpectRowReads(rows[1], "0.00");  // cell names as members are ignored
}

}  // namespace
