#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

const char kRowName[] = "bqjxsemxbGridlbVO";

// Report row member -> cell, in the order the cells are written; "fs" is
// the line's count.
const CellField kFields[] = {
    {"fs", "fs", CellForm::kInteger},
    {"je", "je", CellForm::kAmount},
    {"se", "se", CellForm::kAmount},
};

}  // namespace

bool ZZS_FillSchedule2(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  tinyxml2::XMLElement* grid =
      FindTableGrid(declaration, "zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid");
  if (grid == nullptr) return false;
  FillRowsByPosition(grid, kRowName, data, kFields);
  return true;
}
