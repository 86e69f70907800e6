#include <string>

#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

const char kRowName[] = "fjsxxGridlb";
constexpr int kGridRowCount = 3;

// Grid row (0-based, document order) that report row i fills.
const int kGridRowOfReportRow[kGridRowCount] = {1, 2, 0};

// Amount cells of a grid row, in the order they are written.
const CellField kRowFields[] = {
    {"zzsse", "jsyj", CellForm::kAmount},
    {"sl", "sl1", CellForm::kAmount},
    {"bqynse", "ynse", CellForm::kAmount},
    {"jme", "jmse", CellForm::kAmount},
    {"bqyjse", "yjse1", CellForm::kAmount},
    {"bqyptse", "ybtse", CellForm::kAmount},
    {"bqdmje", "bqcjrhxqydmje", CellForm::kAmount},
    {"zzsxejmje", "zzsxejmje", CellForm::kAmount},
    {"zzsmdse", "zzsmdse", CellForm::kAmount},
    {"ldtsbqkce", "zzsldtse", CellForm::kAmount},
};

// Text cells every grid row receives unchanged, whatever the report says.
struct ConstantCell {
  const char* cell;
  const char* text;
};
const ConstantCell kRowConstants[] = {
    {"rdyxqq", "2016-05-01 00:00:00"},
    {"rdyxqz", "9999-12-31 00:00:00"},
    {"phjzbl", "0.00"},
};

// Amount cells of the form, from "zzs102050Jbxx".
const CellField kFormFields[] = {
    {"xztze", "dqxztze", CellForm::kAmount},
    {"sqkdmje", "sqldkdmje", CellForm::kAmount},
    {"xqkdmje", "jzxqkdmje", CellForm::kAmount},
    {"dqxzkcldtse", "dqxzldtse", CellForm::kAmount},
    {"sqjcldtse", "sqjcldtse", CellForm::kAmount},
    {"jzxqldtse", "jzxqldtse", CellForm::kAmount},
};

// The text of a member, or the empty text when it is missing or null.
std::string TextOf(const Json::Value& member) {
  return member.isNull() ? std::string() : member.asString();
}

void FillGridRow(tinyxml2::XMLElement* row, const Json::Value& record) {
  SetCells(row, record, kRowFields);
  for (const ConstantCell& constant : kRowConstants) {
    SetTextCell(row, constant.cell, constant.text);
  }
  std::string relief_nature;
  std::string tax_matter;
  SplitReliefCode(record["jmxzdm"], &relief_nature, &tax_matter);
  SetTextCell(row, "ssjmxzDm", relief_nature);
  SetTextCell(row, "swsxDm", tax_matter);
  SetTextCell(row, "cjrhjmxzDm", TextOf(record["jyjmxzdm"]));
}

}  // namespace

bool ZZS_FillSchedule5(tinyxml2::XMLElement* declaration,
                       const Json::Value& data) {
  if (declaration == nullptr) return false;
  tinyxml2::XMLElement* table = declaration->FirstChildElement("zzsfjssb");
  if (table == nullptr) return false;
  tinyxml2::XMLElement* grid = table->FirstChildElement("fjsxxGrid");
  if (grid == nullptr) return false;
  tinyxml2::XMLElement* grid_rows[kGridRowCount];
  if (!FirstRows(grid, kRowName, grid_rows)) return false;

  // Indexes 0 to 2 are read whatever the length: a short array gives null
  // rows, which still receive the constants.
  const Json::Value& records = data["zzs102050s"];
  for (int i = 0; i < kGridRowCount; ++i) {
    FillGridRow(grid_rows[kGridRowOfReportRow[i]],
                records[static_cast<Json::ArrayIndex>(i)]);
  }

  const Json::Value& form_data = data["zzs102050Jbxx"];
  tinyxml2::XMLElement* form = table->FirstChildElement("fjsxxForm");
  if (form == nullptr) return false;
  SetCells(form, form_data, kFormFields);
  const bool reduced = form_data["dmzc"].asString() == "0";
  SetTextCell(form, "bqsfsycjyhxqyjzzc", reduced ? "N" : "Y");
  return true;
}
