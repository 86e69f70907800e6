/*
 * Fills the grid of schedule 3 by position, so the report array must already be in grid row order.
 * Within a row, kFields pairs members with amount cells whose names may differ, as "hj" goes to
 * "msxse".
 */
#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

const char kRowName[] = "ysfwkcxmmxGridlbVO";

// Report row member -> cell, in the order the cells are written.
const CellField kFields[] = {
    {"qcye", "qcye", CellForm::kAmount},
    {"qmye", "qmye", CellForm::kAmount},
    {"hj", "msxse", CellForm::kAmount},
    {"bqykje", "bqykcje", CellForm::kAmount},
    {"bqsjje", "bqsjkcje", CellForm::kAmount},
    {"bqfse", "bqfse", CellForm::kAmount},
};

}  // namespace

bool ZZS_FillSchedule3(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  tinyxml2::XMLElement* grid =
      FindTableGrid(declaration, "zzssyyybnsr03_ysfwkcxmmx", "ysfwkcxmmxGrid");
  // A missing grid is the one failure reported here, and it is found before any cell is written.
  if (grid == nullptr) return false;
  FillRowsByPosition(grid, kRowName, data, kFields);
  return true;
}
