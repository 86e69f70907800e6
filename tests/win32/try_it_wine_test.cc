// The package read-me's "Try it in two minutes" under Wine, from the
// unzipped package alone: the read-me's own commands (its lines
// "    > ..."), run by Wine's cmd in the package's folder. The first block
// starts the package's sample web service in the background; once it
// prints its URL, the second block runs as a batch file. The port 8443 of
// the commands is replaced by a free one. What the read-me shows of the
// service's start-up lines, of the document and of the run log must be
// what they give (lines with "..." in them are abridged and left out).
//
// Each code page runs the recipe in a package unzipped afresh; the first
// start makes the service's CA in the prefix's %LOCALAPPDATA%, a later one
// finds it there.
//
// scripts/windows-check runs this (in quorvane_wine_run_tests) with
// QUORVANE_WIN32_PACKAGE set to the package's zip.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;

const char kPort[] = "8443";

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The read-me's section `title`: its lines up to the next underlined
// heading.
std::vector<std::string> Section(const std::vector<std::string>& readme,
                                 const std::string& title) {
  std::vector<std::string> section;
  size_t i = 0;
  while (i + 1 < readme.size() &&
         !(readme[i] == title && readme[i + 1].rfind("---", 0) == 0)) {
    ++i;
  }
  for (i += 2; i < readme.size(); ++i) {
    if (i + 1 < readme.size() && !readme[i].empty() &&
        readme[i + 1] == std::string(readme[i].size(), '-')) {
      break;
    }
    section.push_back(readme[i]);
  }
  return section;
}

// The section's indented blocks, in order, each its lines without the
// indent; a command block's lines also without their "> ".
struct Block {
  bool commands;
  std::vector<std::string> lines;
};

std::vector<Block> Blocks(const std::vector<std::string>& section) {
  std::vector<Block> blocks;
  bool open = false;
  for (const std::string& line : section) {
    if (line.rfind("    ", 0) != 0) {
      open = false;
      continue;
    }
    const bool command = line.rfind("    > ", 0) == 0;
    if (!open || blocks.back().commands != command)
      blocks.push_back(Block{command, {}});
    open = true;
    blocks.back().lines.push_back(line.substr(command ? 6 : 4));
  }
  return blocks;
}

// Ends every process started with the environment variable `marker` (Wine
// hands it on to the programs cmd starts).
void EndMarkedProcesses(const std::string& marker) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environment =
        ReadFileBytes((entry.path() / "environ").string());
    if (environment.find(marker) != std::string::npos)
      kill(std::stoi(name), SIGKILL);
  }
}

class TryItWineTest : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    const char* zip = std::getenv("QUORVANE_WIN32_PACKAGE");
    ASSERT_TRUE(zip != nullptr) << "QUORVANE_WIN32_PACKAGE is not set";
    zip_ = zip;
  }

  std::string zip_;
};

TEST_P(TryItWineTest, ReadMesCommandsGiveTheSampleDocument) {
  const TempDir unzipped;
  const ProcessResult unzip =
      RunProcess({"/usr/bin/unzip", "-q", zip_, "-d", unzipped.path()});
  ASSERT_EQ(unzip.exit_code, 0) << Describe(unzip);
  std::string top;
  for (const auto& entry : fs::directory_iterator(unzipped.path()))
    top = entry.path().string();
  ASSERT_TRUE(fs::exists(top + "/quorvane.exe")) << top;

  const std::string port = std::to_string(UnusedLoopbackPort());
  const std::vector<Block> blocks = Blocks(Section(
      OutputLines(Replace(ReadFileBytes(top + "/README.txt"), kPort, port)),
      "Try it in two minutes"));
  // The service's command, what it prints, the commands of the second
  // window, the document's first lines, the run log's lines.
  ASSERT_GE(blocks.size(), 5u);
  ASSERT_TRUE(blocks[0].commands && blocks[0].lines.size() == 1);
  ASSERT_FALSE(blocks[1].commands);
  ASSERT_TRUE(blocks[2].commands);

  const std::string marker = "QUORVANE_TRY_IT=" + unzipped.path();
  struct EndService {
    std::string marker;
    ~EndService() { EndMarkedProcesses(marker); }
  } end_service{marker};
  std::vector<std::string> argv =
      WineArgv(GetParam(), "cmd", {"/c", blocks[0].lines[0]});
  argv.insert(argv.begin() + 1, {"--chdir=" + top, marker});
  BackgroundProcess service(argv, unzipped.Sub("service.err"));
  std::vector<std::string> printed;
  for (size_t i = 0; i < blocks[1].lines.size(); ++i) {
    std::string line = service.ReadLine(i == 0 ? 120 : 10);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    printed.push_back(line);
  }
  ASSERT_EQ(printed[0], "https://localhost:" + port + "/api/bspt")
      << ReadFileBytes(unzipped.Sub("service.err"));
  for (size_t i = 0; i < printed.size(); ++i) {
    if (blocks[1].lines[i].find("...") == std::string::npos) {
      EXPECT_EQ(printed[i], blocks[1].lines[i]);
    }
  }

  std::string batch;
  for (const std::string& command : blocks[2].lines) batch += command + "\r\n";
  unzipped.Write("second-window.cmd", batch);
  argv = WineArgv(GetParam(), "cmd",
                  {"/c", WinePath(unzipped.Sub("second-window.cmd"))});
  argv.insert(argv.begin() + 1, "--chdir=" + top);
  const ProcessResult r = RunProcess(argv, "", "", 600);
  EXPECT_EQ(r.exit_code, 0) << Describe(r);

  // The sample document, and its first lines as the read-me shows them.
  const std::string document = ReadFileBytes(top + "/sample.xml");
  EXPECT_TRUE(document == ReadFileBytes(std::string(QUORVANE_SOURCE_DIR) +
                                        "/tests/golden/SAMPLE-2026-11.xml"))
      << "sample.xml is not the golden document: " << document.size()
      << " bytes" << Describe(r);
  const std::vector<std::string> document_lines = OutputLines(document);
  for (size_t i = 0; i < blocks[3].lines.size(); ++i) {
    ASSERT_LT(i, document_lines.size());
    EXPECT_EQ(document_lines[i], blocks[3].lines[i]);
  }
  // The check printed nothing between its command and the next prompt
  // (cmd echoes both); dir /b named the one run log.
  const std::string check = "check sample.xml";
  const size_t after_check = r.out.find(check);
  ASSERT_NE(after_check, std::string::npos) << r.out;
  std::string printed_by_check = r.out.substr(
      after_check + check.size(), r.out.find(WinePath(top) + ">", after_check) -
                                      after_check - check.size());
  EXPECT_EQ(printed_by_check.find_first_not_of(" \r\n"), std::string::npos)
      << printed_by_check;
  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(top + "/Log/Quorvane"))
    logs.push_back(entry.path().filename().string());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(r.out.find(logs[0]), std::string::npos) << r.out;
  // The run log's lines the read-me shows, but their times, ids and the
  // source line that wrote them.
  const std::string log = ReadFileBytes(top + "/Log/Quorvane/" + logs[0]);
  for (const std::string& shown : blocks[4].lines) {
    const size_t text = shown.find(" LOG_ALARM ");
    if (text == std::string::npos || shown.find("...") != std::string::npos)
      continue;
    std::string wanted = shown.substr(text);
    const size_t last = wanted.rfind(' ');
    if (wanted.find(".cc:", last) != std::string::npos) wanted.erase(last + 1);
    EXPECT_NE(log.find(Utf8ToAnsi(wanted)), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, TryItWineTest,
                         ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<CodePage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
