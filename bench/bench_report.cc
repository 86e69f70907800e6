// quorvane-bench-report DIR: the report of one scripts/bench run, made from
// the raw figures its measuring step left in DIR, printed on standard
// output. DIR holds:
//   meta              key=value lines: the machine, the settings of the run
//                     and which sections were measured (see scripts/bench)
//   times.NAME        wall times of one figure in microseconds, one a line
//   rss.NAME          GNU time's peak RSS of one process of a figure, KiB
//   https.json, conversion.json   Google Benchmark's JSON output
//   massif.ROWS, reply.memROWS    massif's output and the largest reply
//                                 (bytes) of a whole run of ROWS rows
//   rss.huge0, rss.huge1, reply.huge   peak RSS (KiB) of each run with eight
//                                 large replies, parallel=0 and 1, and the
//                                 size of the largest of those replies
//   rss.hostile.NAME, times.hostile.NAME, exit.hostile.NAME,
//   cause.hostile.NAME            peak RSS, wall times, exit statuses and
//                                 the failure's cause of the runs of a
//                                 hostile reply (NAME: the reply and 0 or 1,
//                                 the mode)
//   rss.tree.NAME, times.tree.NAME, exit.tree.NAME   the same of a hostile
//                                 tree in the run-log directory
// Exit status 0, or 1 with a message on standard error when a file is
// missing or does not hold what it should.
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Set once by main, before the first read. ReadFile puts it in front of each name, so the rest of
// the code passes bare names such as times.run_mid.
std::string g_dir;

// A file that cannot be opened throws, which ends the report in main's handler. An empty file
// comes back as an empty string, and it is left to the caller to object.
std::string ReadFile(const std::string& name) {
  std::ifstream in(g_dir + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + g_dir + "/" + name);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

// Any white space separates figures. Reading stops at the end or at the first word that is not a
// number. A file that yields no figure throws, so callers can take front() or index the middle
// without a check.
std::vector<double> Numbers(const std::string& name) {
  std::istringstream in(ReadFile(name));
  std::vector<double> values;
  double v;
  while (in >> v) values.push_back(v);
  if (values.empty()) throw std::runtime_error(name + " holds no figure");
  return values;
}

// For files with a single figure, such as one peak RSS. When there are more, the first counts and
// the rest are ignored.
double Number(const std::string& name) { return Numbers(name).front(); }

double Median(const std::string& name) {
  std::vector<double> v = Numbers(name);
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // An odd count takes the middle value, an even count averages the two around it: 10, 20, 30, 40
  // has n / 2 = 2 and gives (20 + 30) / 2 = 25. Numbers does not return an empty list, so n / 2 -
  // 1 cannot wrap.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Splits the list values of meta (names, delays, row counts) at white space. An empty text gives
// an empty list, and so a table without rows.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  return std::vector<std::string>(std::istream_iterator<std::string>(in),
                                  std::istream_iterator<std::string>());
}

// `format` must hold exactly one conversion, for a double. snprintf cuts the text at 63 characters
// instead of overrunning. Callers can pass .c_str() of the result straight to printf, because the
// temporary string lives until that call has returned.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Microseconds as milliseconds with one decimal; KiB as MB.
std::string Ms(double us) { return Format("%.1f", us / 1000); }
// Divides by 1024, so an MB of the report is 1048576 bytes: 2048 KiB prints as 2.0. Figures in
// bytes are divided by 1048576 elsewhere to match.
std::string KibAsMb(double kib) { return Format("%.1f", kib / 1024); }
std::string Ratio(double a, double b) { return Format("%.2f", a / b); }

