/*
 * Writes the main table's report lines into four rows of the grid, turning the layout on its side:
 * a report line becomes a column of cells. The line's hc picks the cell name from
 * g_strZbFieldNames, and its four amounts go to that cell in the four rows, in kZbRowMembers
 * order. Grid and rows are looked up before the first cell is written.
 */
#include "declaration/cells.h"
#include "declaration/converters.h"

// Indexed directly by a line's hc, which starts at 1, so slot 0 is only a filler: hc 11 selects
// "xxse".
const char* const g_strZbFieldNames[kZbLineCount + 1] = {
    "",
    "asysljsxse",      // 1
    "yshwxse",         // 2
    "yslwxse",         // 3
    "syslNsjctzxse",   // 4
    "ajybfjsxse",      // 5
    "jybfNsjctzxse",   // 6
    "mdtbfckxse",      // 7
    "msxse",           // 8
    "mshwxse",         // 9
    "mslwxse",         // 10
    "xxse",            // 11
    "jxse",            // 12
    "sqldse",          // 13
    "jxsezc",          // 14
    "mdtytse",         // 15
    "syslNsjcybjse",   // 16
    "ydksehj",         // 17
    "sjdkse",          // 18
    "ynse",            // 19
    "qmldse",          // 20
    "jybfYnse",        // 21
    "jybfNsjcybjse",   // 22
    "ynsejze",         // 23
    "ynsehj",          // 24
    "qcwjse",          // 25
    "ssckkjzyjkstse",  // 26
    "bqyjse",          // 27
    "fcyjse",          // 28
    "ckkjzyjksyjse",   // 29
    "bqjnsqynse",      // 30
    "bqjnqjse",        // 31
    "qmwjse",          // 32
    "qmwjseQjse",      // 33
    "bqybtse",         // 34
    "jzjtsjtse",       // 35
    "qcwjcbse",        // 36
    "bqrkcbse",        // 37
    "qmwjcbse",        // 38
    "bqybtsecjs",      // 39
    "bqybtsejyfj",     // 40
    "bqybtsedfjyfj",   // 41
};

namespace {

constexpr int kZbRowCount = 4;
const char kZbRowName[] = "zbGridlbVO";

// The line record member each grid row takes, in row order.
const char* const kZbRowMembers[kZbRowCount] = {"byLbxm", "bnLbxm", "byJzjtxm",
                                                "bnJzjtxm"};

}  // namespace

bool ZZS_FillMainTable(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  tinyxml2::XMLElement* grid =
      FindTableGrid(declaration, "zzssyyybnsr_zb", "zbGrid");
  if (grid == nullptr) return false;
  tinyxml2::XMLElement* rows[kZbRowCount];
  if (!FirstRows(grid, kZbRowName, rows)) return false;

  // A missing array reads as null with size 0: no cell is written and the result is still true.
  const Json::Value& lines = data["zzs102000s"];
  const Json::ArrayIndex count = lines.size();
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const Json::Value& line = lines[i];
    // Every member is read before the line number is judged, so a bad
    // member fails the same way on every line.
    const int hc = line["hc"].asInt();
    double amounts[kZbRowCount];
    for (int r = 0; r < kZbRowCount; ++r) {
      amounts[r] = line[kZbRowMembers[r]].asDouble();
    }
    // hc indexes the name array below, so it must be in range; a missing hc reads as 0 and the
    // line is skipped.
    if (hc < 1 || hc > kZbLineCount) continue;
    for (int r = 0; r < kZbRowCount; ++r) {
      // A row without this cell is passed over, not extended. If two lines share an hc, the later
      // amounts replace the earlier.
      if (tinyxml2::XMLElement* cell =
              rows[r]->FirstChildElement(g_strZbFieldNames[hc])) {
        cell->SetText(FormatAmount(amounts[r]).c_str());
      }
    }
  }
  return true;
}
