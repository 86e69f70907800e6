/*
 * Checks ZZS_FillSchedule5, which writes three fixed grid rows and then a form from one JSON
 * object. Report rows 0, 1 and 2 go to the second, third and first grid row. All three grid rows
 * are written even without report data, with constant dates, zero amounts and empty codes. Fewer
 * than three rows give false before anything is changed, but a missing form is noticed only after
 * the rows are written.
 */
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

constexpr char kFormFlag[] = "bqsfsycjyhxqyjzzc";

// A grid row and the form with the cells of the shipped template's.
std::string GridRowCells() {
  // The cell names come from the shipped template and not from a list kept here, so a cell in it
  // that the converter fails to write would still show the template's text.
  return CellsXml(ShippedCells({"zzsfjssb", "fjsxxGrid", "fjsxxGridlb"}));
}

std::string FormXml() {
  return Wrap("fjsxxForm", CellsXml(ShippedCells({"zzsfjssb", "fjsxxForm"})));
}

std::string Schedule5(int rows = 3, bool form = true) {
  // `rows` and `form` let a test leave out grid rows or the form, the parts whose absence the
  // converter must report.
  return Wrap("zzsfjssb",
              Wrap("fjsxxGrid", RowsXml("fjsxxGridlb", rows, GridRowCells())) +
                  (form ? FormXml() : std::string()));
}

std::vector<tinyxml2::XMLElement*> Rows(TestTemplate& doc) {
  return ChildElements(doc.Find({"zzsfjssb", "fjsxxGrid"}), "fjsxxGridlb");
}

tinyxml2::XMLElement* Form(TestTemplate& doc) {
  return doc.Find({"zzsfjssb", "fjsxxForm"});
}

// Report row i: "zzsse" i + 1, and codes naming it.
Json::Value SurchargeRow(int i) {
  Json::Value row;
  row["zzsse"] = i + 1;
  // The member is "jmxzdm" with a small "d", unlike "jmxzDm" in the relief detail data. JSON
  // member names are case-sensitive, so the two cannot be interchanged.
  row["jmxzdm"] = "000" + std::to_string(i) + "-100" + std::to_string(i);
  row["jyjmxzdm"] = "J" + std::to_string(i);
  return row;
}

// The cells of a grid row that are not "0.00" when report row `i` is
// SurchargeRow(i), or when it is missing (i < 0).
std::map<std::string, std::string> SurchargeCells(int i) {
  const std::string n = std::to_string(i);
  // These five are the cells that do not read "0.00" even without a report row: two constant dates
  // and three empty codes.
  std::map<std::string, std::string> cells = {{"rdyxqq", "2016-05-01 00:00:00"},
                                              {"rdyxqz", "9999-12-31 00:00:00"},
                                              {"ssjmxzDm", ""},
                                              {"swsxDm", ""},
                                              {"cjrhjmxzDm", ""}};
  if (i >= 0) {
    // For i = 0 this gives "jsyj" "1.00", "ssjmxzDm" "0000", "swsxDm" "1000" and "cjrhjmxzDm"
    // "J0", the text of SurchargeRow(0) after the split.
    cells["jsyj"] = std::to_string(i + 1) + ".00";
    cells["ssjmxzDm"] = "000" + n;
    cells["swsxDm"] = "100" + n;
    cells["cjrhjmxzDm"] = "J" + n;
  }
  return cells;
}

Json::Value Data(const Json::Value& rows, const Json::Value& form) {
  Json::Value data;
  data["zzs102050s"] = rows;
  data["zzs102050Jbxx"] = form;
  return data;
}

void ExpectConstants(tinyxml2::XMLElement* row) {
  EXPECT_EQ(CellText(row, "rdyxqq"), "2016-05-01 00:00:00");
  EXPECT_EQ(CellText(row, "rdyxqz"), "9999-12-31 00:00:00");
  EXPECT_EQ(CellText(row, "phjzbl"), "0.00");
}

TEST(Schedule5Test, ReportRowsGoToGridRowsTwoThreeOne) {
  TestTemplate doc(Schedule5());
  Json::Value rows(Json::arrayValue);
  for (int i = 0; i < 3; ++i) rows.append(SurchargeRow(i));
  Json::Value form;
  form["xztze"] = 7;
  form["dmzc"] = "0";
  ASSERT_TRUE(ZZS_FillSchedule5(doc.declaration(), Data(rows, form)));

  const auto grid = Rows(doc);
  ASSERT_EQ(grid.size(), 3u);
  // Read as grid row to report row: the first grid row takes report row 2, the second takes 0 and
  // the third takes 1. Other tests therefore look at index 1 for the first report row.
  const int report_row_of_grid_row[3] = {2, 0, 1};
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE("grid row " + std::to_string(g + 1));
    ExpectRowReads(grid[g], "0.00", SurchargeCells(report_row_of_grid_row[g]));
  }
  // "xztze" 7 becomes "7.00" in "dqxztze", and "dmzc" "0" gives the flag "N".
  ExpectRowReads(Form(doc), "0.00", {{"dqxztze", "7.00"}, {kFormFlag, "N"}});
}

