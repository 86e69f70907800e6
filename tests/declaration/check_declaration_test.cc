// The check of a declaration document: the sample return's document (the
// golden one, GBK as the library hands it out), each relation broken on its
// own, the rounding allowance, the encodings, and documents that cannot be
// read.
#include "declaration/check_declaration.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/xml_declaration.h"
#include "declaration/converters.h"
#include "support/temp_dir.h"

// Found by gtest beside the type it prints.
void PrintTo(CheckOutcome outcome, std::ostream* os) {
  *os << (outcome == CheckOutcome::kHolds    ? "kHolds"
          : outcome == CheckOutcome::kBroken ? "kBroken"
                                             : "kUnreadable");
}

namespace {

// The main table's columns (its "zbGridlbVO" rows) and schedule 2.
enum Column {
  kGeneralMonth,
  kGeneralYear,
  kRefundMonth,
  kRefundYear,
  kSchedule2
};

// A change of one cell of the sample document: main line `line` in
// `column`, or for kSchedule2 the tax of row `line`; `text`, when given,
// replaces the cell's text, else `cents` is added to its amount.
struct Change {
  Column column;
  int line;
  long long cents;
  const char* text = nullptr;
};

std::string SampleDocument() {
  return ReadFileBytes(QUORVANE_SOURCE_DIR "/tests/golden/SAMPLE-2026-11.xml");
}

// The n-th (from 0) child of `parent` named `name`, or null.
tinyxml2::XMLElement* NthChild(tinyxml2::XMLElement* parent, const char* name,
                               int n) {
  tinyxml2::XMLElement* child = parent->FirstChildElement(name);
  while (child != nullptr && n-- > 0) child = child->NextSiblingElement(name);
  return child;
}

tinyxml2::XMLElement* Declaration(tinyxml2::XMLDocument* document) {
  return document->RootElement()->FirstChildElement("zzsybsbSbbdxxVO");
}

tinyxml2::XMLElement* Cell(tinyxml2::XMLDocument* document, Column column,
                           int line) {
  tinyxml2::XMLElement* declaration = Declaration(document);
  if (column == kSchedule2) {
    return NthChild(declaration->FirstChildElement("zzssyyybnsr02_bqjxsemxb")
                        ->FirstChildElement("bqjxsemxbGrid"),
                    "bqjxsemxbGridlbVO", line - 1)
        ->FirstChildElement("se");
  }
  return NthChild(declaration->FirstChildElement("zzssyyybnsr_zb")
                      ->FirstChildElement("zbGrid"),
                  "zbGridlbVO", column)
      ->FirstChildElement(g_strZbFieldNames[line]);
}

// The sample document (GBK) after `changes`, and `edit` of its tree.
template <typename Edit>
std::string Edited(const std::vector<Change>& changes, Edit edit) {
  tinyxml2::XMLDocument document;
  const std::string utf8 = AnsiToUtf8(SampleDocument());
  EXPECT_EQ(document.Parse(utf8.data(), utf8.size()), tinyxml2::XML_SUCCESS);
  for (const Change& change : changes) {
    tinyxml2::XMLElement* cell = Cell(&document, change.column, change.line);
    if (change.text != nullptr) {
      cell->SetText(change.text);
      continue;
    }
    const long long cents =
        std::llround(std::strtod(cell->GetText(), nullptr) * 100) +
        change.cents;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  std::llabs(cents) / 100, std::llabs(cents) % 100);
    cell->SetText(text);
  }
  edit(&document);
  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  return Utf8ToAnsi(printer.CStr());
}

std::string Edited(const std::vector<Change>& changes) {
  return Edited(changes, [](tinyxml2::XMLDocument*) {});
}

struct Checked {
  CheckOutcome outcome;
  std::vector<std::string> lines;
};

Checked Check(const std::string& document) {
  Checked checked;
  checked.outcome =
      ZZS_CheckDeclaration(document.data(), document.size(), &checked.lines);
  return checked;
}

using Lines = std::vector<std::string>;

TEST(CheckDeclarationTest, SampleDocumentHoldsInGbkAndUtf8) {
  const std::string gbk = SampleDocument();
  ASSERT_NE(gbk.find("encoding=\"GBK\""), std::string::npos);
  const std::string utf8 = DeclareUtf8(AnsiToUtf8(gbk));
  const std::string undeclared = utf8.substr(utf8.find("?>") + 2);
  for (const std::string& document :
       {gbk, utf8, "\xEF\xBB\xBF" + utf8, undeclared}) {
    const Checked checked = Check(document);
    EXPECT_EQ(checked.outcome, CheckOutcome::kHolds);
    EXPECT_EQ(checked.lines, Lines{});
  }
}

