#include "declaration/check_declaration.h"

#include <tinyxml2.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/xml_declaration.h"
#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

// The main table's columns: its "zbGridlbVO" rows, in the template's order.
constexpr int kColumnCount = 4;
const char* const kColumnNames[kColumnCount] = {
    "一般项目本月数", "一般项目本年累计", "即征即退项目本月数",
    "即征即退项目本年累计"};
constexpr unsigned kGeneralMonth = 1u << 0;
constexpr unsigned kGeneralYear = 1u << 1;
constexpr unsigned kRefundMonth = 1u << 2;
constexpr unsigned kRefundYear = 1u << 3;
constexpr unsigned kMonths = kGeneralMonth | kRefundMonth;
constexpr unsigned kGeneral = kGeneralMonth | kGeneralYear;
constexpr unsigned kAllColumns =
    kGeneralMonth | kGeneralYear | kRefundMonth | kRefundYear;

// The main table's line names as the form prints them, by line number.
const char* const kZbLineNames[kZbLineCount + 1] = {
    "",
    "按适用税率计税销售额",                    // 1
    "应税货物销售额",                          // 2
    "应税劳务销售额",                          // 3
    "纳税检查调整的销售额",                    // 4
    "按简易办法计税销售额",                    // 5
    "纳税检查调整的销售额",                    // 6
    "免、抵、退办法出口销售额",                // 7
    "免税销售额",                              // 8
    "免税货物销售额",                          // 9
    "免税劳务销售额",                          // 10
    "销项税额",                                // 11
    "进项税额",                                // 12
    "上期留抵税额",                            // 13
    "进项税额转出",                            // 14
    "免、抵、退应退税额",                      // 15
    "按适用税率计算的纳税检查应补缴税额",      // 16
    "应抵扣税额合计",                          // 17
    "实际抵扣税额",                            // 18
    "应纳税额",                                // 19
    "期末留抵税额",                            // 20
    "简易计税办法计算的应纳税额",              // 21
    "按简易计税办法计算的纳税检查应补缴税额",  // 22
    "应纳税额减征额",                          // 23
    "应纳税额合计",                            // 24
    "期初未缴税额（多缴为负数）",              // 25
    "实收出口开具专用缴款书退税额",            // 26
    "本期已缴税额",                            // 27
    "分次预缴税额",                            // 28
    "出口开具专用缴款书预缴税额",              // 29
    "本期缴纳上期应纳税额",                    // 30
    "本期缴纳欠缴税额",                        // 31
    "期末未缴税额（多缴为负数）",              // 32
    "欠缴税额（≥0）",                          // 33
    "本期应补(退)税额",                        // 34
    "即征即退实际退税额",                      // 35
    "期初未缴查补税额",                        // 36
    "本期入库查补税额",                        // 37
    "期末未缴查补税额",                        // 38
    "城市维护建设税本期应补（退）税额",        // 39
    "教育费附加本期应补（退）费额",            // 40
    "地方教育附加本期应补（退）费额",          // 41
};

// Schedule 2's lines in the order of its "bqjxsemxbGridlbVO" rows.
constexpr std::string_view kSchedule2Lines[] = {
    "1",  "2",  "3",  "4",   "5",   "6",  "7",  "8a", "8b", "9",
    "10", "11", "12", "13",  "14",  "15", "16", "17", "18", "19",
    "20", "21", "22", "23a", "23b", "24", "25", "26", "27", "28",
    "29", "30", "31", "32",  "33",  "34", "35", "36"};

// The row (from 1) of schedule 2 that holds its line `line`; 0 for none.
constexpr int Schedule2Row(std::string_view line) {
  for (size_t i = 0; i < std::size(kSchedule2Lines); ++i) {
    if (kSchedule2Lines[i] == line) return static_cast<int>(i) + 1;
  }
  return 0;
}
static_assert(Schedule2Row("12") == 13 && Schedule2Row("13") == 14,
              "schedule 2 lists lines 8a and 8b before line 9");