// The settings of the run, loaded once and unchanged afterwards. An absent key throws when it is
// looked up, not at load, so the keys of a section are needed only when that section is printed.
class Meta {
 public:
  Meta() {
    std::istringstream in(ReadFile("meta"));
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first '=', so a value may contain more of them. A line without one is
      // skipped, and a repeated key keeps its last value.
      const size_t eq = line.find('=');
      if (eq != std::string::npos)
        values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  // The reference points into the map and stays valid as long as the Meta object does.
  const std::string& operator[](const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) throw std::runtime_error("meta has no " + key);
    return it->second;
  }
  // Blanks around both the list and the name make this a match of whole words: "run" is not found
  // in a list that holds only "runs". Throws when meta has no sections line.
  bool Has(const std::string& section) const {
    return (" " + (*this)["sections"] + " ").find(" " + section + " ") !=
           std::string::npos;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Google Benchmark results, by run name, medians only.
class BenchmarkJson {
 public:
  explicit BenchmarkJson(const std::string& name) : name_(name) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(ReadFile(name));
    if (!Json::parseFromStream(builder, in, &root_, &errors)) {
      throw std::runtime_error(name + ": " + errors);
    }
  }

  // Median real time in ms of the first benchmark named `run` or `run/...`.
  double MedianMs(const std::string& run) const {
    const Json::Value& b = Find(run, true);
    const std::string unit = b["time_unit"].asString();
    const double t = b["real_time"].asDouble();
    // A unit other than ms or us is taken as nanoseconds, Google Benchmark's default: 2500000
    // gives 2.5.
    return unit == "ms" ? t : unit == "us" ? t / 1000 : t / 1000000;
  }
  // The median "per_row" counter of benchmark `run`, in microseconds.
  double PerRowUs(const std::string& run) const {
    // The counter holds seconds per row, so 0.000012 becomes 12.
    return Find(run, false)["per_row"].asDouble() * 1000000;
  }

 private:
  // Entries of single repetitions have no aggregate_name, which reads as an empty string, so they
  // are passed over like the means and deviations. The first match in file order wins. The
  // reference points into root_ and must not outlive this object.
  const Json::Value& Find(const std::string& run, bool prefix) const {
    for (const Json::Value& b : root_["benchmarks"]) {
      if (b["aggregate_name"].asString() != "median") continue;
      const std::string name = b["run_name"].asString();
      // The slash in the prefix test keeps BM_Conversion/10 from matching BM_Conversion/100, yet
      // accepts a name that the library has extended with a part such as /iterations:5.
      if (name == run || (prefix && name.rfind(run + "/", 0) == 0)) return b;
    }
    throw std::runtime_error(name_ + " has no median of " + run);
  }

  std::string name_;
  Json::Value root_;
};

// The label of a whole-process figure in the report.
std::string Label(const std::string& name, const Meta& meta) {
  // The %s is a placeholder replaced below, not a printf format. Only the _mid and _big entries
  // have one, so a name that reaches the replacement and is not _mid takes big_rows.
  static const std::map<std::string, std::string> kLabels = {
      {"floor_system", "floor, system store"},
      {"run_system", "host run, system store"},
      {"old_system", "host run before, system store (per-request store)"},
      {"floor_cainfo", "floor, cainfo"},
      {"run_cainfo", "host run, cainfo"},
      {"old_cainfo", "host run before, cainfo (per-request store)"},
      {"floor_mid", "floor, system store, %s relief rows"},
      {"run_mid", "host run, system store, %s relief rows"},
      {"floor_big", "floor, system store, %s relief rows"},
      {"run_big", "host run, system store, %s relief rows"},
  };
  auto it = kLabels.find(name);
  // A figure without a label appears under its own name, so a new entry in names still gets its
  // row.
  if (it == kLabels.end()) return name;
  std::string label = it->second;
  const size_t at = label.find("%s");
  if (at != std::string::npos) {
    const bool mid =
        name.size() > 4 && name.compare(name.size() - 4, 4, "_mid") == 0;
    label.replace(at, 2, meta[mid ? "mid_rows" : "big_rows"]);
  }
  return label;
}

void PrintRuns(const Meta& meta) {
  const std::vector<std::string> names = Words(meta["names"]);
  std::map<std::string, double> med;
  for (const std::string& n : names) med[n] = Median("times." + n);
  const bool baseline = med.count("old_system") != 0;

  std::printf("Whole processes (ms; peak RSS in MB)\n");
  std::printf("  %-52s %8s %9s\n", "figure", "median", "peak_rss");
  for (const std::string& n : names) {
    std::printf("  %-52s %8s %9s\n", Label(n, meta).c_str(), Ms(med[n]).c_str(),
                KibAsMb(Number("rss." + n)).c_str());
  }
  std::printf("\nRatios (whole processes)\n");
  std::printf(
      "  run / floor, system store:            %s   (goal: at most 1.3)\n",
      Ratio(med["run_system"], med["floor_system"]).c_str());
  std::printf("  run / floor, cainfo:                  %s\n",
              Ratio(med["run_cainfo"], med["floor_cainfo"]).c_str());
  if (baseline) {
    std::printf(
        "  before / now, system store:           %s   (goal: at least 4)\n",
        Ratio(med["old_system"], med["run_system"]).c_str());
    std::printf("  before / now, cainfo:                 %s\n",
                Ratio(med["old_cainfo"], med["run_cainfo"]).c_str());
  }
  // What a run adds to its floor, in whole microseconds.
  auto added = [&](const std::string& kind) {
    return static_cast<double>(static_cast<long long>(med["run_" + kind]) -
                               static_cast<long long>(med["floor_" + kind]));
  };
  const std::string& mid = meta["mid_rows"];
  const std::string& big = meta["big_rows"];
  const double mid_rows = std::atof(mid.c_str());
  const double big_rows = std::atof(big.c_str());
  std::printf("  run - floor, sample return (3 relief rows): %s ms\n",
              Ms(added("system")).c_str());
  std::printf("  run - floor, %s relief rows:          %s ms\n", mid.c_str(),
              Ms(added("mid")).c_str());
  std::printf("  run - floor, %s relief rows:         %s ms\n", big.c_str(),
              Ms(added("big")).c_str());
  std::printf(
      "  added per relief row, sample -> %s: %s us; %s -> %s: %s us\n",
      mid.c_str(),
      Format("%.1f", (added("mid") - added("system")) / (mid_rows - 3)).c_str(),
      mid.c_str(), big.c_str(),
      Format("%.1f", (added("big") - added("mid")) / (big_rows - mid_rows))
          .c_str());

  const BenchmarkJson https("https.json");
  std::printf("\nIn process (ms)\n");
  std::printf("  %-46s %8s %8s\n", "figure", "system", "cainfo");
  for (const char* b :
       {"BM_Floor", "BM_Queries", "BM_QueriesPerRequestStore", "BM_WholeRun"}) {
    const std::string name = b;
    std::printf("  %-46s %8.1f %8.1f\n", b, https.MedianMs(name + "/cainfo:0"),
                https.MedianMs(name + "/cainfo:1"));
  }
  std::printf("  whole run / floor, system store:      %s\n",
              Ratio(https.MedianMs("BM_WholeRun/cainfo:0"),
                    https.MedianMs("BM_Floor/cainfo:0"))
                  .c_str());
  std::printf("  whole run / floor, cainfo:            %s\n",
              Ratio(https.MedianMs("BM_WholeRun/cainfo:1"),
                    https.MedianMs("BM_Floor/cainfo:1"))
                  .c_str());
  std::printf(
      "  queries, per-request store / run's context, system store: %s\n",
      Ratio(https.MedianMs("BM_QueriesPerRequestStore/cainfo:0"),
            https.MedianMs("BM_Queries/cainfo:0"))
          .c_str());

  const BenchmarkJson conversion("conversion.json");
  std::printf(
      "\nConversion alone and reading the replies (median time per relief row, "
      "us), and the check of the document (checks=1, ms per run)\n");
  std::printf("  %-8s %12s %12s %12s %12s\n", "rows", "conversion",
              "ms_per_run", "read_replies", "check_ms");
  for (const char* n : {"10", "100", "1000", "10000"}) {
    const std::string rows = n;
    std::printf("  %-8s %12.2f %12.2f %12.2f %12.2f\n", n,
                conversion.PerRowUs("BM_Conversion/" + rows),
                conversion.MedianMs("BM_Conversion/" + rows),
                conversion.PerRowUs("BM_ReadReplies/" + rows),
                conversion.MedianMs("BM_CheckDocument/" + rows));
  }
  std::printf(
      "  per row at 10000 / per row at 100:    %s   (goal: at most 1.5)\n",
      Ratio(conversion.PerRowUs("BM_Conversion/10000"),
            conversion.PerRowUs("BM_Conversion/100"))
          .c_str());
  const double t100 = conversion.MedianMs("BM_Conversion/100");
  const double t1k = conversion.MedianMs("BM_Conversion/1000");
  const double t10k = conversion.MedianMs("BM_Conversion/10000");
  std::printf("  added per row, 100 -> 1000: %s us; 1000 -> 10000: %s us\n",
              Format("%.2f", (t1k - t100) * 1000 / 900).c_str(),
              Format("%.2f", (t10k - t1k) * 1000 / 9000).c_str());
  std::printf("  peak RSS of the conversion bench at %s rows: %s MB\n\n",
              big.c_str(), KibAsMb(Number("rss.conversion")).c_str());
}

void PrintLatency(const Meta& meta) {
  std::printf(
      "Under latency (whole processes, ms; a delaying proxy on 127.0.0.1, "
      "cainfo; medians of %s)\n",
      meta["runs"].c_str());
  std::printf("  %-9s %9s %9s %9s %9s %9s %9s %9s\n", "each way", "floor_seq",
              "run_seq", "run/floor", "floor_par", "run_par", "run/floor",
              "seq/par");
  for (const std::string& delay : Words(meta["delays"])) {
    // Each word of delays leads to four files: 25 gives times.lat25.floor_seq, run_seq, floor_par
    // and run_par. All four are read before the row is printed, so a missing one leaves no partial
    // row.
    const std::string at = "times.lat" + delay + ".";
    const double fs = Median(at + "floor_seq");
    const double rs = Median(at + "run_seq");
    const double fp = Median(at + "floor_par");
    const double rp = Median(at + "run_par");
    // The ratios use the raw medians, not the rounded milliseconds shown beside them. The last
    // column compares the two runs with each other, and above 1 the parallel one was faster.
    std::printf("  %-9s %9s %9s %9s %9s %9s %9s %9s\n", (delay + " ms").c_str(),
                Ms(fs).c_str(), Ms(rs).c_str(), Ratio(rs, fs).c_str(),
                Ms(fp).c_str(), Ms(rp).c_str(), Ratio(rp, fp).c_str(),
                Ratio(rs, rp).c_str());
  }
  std::printf(
      "  goals: sequential run/floor at most 1.1; parallel run/floor at most "
      "1.2; seq/par at least 4 at 25 ms\n\n");
}

// Peak heap of a massif output: the largest heap plus its bookkeeping over
// all snapshots, in bytes.
double PeakHeap(const std::string& name) {
  std::istringstream in(ReadFile(name));
  std::string line;
  double heap = 0;
  double peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("mem_heap_B=", 0) == 0) {
      // The offsets 11 and 17 are the lengths of the two prefixes, so atof starts at the digits.
      heap = std::atof(line.c_str() + 11);
    } else if (line.rfind("mem_heap_extra_B=", 0) == 0) {
      // Massif writes mem_heap_B before mem_heap_extra_B in a snapshot, so the sum is complete
      // here. The peak is that of the sum: 1000 + 24 followed by 900 + 200 gives 1100, although
      // the first heap is larger. A file without such lines gives 0.
      peak = std::max(peak, heap + std::atof(line.c_str() + 17));
    }
  }
  return peak;
}

