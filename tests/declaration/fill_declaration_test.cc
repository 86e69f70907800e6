#include "declaration/fill_declaration.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "declaration/declaration_fixture.h"
#include "support/temp_dir.h"

namespace {

const char kTemplatePath[] =
    QUORVANE_SOURCE_DIR "/data/Lib/增值税报表一般纳税人.xml";
// The trailing slash is needed, because SampleTable appends the table code directly.
const char kSampleDir[] =
    QUORVANE_SOURCE_DIR "/tools/sandbox/returns/SAMPLE-2026-11/";
// Deliberately not the path the template is loaded from: the failure causes must show the name
// passed to the fill, so a cause built from anything else would not match.
const wchar_t kTemplateName[] = L"/host/Lib/template.xml";

// The tables as the run log names them, in their order (UTF-8). A failed
// fetch is named by the label and "获取失败".
const struct {
  const char* code;
  // Kept in UTF-8 here; it has to go through Utf8ToAnsi before it is compared with what the fill
  // reports.
  const char* label;
} kSteps[] = {
    {"zzs102000", "主表"},   {"zzs102010", "附表一"},
    {"zzs102020", "附表二"}, {"zzs102030", "附表三"},
    {"zzs102040", "附表四"}, {"zzs102050", "附表五（附加税）"},
    {"zzs101020", "减税"},   {"zzs101021", "免税"},
};

Json::Value SampleTable(const std::string& code) {
  SCOPED_TRACE(code);
  return declaration_test::ParseJson(
      ReadFileBytes(kSampleDir + code + ".json"));
}

// The sample return's tables, each asked for recorded; the table
// `fail_code` fails.
class SampleTables : public CTableSource {
 public:
  bool Fetch(const char* code, const std::string& label, Json::Value* data,
             std::string* cause) override {
    asked.push_back(code);
    labels.push_back(label);
    if (code == fail_code) {
      *cause = "refused " + fail_code;
      return false;
    }
    const auto given = replaced.find(code);
    *data = given != replaced.end() ? given->second : SampleTable(code);
    return true;
  }

  // Each Progress as "done/total label > next", and after it the fetches.
  bool Progress(size_t done, size_t total, const std::string& label,
                const std::string& next, Failure* failure) override {
    asked.push_back(std::to_string(done) + "/" + std::to_string(total) + " " +
                    label + " > " + next);
    if (done != stop_at) return true;
    return Fail("stopped", "at " + std::to_string(done), failure);
  }

  std::string fail_code;
  size_t stop_at = 99;  // the Progress that ends the fill
  // Tables given in place of the sample's, by code.
  std::map<std::string, Json::Value> replaced;
  std::vector<std::string> asked;  // codes, and the Progress
  std::vector<std::string> labels;
};

// The codes in `asked`, without the Progress.
std::vector<std::string> Codes(const std::vector<std::string>& asked) {
  std::vector<std::string> codes;
  for (const std::string& a : asked) {
    if (a.rfind("zzs", 0) == 0) codes.push_back(a);
  }
  return codes;
}

class FillDeclarationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // loaded template.
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
  }

  // Looked up afresh on each call, because loading the template again destroys the elements that
  // earlier pointers refer to. Needs a loaded document, since the root is not checked for null.
  tinyxml2::XMLElement* Declaration() {
    return document_.RootElement()->FirstChildElement("zzsybsbSbbdxxVO");
  }

  int Rows(const char* grid, const char* row) {
    return static_cast<int>(
        declaration_test::ChildElements(Declaration()
                                            ->FirstChildElement("zzsjmssbmxb")
                                            ->FirstChildElement(grid),
                                        row)
            .size());
  }

  tinyxml2::XMLDocument document_;
  SampleTables tables_;
  Failure failure_;
};

TEST_F(FillDeclarationTest, AsksForEachTableOnceInTheTableOrder) {
  std::vector<std::string> codes;
  std::vector<std::string> labels;
  for (const auto& step : kSteps) {
    codes.push_back(step.code);
    labels.push_back(step.label);
  }
  EXPECT_EQ(DeclarationTableCodes(), codes);
  ASSERT_TRUE(
      ZZS_FillDeclaration(&document_, kTemplateName, &tables_, &failure_))
      << failure_.cause;
  EXPECT_EQ(Codes(tables_.asked), codes);
  EXPECT_EQ(tables_.labels, labels);
}