enum Rule {
  kSum,           // the terms added up
  kLesser,        // the first term when below the second, else the second
  kNotBelowZero,  // kSum, and 0 in place of a negative sum
};

// Where a relation's terms lie and how it meets the main table's columns:
// on the main table (a line, in each column checked, the relation holding
// in each), or on schedule 2 (a row's tax "se"; the columns' cells of the
// checked line added up are what it gives).
enum Sheet { kMain, kSchedule2 };

// A relation's terms: kMain lines or kSchedule2 rows (Schedule2Row), each
// negative when it is taken away; 0 ends them. {12, 13, -14} is 12+13-14.
constexpr int kMaxTerms = 5;

struct Relation {
  int line;  // the main table's line whose cells are checked
  Rule rule;
  Sheet sheet;
  int terms[kMaxTerms];
  unsigned columns;  // kGeneralMonth ...
};

// The relations, one a row: the line they give, how and from which cells,
// in which columns; the comment above says where the form states it. A
// revision of the form is a change of rows here.
constexpr Relation kRelations[] = {
    // 主表栏次 17 = 12+13-14-15+16
    {17, kSum, kMain, {12, 13, -14, -15, 16}, kMonths},
    // 主表栏次 18：如 17<11，则为 17，否则为 11
    {18, kLesser, kMain, {17, 11}, kMonths},
    // 主表栏次 20 = 17-18
    {20, kSum, kMain, {17, -18}, kMonths},
    // 主表栏次 24 = 19+21-23
    {24, kSum, kMain, {19, 21, -23}, kAllColumns},
    // 主表栏次 27 = 28+29+30+31
    {27, kSum, kMain, {28, 29, 30, 31}, kAllColumns},
    // 主表栏次 32 = 24+25+26-27
    {32, kSum, kMain, {24, 25, 26, -27}, kAllColumns},
    // 主表栏次 33 = 25+26-27，印作 ≥0
    {33, kNotBelowZero, kMain, {25, 26, -27}, kMonths},
    // 主表栏次 34 = 24-28-29
    {34, kSum, kMain, {24, -28, -29}, kMonths},
    // 主表栏次 38 = 16+22+36-37
    {38, kSum, kMain, {16, 22, 36, -37}, kGeneral},
    // 主表第 12 栏填写说明：两列本月数之和 = 附表二第 12 栏税额
    {12, kSum, kSchedule2, {Schedule2Row("12")}, kMonths},
    // 主表第 14 栏填写说明：两列本月数之和 = 附表二第 13 栏税额
    {14, kSum, kSchedule2, {Schedule2Row("13")}, kMonths},
};

// Every row names cells that exist: the evaluation relies on it.
constexpr bool WellFormed(const Relation& relation) {
  if (relation.line < 1 || relation.line > kZbLineCount) return false;
  if (relation.columns == 0 || (relation.columns & ~kAllColumns) != 0)
    return false;
  const int last = relation.sheet == kMain
                       ? kZbLineCount
                       : static_cast<int>(std::size(kSchedule2Lines));
  int count = 0;
  for (int term : relation.terms) {
    if (term == 0) break;
    if (term < -last || term > last) return false;
    ++count;
  }
  return count > 0 && (relation.rule != kLesser || count == 2);
}
constexpr bool AllWellFormed() {
  for (const Relation& relation : kRelations) {
    if (!WellFormed(relation)) return false;
  }
  return true;
}
static_assert(AllWellFormed(), "a relation names a cell that does not exist");