void PrintMemory(const Meta& meta) {
  std::printf(
      "Memory of whole runs (cainfo; time: median of %s; per row: (time - time "
      "at 3 rows) / rows)\n",
      meta["runs"].c_str());
  std::printf("  %-8s %11s %11s %12s %9s %9s %11s\n", "rows", "largest_MB",
              "peak_rss_MB", "peak_heap_MB", "rss/reply", "time_ms",
              "per_row_us");
  // The base of per_row, read even when mem_rows does not list 3, so times.mem3 must exist.
  const double t3 = Median("times.mem3");
  for (const std::string& rows : Words(meta["mem_rows"])) {
    const double rss_kib = Number("rss.mem" + rows);
    const double reply = Number("reply.mem" + rows);
    const double t = Median("times.mem" + rows);
    // Taking off the time at 3 rows removes the fixed cost of a run: 50000 us there and 150000 us
    // at 10000 rows give 10.00 us.
    const std::string per_row =
        rows == "3" ? "-" : Format("%.2f", (t - t3) / std::atof(rows.c_str()));
    // rss_kib is in KiB and reply in bytes, hence the factor 1024 in rss/reply: 51200 KiB against
    // 5242880 bytes is 10.0.
    std::printf("  %-8s %11s %11s %12s %9s %9s %11s\n", rows.c_str(),
                Format("%.2f", reply / 1048576).c_str(),
                KibAsMb(rss_kib).c_str(),
                Format("%.1f", PeakHeap("massif." + rows) / 1048576).c_str(),
                Format("%.1f", rss_kib * 1024 / reply).c_str(), Ms(t).c_str(),
                per_row.c_str());
  }
  std::printf(
      "  goals: peak RSS at most 60 MB at 10000 rows, at most 35 times the "
      "reply at 100000; time per row flat\n\n");
}

