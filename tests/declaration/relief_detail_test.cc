/*
 * Checks how ZZS_FillReliefDetail turns two JSON arrays, reductions and exemptions, into grid rows
 * of an XML declaration. Each test builds a small template from strings, runs the converter on
 * parsed JSON and reads the grids back. Row 0 of either array is skipped. Later reduction rows are
 * appended to their grid, while exemption rows 1 and 2 go into existing template rows and those
 * from 3 on are appended. Reductions are written first, so a failure over the exemption grid
 * leaves them in the document.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "declaration/converters.h"
#include "declaration/declaration_fixture.h"

namespace {

using namespace declaration_test;

using CellPairs = std::vector<std::pair<std::string, std::string>>;

// The two row names differ in a single letter, "j" against "m", and so do the grid names, which
// makes a swap easy to overlook.
const char kReductionRow[] = "zzsjmssbmxbjsxmGridlbVO";
const char kExemptionRow[] = "zzsjmssbmxbmsxmGridlbVO";

// The relief table: the reduction grid holds one row of its own, the
// exemption grid `template_rows` template rows, each with its own "ewbhxh".
std::string Relief(int template_rows = 3) {
  // Numbering starts at 1, so the template row at index 1 carries "ewbhxh" 2. Tests use that
  // offset to see that the template's own number survives.
  std::string exemption_rows;
  for (int k = 1; k <= template_rows; ++k) {
    exemption_rows += Wrap(kExemptionRow, Wrap("ewbhxh", std::to_string(k)));
  }
  return Wrap("zzsjmssbmxb", Wrap("zzsjmssbmxbjsxmGrid", Wrap("total", "tpl")) +
                                 Wrap("zzsjmssbmxbmsxmGrid", exemption_rows));
}

tinyxml2::XMLElement* ReductionGrid(TestTemplate& doc) {
  return doc.Find({"zzsjmssbmxb", "zzsjmssbmxbjsxmGrid"});
}
tinyxml2::XMLElement* ExemptionGrid(TestTemplate& doc) {
  return doc.Find({"zzsjmssbmxb", "zzsjmssbmxbmsxmGrid"});
}

// Report row i: "hc" 10 + i, "jmxzDm" "000i-100i" and `member` i + 0.25.
Json::Value DetailRow(int i, const char* member) {
  Json::Value row;
  // Starting at 10 keeps report numbers apart from the template's 1 to 3, so a number copied from
  // the wrong source shows.
  row["hc"] = 10 + i;
  row["jmxzDm"] = "000" + std::to_string(i) + "-100" + std::to_string(i);
  // A quarter is exact in binary, so the two-decimal text involves no rounding: row 2 holds 2.25
  // and must read "2.25".
  row[member] = i + 0.25;
  return row;
}

// The cells of a new row made from DetailRow(i, member) that are not
// "0.00"; `cell` is the member's.
std::map<std::string, std::string> DetailCells(int i, const char* cell) {
  // For i = 1 and cell "qcye" the result is "ewbhxh" "11", "hmc" "0001", "swsxDm" "1001" and
  // "qcye" "1.25". The two codes are the halves of "0001-1001".
  const std::string n = std::to_string(i);
  return {{"ewbhxh", std::to_string(10 + i)},
          {"hmc", "000" + n},
          {"swsxDm", "100" + n},
          {cell, n + ".25"}};
}

// An array whose row 0 would raise an error if it were read.
Json::Value Rows(int count, const char* member) {
  // `count` includes the bad row, so Rows(3, ...) gives two usable rows, with "hc" 11 and 12.
  Json::Value rows(Json::arrayValue);
  rows.append(
      ParseJson("{\"hc\": \"bad\", \"jmxzDm\": [1], \"jsxmQcye\": \"x\","
                " \"msxmXxs\": \"x\"}"));
  for (int i = 1; i < count; ++i) rows.append(DetailRow(i, member));
  return rows;
}

TEST(ReliefDetailTest, ReductionRowsAfterTheFirstAreAppended) {
  TestTemplate doc(Relief());
  ASSERT_TRUE(ZZS_FillReliefDetail(doc.declaration(), Rows(3, "jsxmQcye"),
                                   Json::Value(), doc.document()));
  // The grid held only "total" before the call, so three children mean that it was kept and two
  // rows were added behind it.
  const auto children = ChildElements(ReductionGrid(doc));
  ASSERT_EQ(children.size(), 3u);
  EXPECT_STREQ(children[0]->Name(), "total");
  EXPECT_STREQ(children[0]->GetText(), "tpl");
  // One index serves both sides: "total" takes child 0 just as the skipped row takes report index
  // 0.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_STREQ(children[i]->Name(), kReductionRow);
    SCOPED_TRACE("row " + std::to_string(i));
    ExpectRowReads(children[i], "0.00", DetailCells(i, "qcye"));
  }
}

TEST(ReliefDetailTest,
     ExemptionRowsOneAndTwoGoToTemplateRowsTheRestAreAppended) {
  TestTemplate doc(Relief());
  ASSERT_TRUE(ZZS_FillReliefDetail(doc.declaration(), Json::Value(),
                                   Rows(5, "msxmXxs"), doc.document()));
  // Five rows are the three from the template plus report rows 3 and 4. Report rows 1 and 2 add no
  // row of their own.
  const auto rows = ChildElements(ExemptionGrid(doc));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(CellList(rows[0]), (CellPairs{{"ewbhxh", "1"}}));
  // The comparison is ordered, so the amount must follow the template's cell. "ewbhxh" stays 2 and
  // does not become the report's 11, and no code cells are added to a template row.
  EXPECT_EQ(CellList(rows[1]),
            (CellPairs{{"ewbhxh", "2"}, {"mzzzsxmxse", "1.25"}}));
  EXPECT_EQ(CellList(rows[2]),
            (CellPairs{{"ewbhxh", "3"}, {"mzzzsxmxse", "2.25"}}));
  for (int j = 3; j <= 4; ++j) {
    EXPECT_STREQ(rows[j]->Name(), kExemptionRow);
    SCOPED_TRACE("row " + std::to_string(j));
    ExpectRowReads(rows[j], "0.00", DetailCells(j, "mzzzsxmxse"));
  }
  // Null reduction data adds nothing, which leaves "total" alone in the grid.
  EXPECT_EQ(ChildElements(ReductionGrid(doc)).size(), 1u);
}

TEST(ReliefDetailTest, NewRowFromASparseReportRow) {
  TestTemplate doc(Relief());
  // Exemption index 3 is the first that makes a new row, hence the three nulls in front of the
  // only object. On the reduction side index 1 is already enough.
  ASSERT_TRUE(ZZS_FillReliefDetail(
      doc.declaration(),
      ParseJson("[null, {\"hc\": 2, \"jmxzDm\": \"0001-0002\", \"jsxmQcye\": "
                "100}, {}]"),
      ParseJson("[null, null, null, {\"msxmMse\": 999999.99}]"),
      doc.document()));
  const auto reduction = ChildElements(ReductionGrid(doc), kReductionRow);
  ASSERT_EQ(reduction.size(), 2u);
  // Comparing the whole list fixes the order of the cells in a new row as well as their text.
  // Amounts the report lacks are written as "0.00", not left out.
  EXPECT_EQ(CellList(reduction[0]), (CellPairs{{"ewbhxh", "2"},
                                               {"hmc", "0001"},
                                               {"swsxDm", "0002"},
                                               {"qcye", "100.00"},
                                               {"bqfse", "0.00"},
                                               {"bqydjse", "0.00"},
                                               {"bqsjdjse", "0.00"},
                                               {"qmye", "0.00"}}));
  // An empty report object still makes a complete row, with number "0", empty codes and zero
  // amounts.
  EXPECT_EQ(CellList(reduction[1]), (CellPairs{{"ewbhxh", "0"},
                                               {"hmc", ""},
                                               {"swsxDm", ""},
                                               {"qcye", "0.00"},
                                               {"bqfse", "0.00"},
                                               {"bqydjse", "0.00"},
                                               {"bqsjdjse", "0.00"},
                                               {"qmye", "0.00"}}));
  const auto exemption = ChildElements(ExemptionGrid(doc), kExemptionRow);
  ASSERT_EQ(exemption.size(), 4u);
  // Index 3 is the appended row, behind the three from the template. The large amount must come
  // out in full, neither rounded nor in exponent form.
  EXPECT_EQ(CellList(exemption[3]), (CellPairs{{"ewbhxh", "0"},
                                               {"hmc", ""},
                                               {"swsxDm", ""},
                                               {"mzzzsxmxse", "0.00"},
                                               {"bqsjkcje", "0.00"},
                                               {"kchmsxse", "0.00"},
                                               {"msxsedyjxse", "0.00"},
                                               {"mse", "999999.99"}}));
}

TEST(ReliefDetailTest, ReliefCodeWithoutASecondPieceStillMakesTheRow) {
  struct Case {
    const char* jmxzDm;  // JSON text, or null for no member
    const char* hmc;
    const char* swsxDm;
  };
  // The first piece goes to "hmc", the second to "swsxDm", and a third such as "0003" is dropped.
  // The number 7 is read as the text "7". In the last case the JSON parser turns each escape into
  // a control character, which XML 1.0 does not allow, and both codes must come out without it.
  const Case cases[] = {
      {"\"0001-0002-0003\"", "0001", "0002"},
      {"\"0001-\"", "0001", ""},
      {"\"0001\"", "0001", ""},
      {"\"\"", "", ""},
      {"null", "", ""},
      {nullptr, "", ""},
      {"7", "7", ""},
      {"\"00\\u000101-\\u00010002\"", "0001", "0002"},
  };
  for (const Case& c : cases) {
    const std::string row =
        c.jmxzDm ? std::string("{\"jmxzDm\": ") + c.jmxzDm + "}" : "{}";
    TestTemplate doc(Relief());
    // The same row is placed at index 1 for reductions and index 3 for exemptions, the lowest
    // index at which each grid gains a new row.
    ASSERT_TRUE(ZZS_FillReliefDetail(
        doc.declaration(), ParseJson("[null, " + row + "]"),
        ParseJson("[null, null, null, " + row + "]"), doc.document()));
    for (tinyxml2::XMLElement* grid :
         {ReductionGrid(doc), ExemptionGrid(doc)}) {
      // New rows are added at the end, so the last child is the one under test.
      tinyxml2::XMLElement* added = grid->LastChildElement();
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(CellText(added, "hmc"), c.hmc) << row;
      EXPECT_EQ(CellText(added, "swsxDm"), c.swsxDm) << row;
    }
  }
}

TEST(ReliefDetailTest, TemplateRowsGainACellEvenWithoutData) {
  // The template rows are, in turn, empty, already holding the amount cell, and empty again. The
  // "other" element before the third shows that rows are counted by name and not by child
  // position.
  TestTemplate doc(
      Wrap("zzsjmssbmxb",
           Wrap("zzsjmssbmxbjsxmGrid", "") +
               Wrap("zzsjmssbmxbmsxmGrid",
                    Wrap(kExemptionRow, "") +
                        Wrap(kExemptionRow, Wrap("mzzzsxmxse", "tpl")) +
                        Wrap("other", "") + Wrap(kExemptionRow, ""))));
  ASSERT_TRUE(ZZS_FillReliefDetail(doc.declaration(), Json::Value(),
                                   Json::Value(), doc.document()));
  const auto rows = ChildElements(ExemptionGrid(doc), kExemptionRow);
  ASSERT_EQ(rows.size(), 3u);
  // The first template row matches the skipped report row 0 and so gains nothing.
  EXPECT_EQ(CellList(rows[0]), CellPairs{});
  // The amount is appended without looking for a cell of that name, so "tpl" stays and a second
  // cell with "0.00" follows it.
  EXPECT_EQ(CellList(rows[1]),
            (CellPairs{{"mzzzsxmxse", "tpl"}, {"mzzzsxmxse", "0.00"}}));
  EXPECT_EQ(CellList(rows[2]), (CellPairs{{"mzzzsxmxse", "0.00"}}));
  EXPECT_EQ(ChildElements(ReductionGrid(doc)).size(), 0u);
}

TEST(ReliefDetailTest, ShortOrNonArrayDataAddsNoRows) {
  struct Case {
    const char* reduction;
    const char* exemption;
  };
  // One reduction row and three exemption rows are the longest arrays that append nothing. For
  // reductions, scalars and an empty object pass as well, since jsoncpp reports their size as
  // zero.
  const Case cases[] = {{"[]", "[]"},
                        {"[{\"hc\": 1}]", "[{}, {}, {}]"},
                        {"{}", "null"},
                        {"5", "null"},
                        {"\"text\"", "[]"}};
  for (const Case& c : cases) {
    TestTemplate doc(Relief());
    ASSERT_TRUE(ZZS_FillReliefDetail(doc.declaration(), ParseJson(c.reduction),
                                     ParseJson(c.exemption), doc.document()))
        << c.reduction << " " << c.exemption;
    EXPECT_EQ(ChildElements(ReductionGrid(doc)).size(), 1u) << c.reduction;
    EXPECT_EQ(ChildElements(ExemptionGrid(doc)).size(), 3u) << c.exemption;
  }
}

TEST(ReliefDetailTest, MissingElementsGiveFalse) {
  const Json::Value reduction = Rows(2, "jsxmQcye");
  // In turn: no table, both grids outside the table, and a table without the reduction grid. The
  // data holds a usable reduction row, so an unchanged printout shows that these cases fail before
  // anything is written.
  const std::string unwritten[] = {
      "",
      Wrap("zzsjmssbmxbjsxmGrid", "") + Wrap("zzsjmssbmxbmsxmGrid", ""),
      Wrap("zzsjmssbmxb",
           Wrap("zzsjmssbmxbmsxmGrid", RowsXml(kExemptionRow, 3, ""))),
  };
  for (const std::string& content : unwritten) {
    TestTemplate doc(content);
    const std::string before = doc.Print();
    EXPECT_FALSE(ZZS_FillReliefDetail(doc.declaration(), reduction,
                                      Json::Value(), doc.document()))
        << content;
    EXPECT_EQ(doc.Print(), before) << content;
  }
  TestTemplate doc(Relief());
  const std::string before = doc.Print();
  EXPECT_FALSE(
      ZZS_FillReliefDetail(nullptr, reduction, Json::Value(), doc.document()));
  // The document pointer is needed too, and a null one is noticed before any row is added.
  EXPECT_FALSE(ZZS_FillReliefDetail(doc.declaration(), reduction, Json::Value(),
                                    nullptr));
  EXPECT_EQ(doc.Print(), before);

  // Exemption grid missing or short: false once the reduction rows are in.
  const std::string after_reduction[] = {
      Wrap("zzsjmssbmxb", Wrap("zzsjmssbmxbjsxmGrid", "")),
      Relief(0),
      Relief(1),
      Relief(2),
  };
  // Three template rows are required, so two are still too few.
  for (const std::string& content : after_reduction) {
    TestTemplate short_doc(content);
    EXPECT_FALSE(ZZS_FillReliefDetail(short_doc.declaration(), reduction,
                                      Rows(5, "msxmXxs"), short_doc.document()))
        << content;
    // `reduction` has one usable row, and it is in the grid although the call returned false. A
    // caller cannot take false to mean an untouched document.
    EXPECT_EQ(ChildElements(ReductionGrid(short_doc), kReductionRow).size(),
              1u);
    // No exemption row is appended.
    EXPECT_LE(ChildElements(ExemptionGrid(short_doc), kExemptionRow).size(),
              2u);
  }
}

TEST(ReliefDetailTest, WrongTypesRaiseLogicError) {
  struct Case {
    const char* reduction;
    const char* exemption;
  };
  // An object given as reductions fails only from two members on, when index 1 is reached.
  // Exemption indexes 1 and 2 are read whatever the size, so even an empty object fails there.
  // Numeric text is not converted, and 1e12 does not fit the integer read from "hc".
  const Case cases[] = {
      {"{\"a\": 1, \"b\": 2}",
       "null"},  // an object of one member reaches no row
      {"[null, 5]", "null"},
      {"[null, {\"hc\": \"2\"}]", "null"},
      {"[null, {\"hc\": 1e12}]", "null"},
      {"[null, {\"jmxzDm\": [\"0001\"]}]", "null"},
      {"[null, {\"jsxmQmye\": \"1\"}]", "null"},
      {"null", "5"},
      {"null", "{}"},
      {"null", "{\"a\": 1}"},
      {"null", "[null, {\"msxmXxs\": \"1\"}]"},
      {"null", "[null, null, null, {\"msxmMse\": {}}]"},
  };
  for (const Case& c : cases) {
    TestTemplate doc(Relief());
    EXPECT_THROW(ZZS_FillReliefDetail(doc.declaration(), ParseJson(c.reduction),
                                      ParseJson(c.exemption), doc.document()),
                 Json::LogicError)
        << c.reduction << " " << c.exemption;
  }
}

}  // namespace