// Integer digits an amount may have: the sums of a relation stay far
// inside int64_t.
constexpr size_t kMaxAmountDigits = 16;
// Characters of a cell's text a reason quotes.
constexpr size_t kQuotedCharacters = 40;

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The amount `text` in cents, rounded half away from zero; false when it is
// not an amount (see the header).
bool ParseCents(std::string_view text, int64_t* cents) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::string_view whole = text.substr(0, text.find('.'));
  std::string_view fraction;
  if (whole.size() < text.size()) {
    fraction = text.substr(whole.size() + 1);
    if (fraction.empty()) return false;
  }
  auto digits = [](std::string_view part) {
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  if (whole.empty() || whole.size() > kMaxAmountDigits || !digits(whole) ||
      !digits(fraction)) {
    return false;
  }
  int64_t value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  for (size_t i = 0; i < 2; ++i) {
    value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  if (fraction.size() > 2 && fraction[2] >= '5') ++value;
  *cents = negative ? -value : value;
  return true;
}

// "1234.56", "-0.50", "0.00".
std::string FormatCents(int64_t cents) {
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents)
                                       : static_cast<uint64_t>(cents);
  const unsigned hundredths = static_cast<unsigned>(magnitude % 100);
  return (cents < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
         static_cast<char>('0' + hundredths / 10) +
         static_cast<char>('0' + hundredths % 10);
}

// `text` made a part of one line of well-formed UTF-8: control characters
// escaped, each ill-formed sequence one U+FFFD.
std::string OneLine(const std::string& text) {
  return SanitizeXmlText(EscapeControls(text));
}

// A cell's text as a reason quotes it: on one line, at most
// kQuotedCharacters characters.
std::string Quoted(const char* text) {
  std::string cut;
  size_t characters = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // A byte that does not continue a UTF-8 sequence starts a character.
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80 &&
        ++characters > kQuotedCharacters) {
      cut += "…";
      break;
    }
    cut += *p;
  }
  return "“" + OneLine(cut) + "”";
}

std::string MainCellName(int line, int column) {
  return "主表 第" + std::to_string(line) + "栏 " + kZbLineNames[line] + " " +
         kColumnNames[column];
}

std::string Schedule2CellName(int row) {
  return "附表二 第" + std::string(kSchedule2Lines[row - 1]) + "栏 税额";
}

// The cells a check reads, found once.
class CCheckedCells {
 public:
  // Finds the main table's four rows and schedule 2's rows below the
  // declaration element of `document`; false with *reason when they are
  // missing.
  bool Find(tinyxml2::XMLDocument* document, std::string* reason) {
    tinyxml2::XMLElement* root = document->FirstChildElement();
    tinyxml2::XMLElement* declaration =
        root != nullptr ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;
    if (declaration == nullptr) {
      *reason = "文档中没有 zzsybsbSbbdxxVO";
      return false;
    }
    tinyxml2::XMLElement* main =
        FindTableGrid(declaration, "zzssyyybnsr_zb", "zbGrid");
    if (main == nullptr) {
      *reason = "文档中没有主表 zzssyyybnsr_zb/zbGrid";
      return false;
    }
    if (!FirstRows(main, "zbGridlbVO", main_rows_)) {
      *reason = "主表 zbGrid 中的 zbGridlbVO 不足 4 行";
      return false;
    }
    tinyxml2::XMLElement* schedule2 =
        FindTableGrid(declaration, "zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid");
    if (schedule2 == nullptr) {
      *reason = "文档中没有附表二 zzssyyybnsr02_bqjxsemxb/bqjxsemxbGrid";
      return false;
    }
    for (tinyxml2::XMLElement* row =
             schedule2->FirstChildElement("bqjxsemxbGridlbVO");
         row != nullptr && schedule2_rows_.size() < std::size(kSchedule2Lines);
         row = row->NextSiblingElement("bqjxsemxbGridlbVO")) {
      schedule2_rows_.push_back(row);
    }
    return true;
  }

  // The amount of the main table's line `line` in `column` (0 to 3); false
  // with *reason when its cell is missing or holds no amount.
  bool ReadMain(int line, int column, int64_t* cents,
                std::string* reason) const {
    return ReadCell(main_rows_[column], g_strZbFieldNames[line],
                    MainCellName(line, column), cents, reason);
  }