void PrintDelete(const Meta& meta) {
  std::printf(
      "Deleting the run-log directory (whole host runs, ms, median of %s; "
      "Log/Quorvane of 21 files and a subdirectory of N empty directories; "
      "delete: run - run with nothing to delete)\n",
      meta["runs"].c_str());
  std::printf("  %-8s %9s %10s %13s\n", "N", "run_ms", "delete_ms",
              "per_dir_us");
  // The base that each delete_ms takes off. With 40000 us here, 90000 us for 1000 directories give
  // 50.0 ms and 50.00 us per directory, a figure that also carries the time for the 21 files.
  const double none = Median("times.delete_none");
  std::printf("  %-8s %9s %10s %13s\n", "0", Ms(none).c_str(), "-", "-");
  std::string last;
  for (const std::string& n : Words(meta["delete_dirs"])) {
    const double t = Median("times.delete" + n);
    std::printf("  %-8s %9s %10s %13s\n", n.c_str(), Ms(t).c_str(),
                Ms(t - none).c_str(),
                Format("%.2f", (t - none) / std::atof(n.c_str())).c_str());
    // Keeps the final N for the rm comparison and the goal below, so delete_dirs must name at
    // least one, and only the last needs a times.rm file.
    last = n;
  }
  std::printf("  rm -rf of 21 files and %s directories: %s ms\n", last.c_str(),
              Ms(Median("times.rm" + last)).c_str());
  std::printf(
      "  goals: %s directories deleted in about a second; time per directory "
      "flat (linear)\n\n",
      last.c_str());
}

