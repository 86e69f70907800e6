#include <string>

#include "declaration/cells.h"
#include "declaration/converters.h"

namespace {

const char kReductionRowName[] = "zzsjmssbmxbjsxmGridlbVO";
const char kExemptionRowName[] = "zzsjmssbmxbmsxmGridlbVO";

// Report row 0 of either array is never read.
constexpr Json::ArrayIndex kFirstReductionLine = 1;
// Exemption rows 1 and 2 belong to template rows 2 and 3; new rows start
// after them.
constexpr Json::ArrayIndex kFirstExemptionLine = 3;

// Amount cells of a new reduction row, after its sequence number and codes.
const CellField kReductionFields[] = {
    {"jsxmQcye", "qcye", CellForm::kAmount},
    {"jsxmBqfse", "bqfse", CellForm::kAmount},
    {"jsxmBqydjse", "bqydjse", CellForm::kAmount},
    {"jsxmBqsjdjse", "bqsjdjse", CellForm::kAmount},
    {"jsxmQmye", "qmye", CellForm::kAmount},
};

// Amount cells of a new exemption row, after its sequence number and codes.
const CellField kExemptionFields[] = {
    {"msxmXxs", "mzzzsxmxse", CellForm::kAmount},
    {"msxmBqsjkcje", "bqsjkcje", CellForm::kAmount},
    {"msxmKchmsxse", "kchmsxse", CellForm::kAmount},
    {"msxmMsxse", "msxsedyjxse", CellForm::kAmount},
    {"msxmMse", "mse", CellForm::kAmount},
};

// Appends one detail row named `row_name` to `grid`: "ewbhxh" from "hc",
// "hmc" and "swsxDm" from the pieces of "jmxzDm" (0001-0002; without a
// hyphen "swsxDm" is empty), then `fields`.
template <size_t N>
void AppendDetailRow(tinyxml2::XMLDocument* document,
                     tinyxml2::XMLElement* grid, const char* row_name,
                     const Json::Value& record, const CellField (&fields)[N]) {
  tinyxml2::XMLElement* row = document->NewElement(row_name);
  grid->InsertEndChild(row);
  std::string relief_nature;
  std::string tax_matter;
  SplitReliefCode(record["jmxzDm"], &relief_nature, &tax_matter);
  AppendIntegerCell(document, row, "ewbhxh", record["hc"].asInt());
  AppendTextCell(document, row, "hmc", relief_nature);
  AppendTextCell(document, row, "swsxDm", tax_matter);
  AppendCells(document, row, record, fields);
}

}  // namespace

bool ZZS_FillReliefDetail(tinyxml2::XMLElement* declaration,
                          const Json::Value& reduction,
                          const Json::Value& exemption,
                          tinyxml2::XMLDocument* document) {
  if (declaration == nullptr || document == nullptr) return false;
  tinyxml2::XMLElement* table = declaration->FirstChildElement("zzsjmssbmxb");
  if (table == nullptr) return false;
  tinyxml2::XMLElement* reduction_grid =
      table->FirstChildElement("zzsjmssbmxbjsxmGrid");
  if (reduction_grid == nullptr) return false;

  const Json::ArrayIndex reduction_count = reduction.size();
  for (Json::ArrayIndex i = kFirstReductionLine; i < reduction_count; ++i) {
    AppendDetailRow(document, reduction_grid, kReductionRowName, reduction[i],
                    kReductionFields);
  }

  tinyxml2::XMLElement* exemption_grid =
      table->FirstChildElement("zzsjmssbmxbmsxmGrid");
  if (exemption_grid == nullptr) return false;
  tinyxml2::XMLElement* template_row =
      exemption_grid->FirstChildElement(kExemptionRowName);
  if (template_row == nullptr) return false;
  for (Json::ArrayIndex k = 1; k < kFirstExemptionLine; ++k) {
    template_row = template_row->NextSiblingElement(kExemptionRowName);
    if (template_row == nullptr) return false;
    AppendAmountCell(document, template_row, "mzzzsxmxse",
                     exemption[k]["msxmXxs"].asDouble());
  }

  const Json::ArrayIndex exemption_count = exemption.size();
  for (Json::ArrayIndex j = kFirstExemptionLine; j < exemption_count; ++j) {
    AppendDetailRow(document, exemption_grid, kExemptionRowName, exemption[j],
                    kExemptionFields);
  }
  return true;
}

size_t ZZS_ReliefDetailRows(const Json::Value& reduction,
                            const Json::Value& exemption) {
  const auto beyond = [](const Json::Value& table, Json::ArrayIndex first) {
    return table.isArray() && table.size() > first ? table.size() - first : 0;
  };
  return beyond(reduction, kFirstReductionLine) +
         beyond(exemption, kFirstExemptionLine);
}