TEST(Schedule5Test, RatesAndAmountsKeepTheirValue) {
  TestTemplate doc(Schedule5());
  // A single report row is enough, as it goes to the second grid row. The rate is written with two
  // decimals like the amounts, so 0.07 stays "0.07".
  ASSERT_TRUE(ZZS_FillSchedule5(
      doc.declaration(),
      ParseJson("{\"zzs102050s\": [{\"zzsse\": 1000, \"sl\": 0.07,"
                " \"bqynse\": 999999.99}]}")));
  tinyxml2::XMLElement* second = Rows(doc)[1];
  EXPECT_EQ(CellText(second, "jsyj"), "1000.00");
  EXPECT_EQ(CellText(second, "sl1"), "0.07");
  EXPECT_EQ(CellText(second, "ynse"), "999999.99");
}

TEST(Schedule5Test, CombinedReliefCodeIsSplitAtItsHyphens) {
  struct Case {
    const char* jmxzdm;  // JSON text of the member, or null for none
    const char* nature;
    const char* matter;
  };
  // The text before the first hyphen is the first code and the text up to the next hyphen the
  // second, so "0003" is dropped and "-0002" leaves the first code empty. Without a hyphen the
  // whole text is the first code, and the number 12 is read as "12".
  const Case cases[] = {
      {"\"0001-0002\"", "0001", "0002"},
      {"\"0001-0002-0003\"", "0001", "0002"},
      {"\"0001-\"", "0001", ""},
      {"\"-0002\"", "", "0002"},
      {"\"0001\"", "0001", ""},
      {"\"\"", "", ""},
      {"null", "", ""},
      {nullptr, "", ""},
      {"12", "12", ""},
      // Characters XML forbids are dropped from the codes.
      {"\"00\\u000101-00\\u001f02\"", "0001", "0002"},
  };
  for (const Case& c : cases) {
    TestTemplate doc(Schedule5());
    const std::string row =
        c.jmxzdm ? std::string("{\"jmxzdm\": ") + c.jmxzdm + "}" : "{}";
    ASSERT_TRUE(ZZS_FillSchedule5(
        doc.declaration(), ParseJson("{\"zzs102050s\": [" + row + "]}")));
    tinyxml2::XMLElement* second = Rows(doc)[1];
    EXPECT_EQ(CellText(second, "ssjmxzDm"), c.nature) << row;
    EXPECT_EQ(CellText(second, "swsxDm"), c.matter) << row;
  }
}

TEST(Schedule5Test, SecondReliefCodeAndReductionFlag) {
  struct Case {
    const char* row;
    const char* code;
  };
  // The second code is copied whole, without a split. A number is accepted and written as text,
  // and null counts as absent.
  const Case rows[] = {{"{\"jyjmxzdm\": 12}", "12"},
                       {"{\"jyjmxzdm\": \"0061\"}", "0061"},
                       {"{\"jyjmxzdm\": null}", ""},
                       {"{}", ""}};
  for (const Case& c : rows) {
    TestTemplate doc(Schedule5());
    ASSERT_TRUE(ZZS_FillSchedule5(
        doc.declaration(),
        ParseJson(std::string("{\"zzs102050s\": [") + c.row + "]}")));
    EXPECT_EQ(CellText(Rows(doc)[1], "cjrhjmxzDm"), c.code) << c.row;
  }

  struct Flag {
    const char* form;
    const char* flag;
  };
  // Only the text "0" or the integer 0 gives "N"; everything else here, including an absent form,
  // gives "Y". The real number 0.0 gives "Y" too, which fits a comparison of text, since jsoncpp
  // writes it as "0.0".
  const Flag flags[] = {{"{\"dmzc\": \"0\"}", "N"},
                        {"{\"dmzc\": 0}", "N"},
                        {"{\"dmzc\": \"1\"}", "Y"},
                        {"{\"dmzc\": 0.0}", "Y"},
                        {"{\"dmzc\": null}", "Y"},
                        {"{}", "Y"},
                        {"null", "Y"}};
  for (const Flag& f : flags) {
    TestTemplate doc(Schedule5());
    ASSERT_TRUE(ZZS_FillSchedule5(
        doc.declaration(),
        ParseJson(std::string("{\"zzs102050Jbxx\": ") + f.form + "}")));
    EXPECT_EQ(CellText(Form(doc), kFormFlag), f.flag) << f.form;
  }
}

TEST(Schedule5Test, MissingReportRowsStillGetTheConstants) {
  // Null, an absent member, a null member and an empty array all mean that there are no report
  // rows, and the result is still true.
  const char* const datas[] = {"null", "{}", "{\"zzs102050s\": null}",
                               "{\"zzs102050s\": []}"};
  for (const char* text : datas) {
    TestTemplate doc(Schedule5());
    ASSERT_TRUE(ZZS_FillSchedule5(doc.declaration(), ParseJson(text))) << text;
    // Calling SurchargeCells with -1 asks for the cells of a row without report data. The
    // template's text must be gone from the whole row, not just from the cells with constants.
    for (tinyxml2::XMLElement* row : Rows(doc)) {
      ExpectRowReads(row, "0.00", SurchargeCells(-1));
    }
    ExpectRowReads(Form(doc), "0.00", {{kFormFlag, "Y"}});
  }
}

