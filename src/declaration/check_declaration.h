// The check of a filled declaration document against the form's own
// arithmetic: the relations the main table prints in its line-number column
// and its links to schedule 2, evaluated on the document's cells.
//
//   std::vector<std::string> lines;
//   if (ZZS_CheckDeclaration(bytes.data(), bytes.size(), &lines) !=
//       CheckOutcome::kHolds)
//     ... each line: a relation that fails, or why the document is
//     unreadable ...
#ifndef QUORVANE_DECLARATION_CHECK_DECLARATION_H_
#define QUORVANE_DECLARATION_CHECK_DECLARATION_H_

#include <cstddef>
#include <string>
#include <vector>

enum class CheckOutcome {
  kHolds,       // every relation holds
  kBroken,      // some relation fails
  kUnreadable,  // the document cannot be read as a declaration document
};

// Reads the `length` bytes at `document` as a declaration document, in the
// encoding its XML declaration names (GBK, GB2312 and CP936 read as GBK;
// UTF-8, also when it names none), a UTF-8 byte-order mark allowed (the
// document is then UTF-8), and evaluates every relation on the cells of
// the main table (the first four "zbGridlbVO" rows of
// "zzsybsbSbbdxxVO"/"zzssyyybnsr_zb"/"zbGrid": 一般项目本月数,
// 一般项目本年累计, 即征即退项目本月数, 即征即退项目本年累计) and of
// schedule 2 (its "bqjxsemxbGridlbVO" rows, line 12 the 13th).
//
// Amounts are compared in cents (a cell with more decimals is rounded half
// away from zero); a difference of at most one cent per cell taking part
// (the operands and the cells compared with them) is rounding and holds.
//
// Stores in *lines (replaced), in UTF-8, for kBroken one line per failing
// relation and column, in the order of the relation table: the table, the
// line and its name, the column, the relation, what it gives and what the
// document holds:
//   主表 第17栏 应抵扣税额合计 一般项目本月数：12+13-14-15+16 = 1234.56，表中为
//   1200.00
// for kUnreadable one line with the reason (not XML, with tinyxml2's
// error; a NUL byte; an encoding other than these; no "zzsybsbSbbdxxVO"; a
// grid, row or cell missing; a cell that is not an amount: optional
// blanks, an optional '-', at most 16 digits, optionally a point and
// digits); for kHolds nothing. A cell's text is quoted with its control
// characters escaped and cut at 40 characters, so every line is one line.
// Throws only std::bad_alloc, or platform::ConversionError when the system
// refuses to convert GBK.
// REQUIRES: lines is not null; document points to `length` bytes (it may
// be null when `length` is 0).
CheckOutcome ZZS_CheckDeclaration(const char* document, size_t length,
                                  std::vector<std::string>* lines);

#endif  // QUORVANE_DECLARATION_CHECK_DECLARATION_H_