// The source hears how far the fill has come: before the first table, and
// once each is handled (the reduction table when fetched), with the table
// it goes on with; a false answer ends the fill with the source's failure.
TEST_F(FillDeclarationTest, TellsTheSourceEachTableHandled) {
  ASSERT_TRUE(
      ZZS_FillDeclaration(&document_, kTemplateName, &tables_, &failure_));
  const std::vector<std::string> expected = {
      "0/8 主表 > 主表",
      "zzs102000",
      "1/8 主表 > 附表一",
      "zzs102010",
      "2/8 附表一 > 附表二",
      "zzs102020",
      "3/8 附表二 > 附表三",
      "zzs102030",
      "4/8 附表三 > 附表四",
      "zzs102040",
      "5/8 附表四 > 附表五（附加税）",
      "zzs102050",
      "6/8 附表五（附加税） > 减税",
      "zzs101020",
      "7/8 减税 > 免税",
      "zzs101021",
      "8/8 免税 > ",
  };
  EXPECT_EQ(tables_.asked, expected);

  for (const size_t stop : {0u, 3u, 8u}) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
    SampleTables tables;
    tables.stop_at = stop;
    EXPECT_FALSE(
        ZZS_FillDeclaration(&document_, kTemplateName, &tables, &failure_));
    EXPECT_EQ(failure_.label, "stopped");
    EXPECT_EQ(failure_.cause, "at " + std::to_string(stop));
    EXPECT_EQ(Codes(tables.asked).size(), stop);
  }
}

// The relief step gets the reduction table fetched before the exemption
// table: the sample's 3 reduction rows add 2 grid rows, its 4 exemption
// rows 1.
TEST_F(FillDeclarationTest, ReductionIsHeldForTheExemption) {
  // Counted before the fill, because the template brings rows of its own and only the growth is
  // known from the sample.
  const int reductions = Rows("zzsjmssbmxbjsxmGrid", "zzsjmssbmxbjsxmGridlbVO");
  const int exemptions = Rows("zzsjmssbmxbmsxmGrid", "zzsjmssbmxbmsxmGridlbVO");
  ASSERT_TRUE(
      ZZS_FillDeclaration(&document_, kTemplateName, &tables_, &failure_));
  EXPECT_EQ(Rows("zzsjmssbmxbjsxmGrid", "zzsjmssbmxbjsxmGridlbVO"),
            reductions + 2);
  EXPECT_EQ(Rows("zzsjmssbmxbmsxmGrid", "zzsjmssbmxbmsxmGridlbVO"),
            exemptions + 1);
}

TEST_F(FillDeclarationTest, FirstFailedFetchEndsTheFill) {
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    SCOPED_TRACE(kSteps[i].code);
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
    SampleTables tables;
    tables.fail_code = kSteps[i].code;
    EXPECT_FALSE(
        ZZS_FillDeclaration(&document_, kTemplateName, &tables, &failure_));
    EXPECT_EQ(failure_.label, std::string(kSteps[i].label) + "获取失败");
    EXPECT_EQ(failure_.cause, std::string("refused ") + kSteps[i].code);
    EXPECT_EQ(Codes(tables.asked).size(), i + 1);
  }
}

// A template without a table's elements fails at that table's step, naming
// the template.
TEST_F(FillDeclarationTest, TableMissingFromTheTemplateEndsTheFill) {
  const struct {
    const char* removed;  // below the declaration element; null: itself
    const char* label;
    const char* what;
    size_t asked;
  } cases[] = {
      {nullptr, "主表转化失败", "no element zzsybsbSbbdxxVO below its root", 1},
      {"zzssyyybnsr02_bqjxsemxb", "附表二转化失败",
       "the table's elements are missing", 3},
      {"zzsjmssbmxb", "减税、免税转化失败", "the table's elements are missing",
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* declaration = Declaration();
    if (c.removed == nullptr) {
      declaration->Parent()->DeleteChild(declaration);
    } else {
      declaration->DeleteChild(declaration->FirstChildElement(c.removed));
    }
    SampleTables tables;
    EXPECT_FALSE(
        ZZS_FillDeclaration(&document_, kTemplateName, &tables, &failure_));
    EXPECT_EQ(failure_.label, c.label);
    EXPECT_EQ(failure_.cause,
              "template /host/Lib/template.xml: " + std::string(c.what));
    EXPECT_EQ(Codes(tables.asked).size(), c.asked);
  }
}

// A main table without data would make a document of zeros: its fetch
// fails. Any other table may be nil, as any table may be an empty array or
// object: the fill goes on, and the template keeps what it holds there.
TEST_F(FillDeclarationTest, OnlyTheMainTableMustHoldData) {
  const Json::Value null_data;
  const Json::Value empty_array(Json::arrayValue);
  const Json::Value empty_object(Json::objectValue);
  const struct {
    const char* code;
    const Json::Value* data;
    bool filled;
  } rows[] = {
      {"zzs102000", &null_data, false},   {"zzs102000", &empty_array, true},
      {"zzs102000", &empty_object, true}, {"zzs102010", &null_data, true},
      {"zzs102050", &null_data, true},    {"zzs101020", &null_data, true},
      {"zzs102050", &empty_array, true},  {"zzs101021", &empty_array, true},
      {"zzs101021", &empty_object, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.code) + " " + row.data->toStyledString());
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
    SampleTables tables;
    tables.replaced[row.code] = *row.data;
    EXPECT_EQ(
        ZZS_FillDeclaration(&document_, kTemplateName, &tables, &failure_),
        row.filled);
    if (!row.filled) {
      EXPECT_EQ(failure_.label, "主表获取失败");
      EXPECT_EQ(failure_.cause,
                "the reply of code \"200\" holds no data (missing or null)");
      EXPECT_EQ(Codes(tables.asked).size(), 1u);
    }
  }
}