TEST(Schedule5Test, OnlyTheFirstThreeReportRowsAreRead) {
  TestTemplate one(Schedule5());
  Json::Value single(Json::arrayValue);
  single.append(SurchargeRow(0));
  ASSERT_TRUE(
      ZZS_FillSchedule5(one.declaration(), Data(single, Json::Value())));
  // The only report row is in the second grid row. The other two are written as empty ones.
  ExpectRowReads(Rows(one)[1], "0.00", SurchargeCells(0));
  ExpectRowReads(Rows(one)[2], "0.00", SurchargeCells(-1));
  ExpectRowReads(Rows(one)[0], "0.00", SurchargeCells(-1));

  TestTemplate five(Schedule5(4));  // a fourth grid row is not the converter's
  Json::Value rows(Json::arrayValue);
  for (int i = 0; i < 5; ++i) rows.append(SurchargeRow(i));
  ASSERT_TRUE(ZZS_FillSchedule5(five.declaration(), Data(rows, Json::Value())));
  const auto grid = Rows(five);
  ExpectRowReads(grid[0], "0.00", SurchargeCells(2));
  ExpectRowReads(grid[1], "0.00", SurchargeCells(0));
  ExpectRowReads(grid[2], "0.00", SurchargeCells(1));
  // Report rows 3 and 4 are ignored too and do not spill over into the spare grid row, which keeps
  // its text.
  ExpectRowReads(grid[3], kTemplateText);
}

TEST(Schedule5Test, MissingElementsGiveFalse) {
  const std::string rows = RowsXml("fjsxxGridlb", 3, GridRowCells());
  // In turn: no table, no grid, a grid outside the table, two rows, no rows, and two rows followed
  // by an "other" element with the same cells. The last shows that only elements with the row name
  // count towards the three.
  const std::string unwritten[] = {
      "",
      Wrap("zzsfjssb", FormXml()),
      Wrap("fjsxxGrid", rows) + Wrap("zzsfjssb", FormXml()),
      Schedule5(2),
      Schedule5(0),
      Wrap("zzsfjssb",
           Wrap("fjsxxGrid", RowsXml("fjsxxGridlb", 2, GridRowCells()) +
                                 Wrap("other", GridRowCells())) +
               FormXml()),
  };
  for (const std::string& content : unwritten) {
    TestTemplate doc(content);
    const std::string before = doc.Print();
    // An empty object is valid input, so the false result comes from the template alone.
    EXPECT_FALSE(ZZS_FillSchedule5(doc.declaration(), ParseJson("{}")))
        << content;
    EXPECT_EQ(doc.Print(), before) << content;
  }
  EXPECT_FALSE(ZZS_FillSchedule5(nullptr, ParseJson("{}")));

  // Without the form the grid rows are written first.
  TestTemplate no_form(Schedule5(3, false));
  // Unlike the cases above, this one returns false with the document changed: the first report row
  // is already in the second grid row and the constants are in place.
  EXPECT_FALSE(ZZS_FillSchedule5(
      no_form.declaration(), ParseJson("{\"zzs102050s\": [{\"zzsse\": 5}]}")));
  EXPECT_EQ(CellText(Rows(no_form)[1], "jsyj"), "5.00");
  ExpectConstants(Rows(no_form)[0]);
}

TEST(Schedule5Test, WrongTypesRaiseLogicError) {
  // The first case shows that the data itself must be an object or null, since even an empty array
  // fails. An empty object for "zzs102050s" fails as well, though schedules 1 to 4 accept one as
  // their rows. Codes may be text or numbers, but arrays and objects are refused.
  const char* const datas[] = {
      "[]",
      "{\"zzs102050s\": {\"a\": 1}}",
      "{\"zzs102050s\": {}}",
      "{\"zzs102050s\": 3}",
      "{\"zzs102050s\": [5]}",
      "{\"zzs102050s\": [{\"zzsse\": \"1000\"}]}",
      "{\"zzs102050s\": [{\"jmxzdm\": [\"0001\"]}]}",
      "{\"zzs102050s\": [{\"jyjmxzdm\": {}}]}",
      "{\"zzs102050Jbxx\": {\"xztze\": \"1\"}}",
      "{\"zzs102050Jbxx\": {\"dmzc\": []}}",
      "{\"zzs102050Jbxx\": 5}",
  };
  for (const char* text : datas) {
    TestTemplate doc(Schedule5());
    EXPECT_THROW(ZZS_FillSchedule5(doc.declaration(), ParseJson(text)),
                 Json::LogicError)
        << text;
  }
}

}  // namespace