  // The same for the tax of schedule 2's row `row` (from 1).
  bool ReadSchedule2(int row, int64_t* cents, std::string* reason) const {
    const std::string name = Schedule2CellName(row);
    if (static_cast<size_t>(row) > schedule2_rows_.size()) {
      *reason = name + "：附表二的 bqjxsemxbGridlbVO 不足 " +
                std::to_string(row) + " 行";
      return false;
    }
    return ReadCell(schedule2_rows_[row - 1], "se", name, cents, reason);
  }

 private:
  static bool ReadCell(tinyxml2::XMLElement* row, const char* cell,
                       const std::string& name, int64_t* cents,
                       std::string* reason) {
    const tinyxml2::XMLElement* element = row->FirstChildElement(cell);
    if (element == nullptr) {
      *reason = name + "：文档中没有 " + cell;
      return false;
    }
    const char* text = element->GetText() != nullptr ? element->GetText() : "";
    if (!ParseCents(text, cents)) {
      *reason = name + "：" + cell + " 的 " + Quoted(text) + " 不是金额";
      return false;
    }
    return true;
  }

  tinyxml2::XMLElement* main_rows_[kColumnCount] = {};
  std::vector<tinyxml2::XMLElement*> schedule2_rows_;
};

// The number of terms of `relation`.
int TermCount(const Relation& relation) {
  int count = 0;
  while (count < kMaxTerms && relation.terms[count] != 0) ++count;
  return count;
}

// A term as the form names it, without its sign.
std::string TermText(const Relation& relation, int term) {
  const int at = term < 0 ? -term : term;
  if (relation.sheet == kMain) return std::to_string(at);
  return "附表二第" + std::string(kSchedule2Lines[at - 1]) + "栏税额";
}

// The relation as the form prints it: "12+13-14-15+16".
std::string Formula(const Relation& relation) {
  if (relation.rule == kLesser) {
    const std::string first = TermText(relation, relation.terms[0]);
    const std::string second = TermText(relation, relation.terms[1]);
    return "如" + first + "<" + second + "，则为" + first + "，否则为" + second;
  }
  std::string text;
  for (int i = 0; i < TermCount(relation); ++i) {
    const int term = relation.terms[i];
    if (term < 0 || i > 0) text += term < 0 ? "-" : "+";
    text += TermText(relation, term);
  }
  if (relation.rule == kNotBelowZero) text += "（小于0时为0）";
  return text;
}

// What `relation` gives from its terms' amounts `values`.
int64_t Apply(const Relation& relation, const int64_t* values) {
  if (relation.rule == kLesser) {
    return values[0] < values[1] ? values[0] : values[1];
  }
  int64_t sum = 0;
  for (int i = 0; i < TermCount(relation); ++i) {
    sum += relation.terms[i] < 0 ? -values[i] : values[i];
  }
  return relation.rule == kNotBelowZero && sum < 0 ? 0 : sum;
}

// Evaluates `relation` on `cells` in the columns `columns` (one column for
// kMain; all of them, added up, for kSchedule2) and appends its line to
// *lines when it fails. False with *reason when a cell cannot be read.
bool Evaluate(const Relation& relation, const CCheckedCells& cells,
              unsigned columns, std::vector<std::string>* lines,
              std::string* reason) {
  const int terms = TermCount(relation);
  int64_t values[kMaxTerms] = {};
  int64_t holds = 0;
  int taking_part = terms;
  std::string column_names;
  for (int column = 0; column < kColumnCount; ++column) {
    if ((columns & (1u << column)) == 0) continue;
    if (column_names.empty()) {
      for (int i = 0; i < terms; ++i) {
        const int at =
            relation.terms[i] < 0 ? -relation.terms[i] : relation.terms[i];
        const bool read = relation.sheet == kMain
                              ? cells.ReadMain(at, column, &values[i], reason)
                              : cells.ReadSchedule2(at, &values[i], reason);
        if (!read) return false;
      }
    } else {
      column_names += "+";
    }
    int64_t cents = 0;
    if (!cells.ReadMain(relation.line, column, &cents, reason)) return false;
    holds += cents;
    ++taking_part;
    column_names += kColumnNames[column];
  }
  const int64_t gives = Apply(relation, values);
  const int64_t difference = gives > holds ? gives - holds : holds - gives;
  if (difference > taking_part) {
    lines->push_back("主表 第" + std::to_string(relation.line) + "栏 " +
                     kZbLineNames[relation.line] + " " + column_names + "：" +
                     Formula(relation) + " = " + FormatCents(gives) +
                     "，表中为 " + FormatCents(holds));
  }
  return true;
}

