// What the benchmarks share: the sample return, synthetic returns of any
// size made from it, and the conversion part of a run.
#ifndef QUORVANE_BENCH_BENCH_SUPPORT_H_
#define QUORVANE_BENCH_BENCH_SUPPORT_H_

#include <json/value.h>

#include <map>
#include <string>

// The "data" of each report table of a return, by table code.
using ReturnTables = std::map<std::string, Json::Value>;

// The sample return of the sample web service
// (tools/sandbox/returns/SAMPLE-2026-11). Throws std::runtime_error when a
// file is missing or not JSON.
ReturnTables SampleReturn();

// The sample return with `relief_rows` new rows in the reduction and
// exemption detail: half of them (rounded up) reduction rows, the rest
// exemption rows, each a copy of the sample's first such row with its own
// line number. relief_rows = 0 adds none.
ReturnTables SyntheticReturn(int relief_rows);

// Writes each table as <dir>/<code>.json, as the sample web service reads
// a return (--returns). False when a file cannot be written.
bool WriteReturn(const std::string& dir, const ReturnTables& tables);

// The conversion of a run after its queries, as the driver does it: loads
// the shipped template, fills it with `tables` (ZZS_FillDeclaration, which
// drops each table once written) and prints it as GBK into *document
// (ZZS_PrintDeclaration). False when the fill fails.
bool ConvertReturn(ReturnTables tables, std::string* document);

#endif  // QUORVANE_BENCH_BENCH_SUPPORT_H_
