// logdocument=0: the run log holds the document's length and SHA-256 in
// place of the document, and the transfer trace (the debugger output) no
// reply body; the call's answer and every other line of the log are those
// of logdocument=1.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
#include "support/debug_output.h"
#include "support/exe_at.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/system_settings.h"

namespace {

struct Logged {
  bool result = false;
  std::string document;
  std::vector<std::string> lines;  // the run log's, the home as "<home>"
  std::string log;
  std::vector<std::string> data_entries;  // the trace's "data<= " entries
};

Logged RunWith(const Sandbox& sandbox, const std::string& log_document) {
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file(), 0, false,
                     "logdocument=" + log_document + "\n");
  DebugOutputCapture capture(true);  // someone reads it: the trace is made
  ExeAtPlatform platform(Utf8ToWide(host.path() + "/host.exe"), &capture);
  Logged logged;
  {
    platform::ScopedPlatform scoped(&platform);
    logged.result =
        JsonToXml(kSandboxToken, kSampleReturnId, "10", &logged.document);
  }
  logged.log = host.LogText();
  const std::string home = Utf8ToAnsi(host.path());
  for (std::string text : LineTexts(logged.log)) {
    for (size_t at = text.find(home); at != std::string::npos;
         at = text.find(home, at)) {
      text.replace(at, home.size(), "<home>");
    }
    logged.lines.push_back(text);
  }
  const std::string data = "\ndata<= ";
  for (const std::string& entry : capture.Narrow()) {
    if (entry.compare(0, data.size(), data) == 0) {
      logged.data_entries.push_back(entry.substr(data.size()));
    }
  }
  return logged;
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         digest);
  return HexOf(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

TEST(LogDocumentTest, OffKeepsTheDocumentOutOfTheLogAndTheTrace) {
  Sandbox sandbox;
  const Logged shown = RunWith(sandbox, "1");
  const Logged kept = RunWith(sandbox, "0");
  ASSERT_TRUE(shown.result);
  ASSERT_TRUE(kept.result);
  EXPECT_EQ(kept.document, shown.document);

  // Line for line the same, but for the setting and the document's line.
  ASSERT_EQ(kept.lines.size(), shown.lines.size());
  std::vector<size_t> differing;
  for (size_t i = 0; i < kept.lines.size(); ++i) {
    if (kept.lines[i] != shown.lines[i]) differing.push_back(i);
  }
  ASSERT_EQ(differing.size(), 2u);
  EXPECT_EQ(shown.lines[differing[0]], "settings: logdocument=1");
  EXPECT_EQ(kept.lines[differing[0]], "settings: logdocument=0");
  // As much of the document as a log line holds (8 KiB).
  const std::string& document_line = shown.lines[differing[1]];
  EXPECT_GT(document_line.size(), 4000u);
  EXPECT_EQ(document_line, shown.document.substr(0, document_line.size()));
  EXPECT_EQ(kept.lines[differing[1]],
            "document not logged (logdocument=0): " +
                std::to_string(shown.document.size()) +
                " bytes of GBK, SHA-256 " + Sha256Hex(shown.document));
  EXPECT_EQ(shown.lines[differing[1] - 1], GbkMarker("end data"));

  // No line of the document in the log of logdocument=0.
  size_t lines_checked = 0;
  for (size_t begin = 0; begin < shown.document.size();) {
    size_t end = shown.document.find('\n', begin);
    if (end == std::string::npos) end = shown.document.size();
    const std::string line = shown.document.substr(begin, end - begin);
    if (line.size() >= 24) {
      ++lines_checked;
      EXPECT_EQ(kept.log.find(line), std::string::npos) << line;
    }
    begin = end + 1;
  }
  EXPECT_GT(lines_checked, 100u);

  // The trace shows the replies with logdocument=1, and only their sizes
  // with 0.
  ASSERT_FALSE(shown.data_entries.empty());
  bool reply_shown = false;
  for (const std::string& entry : shown.data_entries) {
    reply_shown = reply_shown || entry.find("\"code\"") != std::string::npos;
  }
  EXPECT_TRUE(reply_shown);
  ASSERT_FALSE(kept.data_entries.empty());
  for (const std::string& entry : kept.data_entries) {
    EXPECT_EQ(entry.front(), '(') << entry;
    EXPECT_NE(entry.find(" bytes)\r\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("code"), std::string::npos) << entry;
  }
}

}  // namespace
