// The document of the sample return, byte for byte as the host gets it
// (GBK), against the golden files of tests/golden/. On a difference the
// document got is written to tests/golden/out/ in the build tree, and the
// failure names it and the first line that differs; when the change is
// meant, that file becomes the golden one.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kGoldenDir[] = QUORVANE_SOURCE_DIR "/tests/golden";
const char kOutDir[] = QUORVANE_BINARY_DIR "/tests/golden/out";

// Line `number` (from 1) of `text`, as UTF-8 for the failure message.
std::string LineOf(const std::string& text, size_t number) {
  std::istringstream lines(text);
  std::string line;
  for (size_t i = 0; i < number && std::getline(lines, line);) ++i;
  return AnsiToUtf8(line);
}

// Success when `document` is the bytes of the golden file `name`; else
// writes `document` to kOutDir/name and says where, and where it differs.
::testing::AssertionResult MatchesGolden(const std::string& name,
                                         const std::string& document) {
  const std::string golden_path = std::string(kGoldenDir) + "/" + name;
  const std::string golden = ReadFileBytes(golden_path);
  if (document == golden) return ::testing::AssertionSuccess();

  fs::create_directories(kOutDir);
  const std::string out_path = std::string(kOutDir) + "/" + name;
  std::ofstream(out_path, std::ios::binary) << document;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the document is not " << golden_path << "; it is in " << out_path
          << "\n";
  if (golden.empty()) return failure << "(no golden file yet)";
  size_t line = 1;
  for (size_t i = 0;
       i < document.size() && i < golden.size() && document[i] == golden[i];
       ++i) {
    if (document[i] == '\n') ++line;
  }
  return failure << "first difference in line " << line << ":\n"
                 << "  golden: " << LineOf(golden, line) << "\n"
                 << "  got:    " << LineOf(document, line);
}

// Every real number below `value` replaced by the next of 1.25, 2.25, ...
// so that each amount of a return shows in the document where it lands.
void MakeAmountsDistinct(Json::Value* value, int* counter) {
  if (value->type() == Json::realValue) {
    *value = ++*counter + 0.25;
  } else if (value->isArray() || value->isObject()) {
    for (Json::Value& member : *value) MakeAmountsDistinct(&member, counter);
  }
}

// Copies the sample return into `returns`/`id`/, its amounts made distinct.
void WriteDistinctReturn(const std::string& returns, const std::string& id) {
  const std::string sample = std::string(QUORVANE_SOURCE_DIR) +
                             "/tools/sandbox/returns/" + kSampleReturnId;
  fs::create_directories(returns + "/" + id);
  Json::CharReaderBuilder reader;
  Json::StreamWriterBuilder writer;
  writer["emitUTF8"] = true;
  int counter = 0;
  for (const std::string& file : FileNames(sample)) {
    std::istringstream text(ReadFileBytes(sample + "/" + file));
    Json::Value table;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(reader, text, &table, &errors))
        << file << ": " << errors;
    MakeAmountsDistinct(&table, &counter);
    std::ofstream(returns + "/" + id + "/" + file, std::ios::binary)
        << Json::writeString(writer, table);
  }
  ASSERT_GT(counter, 0);
}

TEST(GoldenDocumentTest, SampleReturn) {
  Sandbox sandbox;
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  const ProcessResult r = host.RunSample();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(MatchesGolden("SAMPLE-2026-11.xml", r.out));
  EXPECT_EQ(sandbox.Queries(),
            (std::vector<std::string>{"zzs102000", "zzs102010", "zzs102020",
                                      "zzs102030", "zzs102040", "zzs102050",
                                      "zzs101020", "zzs101021"}));
}

// The sample return leaves many amounts 0.00; with each amount its own,
// the document shows which member fills which cell of every table.
TEST(GoldenDocumentTest, SampleReturnWithEveryAmountDistinct) {
  TempDir returns;
  const std::string id = "DISTINCT-2026-11";
  ASSERT_NO_FATAL_FAILURE(WriteDistinctReturn(returns.path(), id));
  Sandbox sandbox({"--returns", returns.path()});
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  const ProcessResult r =
      host.Run({"--token", kSandboxToken, "--sbbid", id, "--bbtype", "10"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(MatchesGolden(id + ".xml", r.out));
}

}  // namespace
