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
  tinyxml2::XMLElement* grid = FindTableGrid(
      declaration, "zzssyyybnsr03_ysfwkcxmmx", "ysfwkcxmmxGrid");
  if (grid == nullptr) return false;
  tinyxml2::XMLElement* row = grid->FirstChildElement(kRowName);
  const Json::ArrayIndex count = data.size();
  for (Json::ArrayIndex i = 0; i < count && row != nullptr; ++i) {
    SetCells(row, data[i], kFields);
    row = row->NextSiblingElement(kRowName);
  }
  return true;
}