// Each relation broken on its own: a change by one yuan (the row's signs
// times 100 cents) gives exactly the row's line; the same change by one
// cent is rounding and holds.
TEST(CheckDeclarationTest, EachRelationBrokenOnItsOwn) {
  struct Row {
    const char* name;
    std::vector<Change> changes;  // cents: the sign of the change
    std::string line;
  };
  const Row rows[] = {
      {"17 general month, through line 15",
       {{kGeneralMonth, 15, +1}},
       "主表 第17栏 应抵扣税额合计 一般项目本月数：12+13-14-15+16 = "
       "134339.00，表中为 134340.00"},
      {"17 refund month",
       {{kRefundMonth, 15, +1}},
       "主表 第17栏 应抵扣税额合计 即征即退项目本月数：12+13-14-15+16 = "
       "-1.00，表中为 0.00"},
      {"18, with 20 following it",
       {{kGeneralMonth, 18, +1}, {kGeneralMonth, 20, -1}},
       "主表 第18栏 实际抵扣税额 一般项目本月数：如17<11，则为17，否则为11 = "
       "134340.00，表中为 134341.00"},
      {"20",
       {{kGeneralMonth, 20, +1}},
       "主表 第20栏 期末留抵税额 一般项目本月数：17-18 = 0.00，表中为 1.00"},
      {"24 refund year, through line 23",
       {{kRefundYear, 23, +1}},
       "主表 第24栏 应纳税额合计 即征即退项目本年累计：19+21-23 = -1.00，"
       "表中为 0.00"},
      {"27 general year, through line 31",
       {{kGeneralYear, 31, +1}},
       "主表 第27栏 本期已缴税额 一般项目本年累计：28+29+30+31 = 457521.36，"
       "表中为 457520.36"},
      {"32 general year",
       {{kGeneralYear, 32, +1}},
       "主表 第32栏 期末未缴税额（多缴为负数） 一般项目本年累计：24+25+26-27 = "
       "31123.83，表中为 31124.83"},
      {"33",
       {{kGeneralMonth, 33, +1}},
       "主表 第33栏 欠缴税额（≥0） 一般项目本月数：25+26-27（小于0时为0） = "
       "0.00，表中为 1.00"},
      {"34",
       {{kGeneralMonth, 34, +1}},
       "主表 第34栏 本期应补(退)税额 一般项目本月数：24-28-29 = 31123.83，"
       "表中为 31124.83"},
      {"38 general year, through line 37",
       {{kGeneralYear, 37, +1}},
       "主表 第38栏 期末未缴查补税额 一般项目本年累计：16+22+36-37 = -1.00，"
       "表中为 0.00"},
      {"12 against schedule 2 line 12",
       {{kSchedule2, 13, +1}},
       "主表 第12栏 进项税额 一般项目本月数+即征即退项目本月数：附表二第12栏"
       "税额 = 135301.00，表中为 135300.00"},
      {"14 against schedule 2 line 13",
       {{kSchedule2, 14, -1}},
       "主表 第14栏 进项税额转出 一般项目本月数+即征即退项目本月数：附表二第"
       "13栏税额 = 959.00，表中为 960.00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (long long unit : {100LL, 1LL}) {
      std::vector<Change> changes = row.changes;
      for (Change& change : changes) change.cents *= unit;
      const Checked checked = Check(Edited(changes));
      if (unit == 100) {
        EXPECT_EQ(checked.outcome, CheckOutcome::kBroken);
        EXPECT_EQ(checked.lines, Lines{row.line});
      } else {
        EXPECT_EQ(checked.outcome, CheckOutcome::kHolds) << "by one cent";
        EXPECT_EQ(checked.lines, Lines{});
      }
    }
  }
}

