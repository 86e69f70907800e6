#include "bench_support.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "declaration/converters.h"
#include "floor_client.h"
#include "text.h"

namespace {

const char kSampleDir[] =
    QUORVANE_SOURCE_DIR "/tools/sandbox/returns/SAMPLE-2026-11/";
const char kTemplatePath[] =
    QUORVANE_SOURCE_DIR "/data/Lib/增值税报表一般纳税人.xml";

// The reduction's report row 0 and the exemption's rows 0 to 2 are not
// detail rows; new rows come after them.
constexpr int kReductionHead = 1;
constexpr int kExemptionHead = 3;

Json::Value ReadJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &value, &errors)) {
    throw std::runtime_error(path + ": " + errors);
  }
  return value;
}

// `table` with its first `head` rows kept and `count` copies of row `head`
// after them, numbered on from it.
Json::Value Grown(const Json::Value& table, int head, int count) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < head; ++i) out.append(table[i]);
  const Json::Value model = table[head];
  for (int i = 0; i < count; ++i) {
    Json::Value row = model;
    row["hc"] = head + 1 + i;
    out.append(std::move(row));
  }
  return out;
}

}  // namespace

ReturnTables SampleReturn() {
  ReturnTables tables;
  for (const char* code : kRunTableCodes) {
    tables[code] = ReadJson(std::string(kSampleDir) + code + ".json");
  }
  return tables;
}

ReturnTables SyntheticReturn(int relief_rows) {
  ReturnTables tables = SampleReturn();
  const int reductions = (relief_rows + 1) / 2;
  tables["zzs101020"] = Grown(tables["zzs101020"], kReductionHead, reductions);
  tables["zzs101021"] =
      Grown(tables["zzs101021"], kExemptionHead, relief_rows - reductions);
  return tables;
}

bool WriteReturn(const std::string& dir, const ReturnTables& tables) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  for (const auto& [code, data] : tables) {
    std::ofstream out(dir + "/" + code + ".json",
                      std::ios::binary | std::ios::trunc);
    out << Json::writeString(writer, data);
    if (!out.flush()) return false;
  }
  return true;
}

bool ConvertReturn(const ReturnTables& tables, std::string* document) {
  using Converter = bool (*)(tinyxml2::XMLElement*, const Json::Value&);
  static const std::pair<const char*, Converter> kConverters[] = {
      {"zzs102000", ZZS_FillMainTable}, {"zzs102010", ZZS_FillSchedule1},
      {"zzs102020", ZZS_FillSchedule2}, {"zzs102030", ZZS_FillSchedule3},
      {"zzs102040", ZZS_FillSchedule4}, {"zzs102050", ZZS_FillSchedule5},
  };
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(kTemplatePath) != tinyxml2::XML_SUCCESS) return false;
  tinyxml2::XMLElement* root = doc.FirstChildElement();
  tinyxml2::XMLElement* declaration =
      root != nullptr ? root->FirstChildElement("zzsybsbSbbdxxVO") : nullptr;
  for (const auto& [code, convert] : kConverters) {
    if (!convert(declaration, tables.at(code))) return false;
  }
  if (!ZZS_FillReliefDetail(declaration, tables.at("zzs101020"),
                            tables.at("zzs101021"), &doc)) {
    return false;
  }
  doc.SetBOM(false);
  tinyxml2::XMLPrinter printer(nullptr, false, 0);
  doc.Print(&printer);
  *document = Utf8ToAnsi(
      std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)));
  return true;
}
