// The conversion of a run alone (template load, the fill with its seven
// converters, print, GBK conversion), the reading of the replies and the check
// of the document that checks=1 adds to a run, on returns with a growing
// number of relief rows. Counters: "rows" (the relief rows
// added) and "per_row" (time per relief row), so that a step worse than linear
// shows as a growing per_row.
//
// quorvane_conversion_bench [benchmark flags]
// quorvane_conversion_bench --write-return DIR ROWS   writes a synthetic
//   return for the sample web service (--returns) and exits.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "declaration/check_declaration.h"
#include "report/tax_reques.h"

namespace {

void SetRowCounters(benchmark::State& state, int rows) {
  state.counters["rows"] = rows;
  state.counters["per_row"] =
      benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate |
                                   benchmark::Counter::kInvert);
}

void BM_Conversion(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const ReturnTables tables = SyntheticReturn(rows);
  std::string document;
  for (auto _ : state) {
    // The copy the conversion takes its tables from is not the
    // conversion's work (a run parses them from the replies).
    state.PauseTiming();
    ReturnTables copy = tables;
    state.ResumeTiming();
    if (!ConvertReturn(std::move(copy), &document)) {
      state.SkipWithError("the conversion failed");
      break;
    }
    benchmark::DoNotOptimize(document.data());
  }
  state.counters["document_bytes"] = static_cast<double>(document.size());
  SetRowCounters(state, rows);
}

// What the queries do with the replies of the return: each table's reply
// document parsed as TaxReques::Query reads it.
void BM_ReadReplies(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  std::vector<std::string> replies;
  size_t bytes = 0;
  for (const auto& [code, data] : SyntheticReturn(rows)) {
    Json::Value reply;
    reply["code"] = "200";
    reply["message"] = "成功";
    reply["data"] = data;
    replies.push_back(Json::writeString(writer, reply));
    bytes += replies.back().size();
  }
  for (auto _ : state) {
    for (const std::string& text : replies) {
      Json::Value root;
      if (!ParseReplyJson(text, &root)) {
        state.SkipWithError("a reply did not parse");
        return;
      }
      benchmark::DoNotOptimize(root);
    }
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  SetRowCounters(state, rows);
}

// The check of the run's GBK document (ZZS_CheckDeclaration): what checks=1
// adds to a run.
void BM_CheckDocument(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::string document;
  if (!ConvertReturn(SyntheticReturn(rows), &document)) {
    state.SkipWithError("the conversion failed");
    return;
  }
  std::vector<std::string> lines;
  for (auto _ : state) {
    if (ZZS_CheckDeclaration(document.data(), document.size(), &lines) !=
        CheckOutcome::kHolds) {
      state.SkipWithError("the sample's relations do not hold");
      break;
    }
  }
  state.counters["document_bytes"] = static_cast<double>(document.size());
  SetRowCounters(state, rows);
}

// 10 to 10,000 relief rows.
BENCHMARK(BM_Conversion)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReplies)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckDocument)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-return") == 0) {
    if (!WriteReturn(argv[2], SyntheticReturn(std::atoi(argv[3])))) {
      std::cerr << "cannot write the return into " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
