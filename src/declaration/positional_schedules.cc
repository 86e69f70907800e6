// Schedules 1 to 3: grids whose report row i fills grid row i, each cell
// from one member. They differ only in their elements and fields, so each
// is a row of one table.
#include <cstring>
#include <iterator>

#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

// Schedule 1: record member -> cell, in the order the cells are written.
const CellField kSchedule1Fields[] = {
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

// Schedule 2; "fs" is the line's count.
const CellField kSchedule2Fields[] = {
    {"fs", "fs", CellForm::kInteger},
    {"je", "je", CellForm::kAmount},
    {"se", "se", CellForm::kAmount},
};

// Schedule 3.
const CellField kSchedule3Fields[] = {
    {"qcye", "qcye", CellForm::kAmount},
    {"qmye", "qmye", CellForm::kAmount},
    {"hj", "msxse", CellForm::kAmount},
    {"bqykje", "bqykcje", CellForm::kAmount},
    {"bqsjje", "bqsjkcje", CellForm::kAmount},
    {"bqfse", "bqfse", CellForm::kAmount},
};

struct PositionalSchedule {
  const char* code;   // report table code
  const char* table;  // below the declaration element
  const char* grid;   // below the table
  const char* row;    // the grid's rows
  const CellField* fields;
  size_t field_count;
};

const PositionalSchedule kPositionalSchedules[] = {
    {"zzs102010", "zzssyyybnsr01_bqxsqkmxb", "bqxsqkmxbGrid",
     "bqxsqkmxbGridlbVO", kSchedule1Fields, std::size(kSchedule1Fields)},
    {"zzs102020", "zzssyyybnsr02_bqjxsemxb", "bqjxsemxbGrid",
     "bqjxsemxbGridlbVO", kSchedule2Fields, std::size(kSchedule2Fields)},
    {"zzs102030", "zzssyyybnsr03_ysfwkcxmmx", "ysfwkcxmmxGrid",
     "ysfwkcxmmxGridlbVO", kSchedule3Fields, std::size(kSchedule3Fields)},
};

// Fills the schedule of report table `code` (a code of the table above).
bool FillPositionalSchedule(const char* code, tinyxml2::XMLElement* declaration,
                            const Json::Value& data) {
  for (const PositionalSchedule& schedule : kPositionalSchedules) {
    if (std::strcmp(schedule.code, code) != 0) continue;
    tinyxml2::XMLElement* grid =
        FindTableGrid(declaration, schedule.table, schedule.grid);
    if (grid == nullptr) return false;
    FillRowsByPosition(grid, schedule.row, data, schedule.fields,
                       schedule.field_count);
    return true;
  }
  return false;
}

}  // namespace

bool ZZS_FillSchedule1(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  return FillPositionalSchedule("zzs102010", declaration, data);
}

bool ZZS_FillSchedule2(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  return FillPositionalSchedule("zzs102020", declaration, data);
}

bool ZZS_FillSchedule3(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  return FillPositionalSchedule("zzs102030", declaration, data);
}
