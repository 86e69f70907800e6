/*
 * Fills the grid of schedule 1 by position: the place of a report row in the array, not a number
 * inside it, decides which grid row it goes to. kFields then maps the record's members to that
 * row's cells, all of them amounts.
 */
#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

const char kRowName[] = "bqxsqkmxbGridlbVO";

// Record member -> cell, in the order the cells are written.
const CellField kFields[] = {
    {"zyfpXse", "kjskzzszyfpXse", CellForm::kAmount},
    {"zyfpXxse", "kjskzzszyfpXxynse", CellForm::kAmount},
    {"qtfpXse", "kjqtfpXse", CellForm::kAmount},
    {"qtfpXxse", "kjqtfpXxynse", CellForm::kAmount},
    {"wkjfpXse", "wkjfpXse", CellForm::kAmount},
    {"wkjfpXxse", "wkjfpXxynse", CellForm::kAmount},
    {"nsjctzXse", "nsjctzdxse", CellForm::kAmount},
    {"nsjctzXxse", "nsjctzXxynse", CellForm::kAmount},
    {"hjXse", "xse", CellForm::kAmount},
    {"hjXxse", "hjXxynse", CellForm::kAmount},
    {"hjJshj", "jshj", CellForm::kAmount},
    {"sjcke", "ysfwkcxmbqsjkcje", CellForm::kAmount},
    {"kchHsxse", "kchHsmsxse", CellForm::kAmount},
    {"kchXxse", "kchXxynse", CellForm::kAmount},
};

}  // namespace

bool ZZS_FillSchedule1(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  tinyxml2::XMLElement* grid =
      FindTableGrid(declaration, "zzssyyybnsr01_bqxsqkmxb", "bqxsqkmxbGrid");
  if (grid == nullptr) return false;
  // Nothing comes back from this call, so true means that the grid was found, not that the report
  // and the grid had equally many rows.
  FillRowsByPosition(grid, kRowName, data, kFields);
  return true;
}