// A member of the wrong type ends the fill at the table it is in: the
// table's conversion step names it, the JSON library's text says what.
TEST_F(FillDeclarationTest, MemberOfTheWrongTypeNamesItsTable) {
  const struct {
    const char* code;
    const char* data;
    const char* label;
    size_t asked;
  } rows[] = {
      {"zzs102000", R"({"zzs102000s":[{"hc":"one"}]})", "主表转化失败", 1},
      {"zzs102030", R"([{"qcye":{}}])", "附表三转化失败", 4},
      {"zzs101020", R"([{},{"hc":"two"}])", "减税、免税转化失败", 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
    SampleTables tables;
    tables.replaced[row.code] = declaration_test::ParseJson(row.data);
    EXPECT_FALSE(
        ZZS_FillDeclaration(&document_, kTemplateName, &tables, &failure_));
    EXPECT_EQ(failure_.label, row.label);
    EXPECT_NE(failure_.cause.find("is not convertible"), std::string::npos)
        << failure_.cause;
    EXPECT_EQ(Codes(tables.asked).size(), row.asked);
  }
}

// The relief detail rows are counted before any is made; one more than a
// document takes (lowered here) fails the relief step.
TEST_F(FillDeclarationTest, ReliefRowsBeyondTheLimitFailBeforeAnyIsMade) {
  const int reductions = Rows("zzsjmssbmxbjsxmGrid", "zzsjmssbmxbjsxmGridlbVO");
  // The sample's relief tables add 3 rows.
  for (const size_t limit : {size_t{3}, size_t{2}}) {
    SCOPED_TRACE(limit);
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS);
    SampleTables tables;
    const bool filled = ZZS_FillDeclaration(&document_, kTemplateName, &tables,
                                            &failure_, limit);
    EXPECT_EQ(filled, limit == 3);
    if (!filled) {
      EXPECT_EQ(failure_.label, "减税、免税转化失败");
      EXPECT_EQ(failure_.cause,
                "the relief tables hold 3 rows, more than the 2 a document "
                "takes");
      EXPECT_EQ(Rows("zzsjmssbmxbjsxmGrid", "zzsjmssbmxbjsxmGridlbVO"),
                reductions);
    }
  }
}

TEST(PrintDeclarationTest, PrintsGbkOrUtf8WithoutAByteOrderMark) {
  const struct {
    const char* name;
    std::string (*print)(tinyxml2::XMLDocument*);
    const char* inner;  // the text of <b>
  } kPrints[] = {
      {"GBK", ZZS_PrintDeclaration, "\xD6\xD0"},
      {"UTF-8", ZZS_PrintDeclarationUtf8, "\xE4\xB8\xAD"},
  };
  for (const auto& p : kPrints) {
    SCOPED_TRACE(p.name);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("\xEF\xBB\xBF<?xml version=\"1.0\" "
                             "encoding=\"GBK\"?><a><b>\xE4\xB8\xAD</b></a>"),
              tinyxml2::XML_SUCCESS);
    EXPECT_EQ(p.print(&document),
              std::string("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<a>\n"
                          "    <b>") +
                  p.inner + "</b>\n</a>\n");
    EXPECT_TRUE(document.NoChildren());  // nothing of the DOM stays
  }
}

}  // namespace