void PrintReplies(const Meta& meta) {
  const double reply = Number("reply.huge");
  // These files hold one figure for each run, hence Median instead of Number. KiB become bytes
  // here, so that they can be added to the reply size.
  const double one_by_one = Median("rss.huge0") * 1024;
  const double at_once = Median("rss.huge1") * 1024;
  // The sequential peak plus what the eight replies hold, as received.
  const double bound = one_by_one + 8 * reply;
  std::printf(
      "Large replies: eight of %s MB each (peak RSS, median of %zu runs)\n",
      meta["huge_mb"].c_str(), Numbers("rss.huge0").size());
  std::printf("  %-38s %11s\n", "figure", "peak_rss_MB");
  std::printf("  %-38s %11.1f\n", "parallel=0", one_by_one / 1048576);
  std::printf("  %-38s %11.1f\n", "parallel=1", at_once / 1048576);
  std::printf("  %-38s %11.1f\n", "bound: parallel=0 + 8 replies",
              bound / 1048576);
  std::printf("  %-38s %11.1f\n", "largest reply", reply / 1048576);
  // This goal is tested, while those of the other sections are only printed as text. A sequential
  // peak of 200 MB and replies of 30 MB give a bound of 200 + 8 * 30 = 440 MB, and reaching it
  // exactly still counts as met. A missed goal does not change the exit status.
  std::printf("  goal: parallel=1 within the bound: %s\n\n",
              at_once <= bound ? "met" : "NOT met");
}