// The document as UTF-8, as tinyxml2 reads it; false with *reason when its
// bytes or its declared encoding cannot be taken.
bool DocumentAsUtf8(std::string_view bytes, std::string* utf8,
                    std::string* reason) {
  if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
    *reason = "文档不是 XML：第 " +
              std::to_string(static_cast<const char*>(nul) - bytes.data() + 1) +
              " 个字节是 NUL";
    return false;
  }
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.compare(0, kBom.size(), kBom) == 0) {
    *utf8 = bytes.substr(kBom.size());
    return true;
  }
  size_t at = 0;
  size_t size = 0;
  std::string encoding;
  if (FindDeclaredEncoding(bytes, &at, &size)) {
    for (char c : bytes.substr(at, size)) {
      encoding += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  if (encoding.empty() || encoding == "UTF-8" || encoding == "UTF8") {
    *utf8 = bytes;
    return true;
  }
  if (encoding == "GBK" || encoding == "GB2312" || encoding == "CP936") {
    *utf8 = AnsiToUtf8(bytes.data(), bytes.size());
    return true;
  }
  *reason = "文档的编码 " +
            Quoted(std::string(bytes.substr(at, size)).c_str()) +
            " 不受支持：只读 GBK 与 UTF-8";
  return false;
}

CheckOutcome Unreadable(std::string reason, std::vector<std::string>* lines) {
  lines->assign(1, std::move(reason));
  return CheckOutcome::kUnreadable;
}

}  // namespace

CheckOutcome ZZS_CheckDeclaration(const char* document, size_t length,
                                  std::vector<std::string>* lines) {
  lines->clear();
  std::string reason;
  std::string utf8;
  if (!DocumentAsUtf8(std::string_view(length == 0 ? "" : document, length),
                      &utf8, &reason)) {
    return Unreadable(std::move(reason), lines);
  }
  tinyxml2::XMLDocument parsed;
  if (parsed.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) {
    // tinyxml2's text may name what it found in the document.
    return Unreadable("文档不是 XML：" + OneLine(parsed.ErrorStr()), lines);
  }
  // The DOM holds what is needed from here on.
  std::string().swap(utf8);
  CCheckedCells cells;
  if (!cells.Find(&parsed, &reason))
    return Unreadable(std::move(reason), lines);

  std::vector<std::string> broken;
  for (const Relation& relation : kRelations) {
    // A relation on the main table holds in each of its columns; one on
    // schedule 2 gives the columns' sum.
    unsigned sets[kColumnCount] = {relation.columns};
    if (relation.sheet == kMain) {
      for (int column = 0; column < kColumnCount; ++column) {
        sets[column] = relation.columns & (1u << column);
      }
    }
    for (unsigned columns : sets) {
      if (columns != 0 &&
          !Evaluate(relation, cells, columns, &broken, &reason)) {
        return Unreadable(std::move(reason), lines);
      }
    }
  }
  lines->swap(broken);
  return lines->empty() ? CheckOutcome::kHolds : CheckOutcome::kBroken;
}
