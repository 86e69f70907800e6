#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

const char kRowName[] = "bqjxsemxbGridlbVO";

// Lines at this index and after are additional-deduction lines, whatever the
// template's rows or the report rows hold.
constexpr Json::ArrayIndex kFirstDeductionLine = 5;

// Cells of every line, written first.
const CellField kCommonFields[] = {
    {"qcye", "qcye", CellForm::kAmount},
    {"bqfse", "bqfse", CellForm::kAmount},
    {"qmye", "qmye", CellForm::kAmount},
};

// Then the cells of a tax-offset line (indexes 0 to 4) ...
const CellField kOffsetFields[] = {
    {"bqydje", "bqydjse", CellForm::kAmount},
    {"bqsjdje", "bqsjdjse", CellForm::kAmount},
};

// ... or of an additional-deduction line.
const CellField kDeductionFields[] = {
    {"bqtje", "bqzce", CellForm::kAmount},
    {"bqkdje", "bqkjjdkjxse", CellForm::kAmount},
    {"bqsjdje", "bqsjjjdkjxse", CellForm::kAmount},
};

}  // namespace

bool ZZS_FillSchedule4(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  tinyxml2::XMLElement* grid =
      FindTableGrid(declaration, "zzssyyybnsr04_bqjxsemxb", "bqjxsemxbGrid");
  if (grid == nullptr) return false;
  tinyxml2::XMLElement* row = grid->FirstChildElement(kRowName);
  const Json::ArrayIndex count = data.size();
  for (Json::ArrayIndex i = 0; i < count && row != nullptr; ++i) {
    const Json::Value& record = data[i];
    SetCells(row, record, kCommonFields);
    if (i < kFirstDeductionLine) {
      SetCells(row, record, kOffsetFields);
    } else {
      SetCells(row, record, kDeductionFields);
    }
    row = row->NextSiblingElement(kRowName);
  }
  return true;
}
