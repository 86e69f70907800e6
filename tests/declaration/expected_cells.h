// What the tests expect each converter to write: member -> cell lists
// written down here from the forms, apart from the converters' own tables.
#ifndef QUORVANE_TESTS_DECLARATION_EXPECTED_CELLS_H_
#define QUORVANE_TESTS_DECLARATION_EXPECTED_CELLS_H_

#include <vector>

namespace declaration_test {

// How a cell's text should read: an amount has two decimals (1000 reads "1000.00"), an integer has
// none (3 reads "3"), and text is kept apart from both.
enum class CellKind { kAmount, kInteger, kText };

// One member-to-cell pair. Both pointers refer to string literals, which live as long as the
// program, so entries can be copied freely and nothing has to be freed.
struct ExpectedCell {
  // The JSON member that supplies the value. Not a usable key in each entry: some schedule 5 texts
  // hold "(constant)" here because no member supplies them.
  const char* member;
  // The XML element written. One member can fill two cells, as jmxzdm fills both ssjmxzDm and
  // swsxDm, so an entry is identified by its cell rather than by its member.
  const char* cell;
  CellKind kind;
};

// Main table: cell name of lines 1 to 41 (index 0 is line 1).
inline const std::vector<const char*> kMainTableLines = {
    "asysljsxse",    "yshwxse",        "yslwxse",    "syslNsjctzxse",
    "ajybfjsxse",    "jybfNsjctzxse",  "mdtbfckxse", "msxse",
    "mshwxse",       "mslwxse",        "xxse",       "jxse",
    "sqldse",        "jxsezc",         "mdtytse",    "syslNsjcybjse",
    "ydksehj",       "sjdkse",         "ynse",       "qmldse",
    "jybfYnse",      "jybfNsjcybjse",  "ynsejze",    "ynsehj",
    "qcwjse",        "ssckkjzyjkstse", "bqyjse",     "fcyjse",
    "ckkjzyjksyjse", "bqjnsqynse",     "bqjnqjse",   "qmwjse",
    "qmwjseQjse",    "bqybtse",        "jzjtsjtse",  "qcwjcbse",
    "bqrkcbse",      "qmwjcbse",       "bqybtsecjs", "bqybtsejyfj",
    "bqybtsedfjyfj",
};
// Main table: the line record member of grid rows 1 to 4.
inline const std::vector<const char*> kMainTableRowMembers = {
    "byLbxm", "bnLbxm", "byJzjtxm", "bnJzjtxm"};

// No single rule turns these members into cells: hjXse loses its prefix and becomes xse, while
// hjXxse keeps it in hjXxynse, and nsjctzXse gains a "d". Take a new pair from the form instead of
// deriving it from its neighbours.
inline const std::vector<ExpectedCell> kSchedule1Cells = {
    {"zyfpXse", "kjskzzszyfpXse", CellKind::kAmount},
    {"zyfpXxse", "kjskzzszyfpXxynse", CellKind::kAmount},
    {"qtfpXse", "kjqtfpXse", CellKind::kAmount},
    {"qtfpXxse", "kjqtfpXxynse", CellKind::kAmount},
    {"wkjfpXse", "wkjfpXse", CellKind::kAmount},
    {"wkjfpXxse", "wkjfpXxynse", CellKind::kAmount},
    {"nsjctzXse", "nsjctzdxse", CellKind::kAmount},
    {"nsjctzXxse", "nsjctzXxynse", CellKind::kAmount},
    {"hjXse", "xse", CellKind::kAmount},
    {"hjXxse", "hjXxynse", CellKind::kAmount},
    {"hjJshj", "jshj", CellKind::kAmount},
    {"sjcke", "ysfwkcxmbqsjkcje", CellKind::kAmount},
    {"kchHsxse", "kchHsmsxse", CellKind::kAmount},
    {"kchXxse", "kchXxynse", CellKind::kAmount},
};

// Each member here has the same name as its cell, so this list cannot reveal a converter that
// reads by cell name. fs is a count and takes no decimals.
inline const std::vector<ExpectedCell> kSchedule2Cells = {
    {"fs", "fs", CellKind::kInteger},
    {"je", "je", CellKind::kAmount},
    {"se", "se", CellKind::kAmount},
};

// Three pairs change name (hj, bqykje, bqsjje) and three do not. A record that carries msxse
// instead of hj therefore leaves the msxse cell at "0.00".
inline const std::vector<ExpectedCell> kSchedule3Cells = {
    {"qcye", "qcye", CellKind::kAmount},
    {"qmye", "qmye", CellKind::kAmount},
    {"hj", "msxse", CellKind::kAmount},
    {"bqykje", "bqykcje", CellKind::kAmount},
    {"bqsjje", "bqsjkcje", CellKind::kAmount},
    {"bqfse", "bqfse", CellKind::kAmount},
};

// Schedule 4, lines 1 to 5 (tax offset).
inline const std::vector<ExpectedCell> kSchedule4OffsetCells = {
    {"qcye", "qcye", CellKind::kAmount},
    {"bqfse", "bqfse", CellKind::kAmount},
    {"qmye", "qmye", CellKind::kAmount},
    {"bqydje", "bqydjse", CellKind::kAmount},
    {"bqsjdje", "bqsjdjse", CellKind::kAmount},
};
// Schedule 4, lines from 6 on (additional deduction).
inline const std::vector<ExpectedCell> kSchedule4DeductionCells = {
    {"qcye", "qcye", CellKind::kAmount},
    {"bqfse", "bqfse", CellKind::kAmount},
    {"qmye", "qmye", CellKind::kAmount},
    {"bqtje", "bqzce", CellKind::kAmount},
    {"bqkdje", "bqkjjdkjxse", CellKind::kAmount},
    {"bqsjdje", "bqsjjjdkjxse", CellKind::kAmount},
};

// Schedule 5, amount cells of a surcharge row.
inline const std::vector<ExpectedCell> kSchedule5RowAmounts = {
    {"zzsse", "jsyj", CellKind::kAmount},
    {"sl", "sl1", CellKind::kAmount},
    {"bqynse", "ynse", CellKind::kAmount},
    {"jme", "jmse", CellKind::kAmount},
    {"bqyjse", "yjse1", CellKind::kAmount},
    {"bqyptse", "ybtse", CellKind::kAmount},
    {"bqdmje", "bqcjrhxqydmje", CellKind::kAmount},
    {"zzsxejmje", "zzsxejmje", CellKind::kAmount},
    {"zzsmdse", "zzsmdse", CellKind::kAmount},
    {"ldtsbqkce", "zzsldtse", CellKind::kAmount},
};
// Schedule 5, text cells of a surcharge row (member: where the text comes
// from, for reading only).
inline const std::vector<ExpectedCell> kSchedule5RowTexts = {
    {"(constant)", "rdyxqq", CellKind::kText},
    {"(constant)", "rdyxqz", CellKind::kText},
    {"(constant)", "phjzbl", CellKind::kText},
    {"jmxzdm", "ssjmxzDm", CellKind::kText},
    {"jmxzdm", "swsxDm", CellKind::kText},
    {"jyjmxzdm", "cjrhjmxzDm", CellKind::kText},
};
// Amounts that occur once per form, not once per surcharge row. The names differ by small
// insertions and losses: sqkdmje gains "ld", dqxzkcldtse loses "kc".
inline const std::vector<ExpectedCell> kSchedule5FormAmounts = {
    {"xztze", "dqxztze", CellKind::kAmount},
    {"sqkdmje", "sqldkdmje", CellKind::kAmount},
    {"xqkdmje", "jzxqkdmje", CellKind::kAmount},
    {"dqxzkcldtse", "dqxzldtse", CellKind::kAmount},
    {"sqjcldtse", "sqjcldtse", CellKind::kAmount},
    {"jzxqldtse", "jzxqldtse", CellKind::kAmount},
};
// Cell name only: it has no entry in the lists above, so a test must state the flag's expected
// value itself.
constexpr const char kSchedule5FormFlag[] = "bqsfsycjyhxqyjzzc";

// Relief detail: the amount cells of a new row, after "ewbhxh", "hmc" and
// "swsxDm".
inline const std::vector<ExpectedCell> kReductionAmounts = {
    {"jsxmQcye", "qcye", CellKind::kAmount},
    {"jsxmBqfse", "bqfse", CellKind::kAmount},
    {"jsxmBqydjse", "bqydjse", CellKind::kAmount},
    {"jsxmBqsjdjse", "bqsjdjse", CellKind::kAmount},
    {"jsxmQmye", "qmye", CellKind::kAmount},
};
// Unlike the reductions, where dropping the jsxm prefix gives the cell name, two exemption members
// are renamed outright: msxmXxs fills mzzzsxmxse and msxmMsxse fills msxsedyjxse.
inline const std::vector<ExpectedCell> kExemptionAmounts = {
    {"msxmXxs", "mzzzsxmxse", CellKind::kAmount},
    {"msxmBqsjkcje", "bqsjkcje", CellKind::kAmount},
    {"msxmKchmsxse", "kchmsxse", CellKind::kAmount},
    {"msxmMsxse", "msxsedyjxse", CellKind::kAmount},
    {"msxmMse", "mse", CellKind::kAmount},
};

}  // namespace declaration_test

#endif  // QUORVANE_TESTS_DECLARATION_EXPECTED_CELLS_H_
