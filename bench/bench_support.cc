#include "bench_support.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "declaration/fill_declaration.h"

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
  // Row `head` serves only as the model, and the sample's rows from there on are not kept: count 0
  // leaves just the head rows. With head 3 and count 2 the copies get hc 4 and 5.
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

// The return's tables, each handed over as the conversion asks for it.
class ReturnSource : public CTableSource {
 public:
  explicit ReturnSource(ReturnTables* tables) : tables_(tables) {}
  bool Fetch(const char* code, const std::string&, Json::Value* data,
             std::string* failure) override {
    auto table = tables_->find(code);
    if (table == tables_->end()) {
      *failure = std::string("no table ") + code;
      return false;
    }
    // The swap avoids copying a large table but leaves the map with what *data held before, so a
    // code yields its table only once.
    data->swap(table->second);
    return true;
  }

 private:
  ReturnTables* tables_;
};

}  // namespace

ReturnTables SampleReturn() {
  ReturnTables tables;
  for (const std::string& code : DeclarationTableCodes()) {
    tables[code] = ReadJson(kSampleDir + code + ".json");
  }
  return tables;
}

ReturnTables SyntheticReturn(int relief_rows) {
  ReturnTables tables = SampleReturn();
  // Rounded up: 5 relief rows make 3 reductions and 2 exemptions.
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
    // Buffered text may reach the file only at the flush, so a write error can show up this late.
    // Tables written before it stay in place.
    if (!out.flush()) return false;
  }
  return true;
}

bool ConvertReturn(ReturnTables tables, std::string* document) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(kTemplatePath) != tinyxml2::XML_SUCCESS) return false;
  ReturnSource source(&tables);
  Failure failure;
  if (!ZZS_FillDeclaration(&doc, L"template", &source, &failure)) return false;
  *document = ZZS_PrintDeclaration(&doc);
  return true;
}