// The exit statuses of a figure's runs: "0", "1", or "0,1" when they
// differ.
std::string Statuses(const std::string& name) {
  std::vector<double> v = Numbers(name);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  std::string text;
  for (double s : v) text += (text.empty() ? "" : ",") + Format("%.0f", s);
  return text;
}

// The first line of a file, or "" when it is empty.
std::string FirstLine(const std::string& name) {
  std::istringstream in(ReadFile(name));
  std::string line;
  std::getline(in, line);
  return line;
}

void PrintHostile(const Meta& meta) {
  std::printf(
      "Hostile replies (whole runs, cainfo, median of %s; status 1: refused "
      "with the cause shown)\n",
      meta["runs"].c_str());
  std::printf("  %-19s %-10s %6s %11s %9s  %s\n", "reply", "mode", "status",
              "peak_rss_MB", "time_ms", "cause");
  double highest = 0;
  for (const std::string& name : Words(meta["hostile_replies"])) {
    for (const char* par : {"0", "1"}) {
      const std::string figure = "hostile." + name + par;
      const double rss = Median("rss." + figure) * 1024;
      highest = std::max(highest, rss);
      std::printf("  %-19s %-10s %6s %11.1f %9s  %s\n", name.c_str(),
                  (std::string("parallel=") + par).c_str(),
                  Statuses("exit." + figure).c_str(), rss / 1048576,
                  Ms(Median("times." + figure)).c_str(),
                  FirstLine("cause." + figure).c_str());
    }
  }
  std::printf(
      "\nHostile trees in Log/Quorvane (whole runs, cainfo, median of %s; with "
      "21 files of the log component, so that the run deletes the tree and "
      "all but the 20 newest logs)\n",
      meta["tree_runs"].c_str());
  std::printf("  %-11s %6s %11s %9s\n", "tree", "status", "peak_rss_MB",
              "time_ms");
  for (const std::string& name : Words(meta["hostile_trees"])) {
    const double rss = Median("rss.tree." + name) * 1024;
    highest = std::max(highest, rss);
    std::printf("  %-11s %6s %11.1f %9s\n", name.c_str(),
                Statuses("exit.tree." + name).c_str(), rss / 1048576,
                Ms(Median("times.tree." + name)).c_str());
  }
  std::printf("  goal: every peak below 1024 MB: %s (highest %.1f MB)\n\n",
              highest < 1024.0 * 1048576 ? "met" : "NOT met",
              highest / 1048576);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvane-bench-report DIR\n");
    return 2;
  }
  g_dir = argv[1];
  try {
    const Meta meta;
    std::printf("Quorvane benchmarks, %s\n", meta["date"].c_str());
    std::printf("machine: %s\n", meta["machine"].c_str());
    std::printf("%s\n", meta["versions"].c_str());
    std::printf("system trust store: %s\n", meta["trust"].c_str());
    std::printf(
        "medians of %s runs each (whole processes: rounds of every figure in "
        "random order, after %s warm-up rounds)\n\n",
        meta["runs"].c_str(), meta["warmup"].c_str());
    if (meta.Has("runs")) PrintRuns(meta);
    if (meta.Has("latency")) PrintLatency(meta);
    if (meta.Has("memory")) PrintMemory(meta);
    if (meta.Has("delete")) PrintDelete(meta);
    if (meta.Has("replies")) PrintReplies(meta);
    if (meta.Has("hostile")) PrintHostile(meta);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvane-bench-report: %s\n", e.what());
    return 1;
  }
  return 0;
}