// What holds: the branches of 18 and 33, the columns a relation is not
// printed for, and the allowance of one cent per cell taking part (20 reads
// three cells, the link of 12 its one schedule-2 cell and two main cells).
TEST(CheckDeclarationTest, BranchesColumnsAndTheRoundingAllowance) {
  struct Row {
    const char* name;
    std::vector<Change> changes;
    std::string line;  // empty: every relation holds
  };
  const Row rows[] = {
      {"18 is 11 when 17 is not below 11",
       {{kGeneralMonth, 11, -4000000},
        {kGeneralMonth, 18, -799617},
        {kGeneralMonth, 20, +799617}},
       ""},
      {"33 is 0 when 25+26-27 is negative",
       {{kGeneralMonth, 25, -100}, {kGeneralMonth, 32, -100}},
       ""},
      {"33 is the sum when it is positive",
       {{kGeneralMonth, 25, +100},
        {kGeneralMonth, 32, +100},
        {kGeneralMonth, 33, +100}},
       ""},
      {"17 is not printed for the general year", {{kGeneralYear, 15, 100}}, ""},
      {"38 is not printed for the refund month", {{kRefundMonth, 37, 100}}, ""},
      {"20 three cents off", {{kGeneralMonth, 20, 3}}, ""},
      {"20 four cents off",
       {{kGeneralMonth, 20, 4}},
       "主表 第20栏 期末留抵税额 一般项目本月数：17-18 = 0.00，表中为 0.04"},
      {"12 three cents off", {{kSchedule2, 13, 3}}, ""},
      {"12 four cents off",
       {{kSchedule2, 13, 4}},
       "主表 第12栏 进项税额 一般项目本月数+即征即退项目本月数：附表二第12栏"
       "税额 = 135300.04，表中为 135300.00"},
      {"a third decimal below 5 rounds down",
       {{kGeneralMonth, 20, 0, "0.0349"}},
       ""},
      {"a third decimal of 5 rounds up",
       {{kGeneralMonth, 20, 0, "0.035"}},
       "主表 第20栏 期末留抵税额 一般项目本月数：17-18 = 0.00，表中为 0.04"},
      {"blanks, no decimals, a minus sign",
       {{kGeneralMonth, 20, 0, " \n-0 "}, {kGeneralMonth, 13, 0, "0"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Checked checked = Check(Edited(row.changes));
    EXPECT_EQ(checked.outcome,
              row.line.empty() ? CheckOutcome::kHolds : CheckOutcome::kBroken);
    EXPECT_EQ(checked.lines, row.line.empty() ? Lines{} : Lines{row.line});
  }
}

TEST(CheckDeclarationTest, SeveralBrokenRelationsInTableOrder) {
  const Checked checked =
      Check(Edited({{kSchedule2, 14, -100}, {kGeneralMonth, 34, +100}}));
  EXPECT_EQ(checked.outcome, CheckOutcome::kBroken);
  ASSERT_EQ(checked.lines.size(), 2u);
  EXPECT_EQ(checked.lines[0].rfind("主表 第34栏 ", 0), 0u) << checked.lines[0];
  EXPECT_EQ(checked.lines[1].rfind("主表 第14栏 ", 0), 0u) << checked.lines[1];
}

// Documents that cannot be checked, each with its reason.
TEST(CheckDeclarationTest, UnreadableDocumentsSayWhy) {
  auto remove = [](const char* table) {
    return [table](tinyxml2::XMLDocument* document) {
      tinyxml2::XMLElement* declaration = Declaration(document);
      declaration->DeleteChild(declaration->FirstChildElement(table));
    };
  };
  auto remove_cell = [](tinyxml2::XMLDocument* document) {
    tinyxml2::XMLElement* cell = Cell(document, kGeneralMonth, 12);
    cell->Parent()->DeleteChild(cell);
  };
  auto remove_rows = [](const char* table, const char* grid, const char* row,
                        int keep) {
    return [=](tinyxml2::XMLDocument* document) {
      tinyxml2::XMLElement* g =
          Declaration(document)->FirstChildElement(table)->FirstChildElement(
              grid);
      while (tinyxml2::XMLElement* extra = NthChild(g, row, keep)) {
        g->DeleteChild(extra);
      }
    };
  };
  const std::string sample = SampleDocument();
  const std::string long_text = "12.00\n" + std::string(60, 'x');
  // A UTF-8 document whose cell holds bytes that are not UTF-8.
  std::string ill_formed =
      DeclareUtf8(AnsiToUtf8(Edited({{kGeneralMonth, 13, 0, "x"}})));
  ill_formed.replace(ill_formed.find("<sqldse>x<") + 8, 1, "\xff\xc3");
  struct Row {
    const char* name;
    std::string document;
    std::string reason;  // the whole reason, or its start when `whole` is
    bool whole = true;   // false
  };
  const Row rows[] = {
      {"empty", "", "文档不是 XML：Error=XML_ERROR_EMPTY_DOCUMENT", false},
      {"not XML", "no XML at all", "文档不是 XML：Error=", false},
      {"cut short", sample.substr(0, sample.size() / 2),
       "文档不是 XML：Error=", false},
      {"a NUL byte", sample.substr(0, 10) + '\0' + sample.substr(10),
       "文档不是 XML：第 11 个字节是 NUL"},
      {"another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "文档的编码 “ISO-8859-1” 不受支持：只读 GBK 与 UTF-8"},
      {"no declaration element", "<taxDeclaration><a/></taxDeclaration>",
       "文档中没有 zzsybsbSbbdxxVO"},
      {"no main table", Edited({}, remove("zzssyyybnsr_zb")),
       "文档中没有主表 zzssyyybnsr_zb/zbGrid"},
      {"three main rows",
       Edited({}, remove_rows("zzssyyybnsr_zb", "zbGrid", "zbGridlbVO", 3)),
       "主表 zbGrid 中的 zbGridlbVO 不足 4 行"},
      {"no schedule 2", Edited({}, remove("zzssyyybnsr02_bqjxsemxb")),
       "文档中没有附表二 zzssyyybnsr02_bqjxsemxb/bqjxsemxbGrid"},
      {"13 rows of schedule 2",
       Edited({}, remove_rows("zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid",
                              "bqjxsemxbGridlbVO", 13)),
       "附表二 第13栏 税额：附表二的 bqjxsemxbGridlbVO 不足 14 行"},
      {"a missing cell", Edited({}, remove_cell),
       "主表 第12栏 进项税额 一般项目本月数：文档中没有 jxse"},
      {"a cell holding text", Edited({{kGeneralMonth, 25, 0, "abc"}}),
       "主表 第25栏 期初未缴税额（多缴为负数） 一般项目本月数：qcwjse 的 "
       "“abc” 不是金额"},
      {"an empty cell", Edited({{kRefundYear, 31, 0, ""}}),
       "主表 第31栏 本期缴纳欠缴税额 即征即退项目本年累计：bqjnqjse 的 “” "
       "不是金额"},
      {"a long text of two lines",
       Edited({{kGeneralMonth, 16, 0, long_text.c_str()}}),
       "主表 第16栏 按适用税率计算的纳税检查应补缴税额 一般项目本月数："
       "syslNsjcybjse 的 “12.00\\n" +
           std::string(34, 'x') + "…” 不是金额"},
      {"17 digits", Edited({{kGeneralMonth, 13, 0, "12345678901234567"}}),
       "主表 第13栏 上期留抵税额 一般项目本月数：sqldse 的 "
       "“12345678901234567” 不是金额"},
      {"an exponent", Edited({{kGeneralMonth, 13, 0, "1e3"}}),
       "主表 第13栏 上期留抵税额 一般项目本月数：sqldse 的 “1e3” 不是金额"},
      {"a point without decimals", Edited({{kGeneralMonth, 13, 0, "12."}}),
       "主表 第13栏 上期留抵税额 一般项目本月数：sqldse 的 “12.” 不是金额"},
      {"ill-formed UTF-8 in a cell", ill_formed,
       "主表 第13栏 上期留抵税额 一般项目本月数：sqldse 的 "
       "“\xEF\xBF\xBD\xEF\xBF\xBD” 不是金额"},
      {"a plus sign", Edited({{kGeneralMonth, 13, 0, "+1.00"}}),
       "主表 第13栏 上期留抵税额 一般项目本月数：sqldse 的 “+1.00” 不是金额"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Checked checked = Check(row.document);
    EXPECT_EQ(checked.outcome, CheckOutcome::kUnreadable);
    ASSERT_EQ(checked.lines.size(), 1u);
    if (row.whole) {
      EXPECT_EQ(checked.lines[0], row.reason);
    } else {
      EXPECT_EQ(checked.lines[0].rfind(row.reason, 0), 0u) << checked.lines[0];
    }
    EXPECT_EQ(checked.lines[0].find('\n'), std::string::npos);
  }
}

}  // namespace
