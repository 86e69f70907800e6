// Whole runs with "parallel=1": the eight queries go out together, yet the
// host must get the same answer and the run log the same lines, in the same
// order, as a run that sends them one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"

namespace {

const std::vector<std::string> kAllTables = {
    "zzs102000", "zzs102010", "zzs102020", "zzs102030",
    "zzs102040", "zzs102050", "zzs101020", "zzs101021"};

// `text` with every run of digits as "N".
std::string WithoutFigures(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      out += text[i];
    } else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9') {
      out += 'N';
    }
  }
  return out;
}

// The run log's lines without what differs from run to run: the date, the
// time and the thread id in front of each line, the figures of libcurl's
// account of a failure (how many milliseconds a timeout took), and the
// lines that name the host's test.ini, its home and the setting "parallel". The
// document logged between "end data" and "end stop" is left out: the line
// buffer keeps fewer of its characters when the thread id is wider, and the
// host's output holds all of it.
std::vector<std::string> LinesWithoutTimes(const std::string& log) {
  std::vector<std::string> lines;
  size_t at = 0;
  bool in_document = false;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    // "2026-12-23 14:57:13.123 [0042] LOG_ALARM ..."
    if (line.size() > 25 && line[4] == '-' && line[10] == ' ' &&
        line[19] == '.' && line[23] == ' ' && line[24] == '[') {
      const size_t close = line.find("] ", 25);
      if (close != std::string::npos) line.erase(0, close + 2);
    }
    if (line.find(kStars + "end stop" + kStars) != std::string::npos) {
      in_document = false;
    }
    if (in_document) continue;
    if (line.find(kStars + "end data" + kStars) != std::string::npos) {
      in_document = true;
    }
    // The cause after a failure's marker, on a line of its own here.
    if (line.rfind("libcurl error ", 0) == 0) line = WithoutFigures(line);
    if (line.rfind("LOG_ALARM settings from ", 0) == 0 ||
        line.rfind("LOG_ALARM call: home=", 0) == 0 ||
        line.rfind("LOG_ALARM settings: parallel=", 0) == 0) {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

struct RunOutcome {
  ProcessResult result;
  std::vector<std::string> log_lines;
  std::vector<std::string> queries;  // those of this run, sorted
};

// One run through `sandbox` (the same service for both ways, so that the
// URL lines match), trusting `cainfo` (the sandbox's CA file when null),
// each query limited to `timeout` seconds, `more` added to test.ini.
RunOutcome RunWith(const Sandbox& sandbox, bool parallel,
                   const char* cainfo = nullptr, int timeout = 2,
                   const std::string& more = "") {
  const size_t before = sandbox.Queries().size();
  HostDir host;
  host.WriteSettings(sandbox.base_url(),
                     cainfo != nullptr ? cainfo : sandbox.ca_file(), timeout,
                     parallel, more);
  RunOutcome o;
  o.result = host.RunSample("10");
  o.log_lines = LinesWithoutTimes(host.LogText());
  const std::vector<std::string> all = sandbox.Queries();
  o.queries.assign(all.begin() + static_cast<std::ptrdiff_t>(before),
                   all.end());
  std::sort(o.queries.begin(), o.queries.end());
  return o;
}

struct Case {
  const char* name;
  std::vector<std::string> options;  // of the sample web service
  const char* last_line;             // expected at the end of the log (UTF-8)
};

TEST(ParallelRunTest, SameAnswerAndLogLinesAsOneQueryAfterAnother) {
  const Case cases[] = {
      {"undisturbed", {}, "end stop"},
      {"failure at schedule 2",
       {"--fault", "zzs102020=fail:服务暂停"},
       "服务暂停"},
      {"main table status 500",
       {"--fault", "zzs102000=status:500"},
       "主表获取失败"},
      // The time limit (2 s) ends it; the replies before it are all used.
      {"last table hangs", {"--fault", "zzs101021=hang"}, "免税获取失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sandbox sandbox(c.options);
    const RunOutcome one_by_one = RunWith(sandbox, false);
    const RunOutcome at_once = RunWith(sandbox, true);
    ASSERT_FALSE(one_by_one.result.timed_out);
    ASSERT_FALSE(at_once.result.timed_out);
    EXPECT_EQ(at_once.result.exit_code, one_by_one.result.exit_code);
    EXPECT_EQ(at_once.result.out, one_by_one.result.out);
    EXPECT_EQ(at_once.log_lines, one_by_one.log_lines);

    // The run is the one expected, not merely the same twice.
    std::string log;
    for (const std::string& line : at_once.log_lines) log += line + "\n";
    EXPECT_NE(log.rfind(Utf8ToAnsi(c.last_line)), std::string::npos) << log;
    EXPECT_GT(log.rfind(Utf8ToAnsi(c.last_line)),
              log.rfind(kStars + "bbtype" + kStars));

    // The one difference: the service may have seen queries the run never
    // read, up to all eight; never fewer than the run read.
    std::vector<std::string> all = kAllTables;
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::includes(all.begin(), all.end(), at_once.queries.begin(),
                              at_once.queries.end()));
    EXPECT_TRUE(std::includes(at_once.queries.begin(), at_once.queries.end(),
                              one_by_one.queries.begin(),
                              one_by_one.queries.end()));
    if (c.options.empty()) {
      EXPECT_EQ(at_once.queries, all);
    }
  }
}

// Large replies: eight of 20 MB make the same document either way (the
// memory it takes is a benchmark's figure, bench/README.md), and a reply
// past "maxreply" fails its table, with the limit named, either way.
TEST(ParallelRunTest, LargeRepliesAndTheReplyLimit) {
  const struct {
    const char* name;
    std::vector<std::string> options;  // of the sample web service
    const char* more;                  // of test.ini
    int exit_code;
    const char* last_line;  // expected at the end of the log (UTF-8)
  } cases[] = {
      {"eight replies of 20 MB", {"--fault", "*=huge:20"}, "", 0, "end stop"},
      {"a reply past maxreply",
       {"--fault", "zzs102010=huge:2"},
       "maxreply=1\n",
       1,
       "the reply is larger than 1048576 bytes; the limit: maxreply=1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sandbox sandbox(c.options);
    const RunOutcome one_by_one = RunWith(sandbox, false, nullptr, 60, c.more);
    const RunOutcome at_once = RunWith(sandbox, true, nullptr, 60, c.more);
    EXPECT_EQ(one_by_one.result.exit_code, c.exit_code)
        << one_by_one.result.err;
    EXPECT_EQ(at_once.result.exit_code, c.exit_code);
    EXPECT_TRUE(at_once.result.out == one_by_one.result.out);
    EXPECT_EQ(at_once.log_lines, one_by_one.log_lines);
    std::string log;
    for (const std::string& line : at_once.log_lines) log += line + "\n";
    ASSERT_FALSE(at_once.log_lines.empty());
    EXPECT_NE(at_once.log_lines.back().find(Utf8ToAnsi(c.last_line)),
              std::string::npos)
        << log;
  }
}

// What a run says before its first request (the plain-HTTP warning, a CA
// file that cannot be used) it says in the same place either way, and a run
// that cannot verify anything sends nothing.
TEST(ParallelRunTest, FirstQueryLinesAreTheSameEitherWay) {
  struct SettingsCase {
    const char* name;
    std::vector<std::string> options;  // of the sample web service
    const char* cainfo;
    const char* expected;  // a log line's text (UTF-8)
    size_t queries;
  };
  const SettingsCase cases[] = {
      {"plain HTTP", {"--http"}, "", "连接未经 TLS 加密", 8},
      // The sandbox's own directory: the same path for both runs.
      {"cainfo is a directory",
       {},
       nullptr,
       "a directory, not a regular file",
       0},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sandbox sandbox(c.options);
    const std::string cainfo =
        c.cainfo != nullptr
            ? c.cainfo
            : std::filesystem::path(sandbox.ca_file()).parent_path().string();
    const RunOutcome one_by_one = RunWith(sandbox, false, cainfo.c_str());
    const RunOutcome at_once = RunWith(sandbox, true, cainfo.c_str());
    EXPECT_EQ(at_once.result.exit_code, one_by_one.result.exit_code);
    EXPECT_EQ(at_once.log_lines, one_by_one.log_lines);
    std::string log;
    for (const std::string& line : at_once.log_lines) log += line + "\n";
    EXPECT_NE(log.find(Utf8ToAnsi(c.expected)), std::string::npos) << log;
    EXPECT_EQ(at_once.queries.size(), c.queries);
    EXPECT_EQ(one_by_one.queries.size(), c.queries);
  }
}

}  // namespace
