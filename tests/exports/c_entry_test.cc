// The C entry of include/quorvane.h called in this process, with the
// executable's directory moved into a temporary host directory. Whole runs
// of it from hosts of other languages and ABIs are in tests/hosts/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "base/xml_declaration.h"
#include "exports/json_to_xml.h"
#include "platform/platform.h"
#include "quorvane.h"
#include "support/exe_at.h"
#include "support/no_such_return.h"
#include "support/run_log_text.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;

// A call of the C entry: its result and the buffer's bytes, freed.
struct CCall {
  int result = -1;
  std::string text;
};

// The text of a buffer the library handed out, which is then freed.
std::string Taken(char* buffer, size_t length) {
  std::string text;
  EXPECT_NE(buffer, nullptr);
  if (buffer != nullptr) {
    EXPECT_EQ(buffer[length], '\0');
    text.assign(buffer, length);
  }
  QuorvaneFree(buffer);
  return text;
}

CCall CallC(const char* token, const char* sbb_id, const char* bbtype,
            unsigned int flags) {
  CCall call;
  char* buffer = nullptr;
  size_t length = 0;
  call.result =
      QuorvaneJsonToXml(token, sbb_id, bbtype, flags, &buffer, &length);
  call.text = Taken(buffer, length);
  return call;
}

// A call of QuorvaneJsonToXmlEx of the sample return, as CallC.
CCall CallEx(const QuorvaneOptions* options, const char* bbtype = "10") {
  CCall call;
  char* buffer = nullptr;
  size_t length = 0;
  call.result = QuorvaneJsonToXmlEx(kSandboxToken, kSampleReturnId, bbtype,
                                    options, &buffer, &length);
  call.text = Taken(buffer, length);
  return call;
}

// Options of this header's size, everything else zero.
QuorvaneOptions Options(unsigned int flags = 0) {
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.flags = flags;
  return options;
}

// A call of QuorvaneCheckDocument, as CallC.
CCall CallCheck(const std::string& document, unsigned int flags) {
  CCall call;
  char* buffer = nullptr;
  size_t length = 7;
  call.result = QuorvaneCheckDocument(document.data(), document.size(), flags,
                                      &buffer, &length);
  call.text = Taken(buffer, length);
  return call;
}

class CEntryTest : public ::testing::Test {
 protected:
  CEntryTest() : exe_(Utf8ToWide(host_.path() + "/host.exe")), scoped_(&exe_) {
    host_.WriteSettings(sandbox_.base_url(), sandbox_.ca_file());
  }

  Sandbox sandbox_;
  HostDir host_;
  ExeAtPlatform exe_;
  platform::ScopedPlatform scoped_;
};

TEST_F(CEntryTest, SameAnswersAsJsonToXmlInEachEncoding) {
  std::string document;
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &document));
  const std::string utf8_document = DeclareUtf8(AnsiToUtf8(document));
  ASSERT_NE(utf8_document.find("encoding=\"UTF-8\""), std::string::npos);

  CCall c = CallC(kSandboxToken, kSampleReturnId, "10", 0);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(c.text == document);
  c = CallC(kSandboxToken, kSampleReturnId, "10", QUORVANE_REASON);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(c.text == document);
  c = CallC(kSandboxToken, kSampleReturnId, "10", QUORVANE_UTF8);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(c.text == utf8_document);

  c = CallC(kSandboxToken, kSampleReturnId, "11", 0);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.text, GbkFailureMessage());
  c = CallC(kSandboxToken, kSampleReturnId, "11", QUORVANE_UTF8);
  EXPECT_EQ(c.text, kFailureMessage);
  c = CallC(kSandboxToken, kSampleReturnId, "11",
            QUORVANE_UTF8 | QUORVANE_REASON);
  EXPECT_EQ(c.text, std::string(kFailureMessage) +
                        "\n报表类型不受支持：\"11\"，只支持 \"10\"");
  EXPECT_EQ(sandbox_.Queries().size(), 32u);
}

TEST_F(CEntryTest, NullBufferPointersRunNothing) {
  char* buffer = reinterpret_cast<char*>(&buffer);
  size_t length = 7;
  EXPECT_EQ(QuorvaneJsonToXml(kSandboxToken, kSampleReturnId, "10", 0, &buffer,
                              nullptr),
            0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(QuorvaneJsonToXml(kSandboxToken, kSampleReturnId, "10", 0, nullptr,
                              &length),
            0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(QuorvaneJsonToXml(kSandboxToken, kSampleReturnId, "10", 0, nullptr,
                              nullptr),
            0);
  QuorvaneFree(nullptr);
  EXPECT_TRUE(sandbox_.Queries().empty());
  EXPECT_TRUE(host_.LogFiles().empty());

  CCall c = CallC(nullptr, kSampleReturnId, "10", QUORVANE_REASON);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.text, GbkFailureMessage() + "\nnull argument");
  EXPECT_TRUE(sandbox_.Queries().empty());
}

// Calls the flags refuse: each fails before any query, with the failure
// message, and the run log's failure line says why.
TEST_F(CEntryTest, RefusedCallsSayWhyInTheLog) {
  struct Row {
    const char* what;
    std::string token, sbb_id, bbtype;
    unsigned int flags;
    std::string cause;  // UTF-8, after the label
  };
  const Row rows[] = {
      {"undefined flag", kSandboxToken, kSampleReturnId, "10",
       QUORVANE_UTF8 | 8u, "未定义的标志位 0x8"},
      {"ill-formed UTF-8", kSandboxToken, "SAMPLE-\xff\xfe", "10",
       QUORVANE_UTF8, "sbbId 不是有效的 UTF-8"},
      {"truncated UTF-8 token", "tok\xe4\xb8", kSampleReturnId, "10",
       QUORVANE_UTF8, "token 不是有效的 UTF-8"},
      {"character outside GBK", kSandboxToken, "SAMPLE-\xf0\x9f\x98\x80", "10",
       QUORVANE_UTF8, "sbbId 含有 GBK 没有的字符"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CCall c = CallC(row.token.c_str(), row.sbb_id.c_str(), row.bbtype.c_str(),
                    row.flags | QUORVANE_REASON);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.text,
              std::string(kFailureMessage) + "\n调用参数无效：" + row.cause);
    EXPECT_EQ(FailureLine(host_.LogText()),
              GbkMarker("调用参数无效") + "\r\n" + Utf8ToAnsi(row.cause));
  }
  EXPECT_TRUE(sandbox_.Queries().empty());
}

// The web service's message keeps the characters GBK lacks in a UTF-8
// reason; the run log, and so a GBK reason, shows them as escapes.
TEST(CEntryReasonTest, ServiceTextOutsideGbkSurvivesInAUtf8Reason) {
  const std::string message =
      "令牌 \xf0\x9f\x98\x80 无效 한";  // U+1F600, U+D55C
  Sandbox sandbox({"--fault", "zzs102000=fail:" + message});
  HostDir host;
  host.WriteSettings(sandbox.base_url(), sandbox.ca_file());
  ExeAtPlatform exe(Utf8ToWide(host.path() + "/host.exe"));
  platform::ScopedPlatform scoped(&exe);

  CCall utf8 = CallC(kSandboxToken, kSampleReturnId, "10",
                     QUORVANE_UTF8 | QUORVANE_REASON);
  EXPECT_EQ(utf8.result, 0);
  EXPECT_EQ(utf8.text,
            std::string(kFailureMessage) + "\n主表获取失败：" + message);
  const std::string logged = Utf8ToAnsi("令牌 \\U0001f600 无效 \\ud55c");
  EXPECT_EQ(FailureLine(host.LogText()),
            GbkMarker("主表获取失败") + "\r\n" + logged);

  CCall gbk = CallC(kSandboxToken, kSampleReturnId, "10", QUORVANE_REASON);
  EXPECT_EQ(gbk.result, 0);
  EXPECT_EQ(gbk.text,
            GbkFailureMessage() + "\n" + Utf8ToAnsi("主表获取失败：") + logged);
}

// Under QUORVANE_UTF8 the web service and the run log get the inputs as a
// GBK call gives them.
TEST(CEntryUtf8Test, Utf8InputsReachTheServiceInTheirGbkForm) {
  NoSuchReturnHost run;
  LoopbackServer& service = run.service;
  HostDir& host = run.host;

  const std::string sbb_id = "申报-2026";
  CCall gbk =
      CallC(Utf8ToAnsi("令牌").c_str(), Utf8ToAnsi(sbb_id).c_str(), "10", 0);
  const std::string gbk_log = host.LogText();
  for (const std::string& f : host.LogFiles()) std::remove(f.c_str());
  CCall utf8 = CallC("令牌", sbb_id.c_str(), "10", QUORVANE_UTF8);
  EXPECT_EQ(gbk.result, 0);
  EXPECT_EQ(utf8.result, 0);
  const std::vector<RecordedRequest> requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, requests[1].target);
  EXPECT_NE(requests[0].target.find("sbbId=%C9%EA%B1%A8-2026"),
            std::string::npos)
      << requests[0].target;
  EXPECT_NE(gbk_log.find(Utf8ToAnsi(sbb_id)), std::string::npos);
  EXPECT_NE(host.LogText().find(Utf8ToAnsi(sbb_id)), std::string::npos);
}

// The options entry with no options, or none but the flags, is
// QuorvaneJsonToXml; options of another size run nothing and always say
// why, in GBK, whatever flags they may hold.
TEST_F(CEntryTest, OptionsOfAnotherSizeRunNothing) {
  std::string document;
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &document));
  const size_t queries = sandbox_.Queries().size();
  const size_t logs = host_.LogFiles().size();
  CCall c = CallEx(nullptr);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(c.text == document);
  QuorvaneOptions options = Options(QUORVANE_REASON);
  c = CallEx(&options, "11");
  EXPECT_EQ(c.text, GbkFailureMessage() + "\n" +
                        Utf8ToAnsi("报表类型不受支持：\"11\"，只支持 \"10\""));
  EXPECT_EQ(sandbox_.Queries().size(), queries + 8);

  const size_t logs_before = host_.LogFiles().size();
  for (const unsigned int size :
       {0u, static_cast<unsigned int>(sizeof(QuorvaneOptions) - 4),
        static_cast<unsigned int>(sizeof(QuorvaneOptions) + 4)}) {
    SCOPED_TRACE(size);
    options = Options(QUORVANE_UTF8);
    options.size = size;
    c = CallEx(&options);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.text, GbkFailureMessage() + "\n" +
                          Utf8ToAnsi("调用参数无效：QuorvaneOptions.size 为 " +
                                     std::to_string(size) + "，应为 " +
                                     std::to_string(sizeof(QuorvaneOptions))));
  }
  EXPECT_EQ(sandbox_.Queries().size(), queries + 8);
  EXPECT_EQ(host_.LogFiles().size(), logs_before);
  EXPECT_GE(logs_before, logs);
}

// A home or log directory that cannot be taken fails the call before any
// file is touched: no run log, no query, and the reason says why.
TEST_F(CEntryTest, UnusableDirectoriesFailBeforeAnyFileIsTouched) {
  TempDir elsewhere;
  const std::string missing = elsewhere.Sub("missing");
  elsewhere.Write("a file", "");
  struct Row {
    const char* what;
    std::string home, log_dir;
    unsigned int flags;
    std::string cause;  // UTF-8, after the label
  };
  const Row rows[] = {
      {"relative home", "host", "", QUORVANE_UTF8, "home 不是绝对路径：host"},
      {"relative logDir", host_.path(), "logs", QUORVANE_UTF8,
       "logDir 不是绝对路径：logs"},
      {"missing home", missing, "", QUORVANE_UTF8,
       "home " + missing + ": no such directory"},
      {"home a file", elsewhere.Sub("a file"), "", QUORVANE_UTF8,
       "home " + elsewhere.Sub("a file") + ": is not a directory"},
      {"home not UTF-8", "/tmp/\xff", "", QUORVANE_UTF8,
       "home 不是有效的 UTF-8"},
      {"home not GBK", "/tmp/\x81", "", 0, "home 不是有效的 GBK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QuorvaneOptions options = Options(row.flags | QUORVANE_REASON);
    options.home = row.home.c_str();
    options.logDir = row.log_dir.c_str();
    const CCall c = CallEx(&options);
    EXPECT_EQ(c.result, 0);
    const std::string expected =
        std::string(kFailureMessage) + "\n调用参数无效：" + row.cause;
    EXPECT_EQ(c.text, row.flags != 0 ? expected : Utf8ToAnsi(expected));
  }
  EXPECT_TRUE(sandbox_.Queries().empty());
  EXPECT_TRUE(host_.LogFiles().empty());
  EXPECT_FALSE(fs::exists(host_.path() + "/Log"));
  EXPECT_FALSE(fs::exists(missing));
}

// A host that reused descriptor 2 for its data (here a file it appends
// to) gets no notice of a refused call appended to it.
TEST_F(CEntryTest, NoticeOfARefusedCallIsNeverAppendedToAFileAtFd2) {
  QuorvaneOptions options = Options(QUORVANE_UTF8);
  options.home = "/tmp/no such home";
  TempDir data;
  data.Write("hostdata.db", "rows");
  const int file =
      open(data.Sub("hostdata.db").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(file, 0);
  {
    StandardErrorTo redirect(file);
    EXPECT_EQ(CallEx(&options).result, 0);
  }
  close(file);
  EXPECT_EQ(ReadFileBytes(data.Sub("hostdata.db")), "rows");
}

// What a progress function sees and does in this process.
struct ProgressProbe {
  int calls = 0;
  // Set by a call of the entry made from inside the progress function.
  int nested_result = -1;
  std::string nested_text;
  bool nested_json_to_xml = true;
  bool throws = false;
};

int QUORVANE_CALL CallAgain(void* context, int done, int, const char*) {
  auto* probe = static_cast<ProgressProbe*>(context);
  ++probe->calls;
  if (done == 1 && probe->nested_result == -1) {
    const CCall nested = CallC(kSandboxToken, kSampleReturnId, "10",
                               QUORVANE_UTF8 | QUORVANE_REASON);
    probe->nested_result = nested.result;
    probe->nested_text = nested.text;
    std::string out;
    probe->nested_json_to_xml =
        JsonToXml(kSandboxToken, kSampleReturnId, "10", &out);
  }
  return 0;
}

int QUORVANE_CALL Throw(void* context, int done, int, const char*) {
  auto* probe = static_cast<ProgressProbe*>(context);
  ++probe->calls;
  if (done == 2) throw std::runtime_error("a host's exception");
  return 0;
}

// A call from inside the progress function is answered at once, with its
// reason, and the call it came from goes on to its document.
TEST_F(CEntryTest, CallFromTheProgressFunctionIsAnsweredAtOnce) {
  ProgressProbe probe;
  QuorvaneOptions options = Options();
  options.progress = CallAgain;
  options.context = &probe;
  const CCall c = CallEx(&options);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.text.compare(0, 5, "<?xml"), 0);
  EXPECT_EQ(probe.nested_result, 0);
  EXPECT_EQ(probe.nested_text,
            std::string(kFailureMessage) +
                "\n重入调用被拒绝：进度回调中不能再调用本库的转换入口");
  EXPECT_FALSE(probe.nested_json_to_xml);
  EXPECT_EQ(sandbox_.Queries().size(), 8u);
  EXPECT_EQ(host_.LogFiles().size(), 1u) << "no run log of its own";
}

// An exception out of a host's function (one of this runtime) goes no
// further than the library: the call ends as cancelled.
TEST_F(CEntryTest, ExceptionOfTheProgressFunctionCancelsTheCall) {
  ProgressProbe probe;
  QuorvaneOptions options = Options(QUORVANE_UTF8 | QUORVANE_REASON);
  options.progress = Throw;
  options.context = &probe;
  const CCall c = CallEx(&options);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.text, std::string(kFailureMessage) +
                        "\n调用已取消：附表二，进度回调返回 -1");
  EXPECT_EQ(sandbox_.Queries().size(), 2u);
}

// The library's version is the project's, and the header's macros say it.
TEST(CEntryVersionTest, VersionIsTheProjectVersionAndTheHeaders) {
  EXPECT_STREQ(QuorvaneVersion(), QUORVANE_VERSION);
  EXPECT_EQ(std::to_string(QUORVANE_VERSION_MAJOR) + "." +
                std::to_string(QUORVANE_VERSION_MINOR) + "." +
                std::to_string(QUORVANE_VERSION_PATCH),
            QuorvaneVersion());
}

// The header's C++ wrapper fills a string of the caller's own.
TEST_F(CEntryTest, WrapperReplacesTheStringInBothOutcomes) {
  std::string out = "left over";
  EXPECT_TRUE(quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "10", &out));
  EXPECT_EQ(out.compare(0, 5, "<?xml"), 0);
  out = "left over";
  EXPECT_FALSE(quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "11", &out,
                                   QUORVANE_UTF8));
  EXPECT_EQ(out, kFailureMessage);
  EXPECT_FALSE(
      quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "10", nullptr));
  // Flags written as literals of either type, and a null options (the
  // defaults), compile and run alike.
  out = "left over";
  EXPECT_FALSE(
      quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "11", &out, 0));
  EXPECT_EQ(out, GbkFailureMessage());
  out = "left over";
  EXPECT_FALSE(quorvane::JsonToXml(kSandboxToken, kSampleReturnId, "11", &out,
                                   static_cast<const QuorvaneOptions*>(0)));
  EXPECT_EQ(out, GbkFailureMessage());
}

// The check of the documents the entry hands out, in both encodings, and
// of what it refuses.
TEST_F(CEntryTest, CheckDocumentAnswersInEachEncoding) {
  std::string sample, broken, broken_utf8;
  ASSERT_TRUE(JsonToXml(kSandboxToken, kSampleReturnId, "10", &sample));
  ASSERT_TRUE(JsonToXml(kSandboxToken, kBrokenReturnId, "10", &broken));
  ASSERT_TRUE(quorvane::JsonToXml(kSandboxToken, kBrokenReturnId, "10",
                                  &broken_utf8, QUORVANE_UTF8));
  struct Row {
    const char* name;
    std::string document;
    unsigned int flags;
    int result;
    std::string text;  // UTF-8; given in GBK without QUORVANE_UTF8
  };
  const Row rows[] = {
      {"sample", sample, 0, 1, ""},
      {"broken, GBK lines", broken, 0, 0, kBrokenReturnLines},
      {"broken, UTF-8 lines", broken, QUORVANE_UTF8, 0, kBrokenReturnLines},
      {"broken UTF-8 document", broken_utf8, 0, 0, kBrokenReturnLines},
      {"not XML", "not XML", QUORVANE_UTF8, -1,
       "文档不是 XML：Error=XML_ERROR_PARSING_TEXT ErrorID=8 (0x8) Line "
       "number=1\n"},
      {"QUORVANE_REASON changes nothing", broken,
       QUORVANE_UTF8 | QUORVANE_REASON, 0, kBrokenReturnLines},
      {"undefined flag", sample, QUORVANE_UTF8 | 4u, -1,
       "未定义的标志位 0x4\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CCall c = CallCheck(row.document, row.flags);
    EXPECT_EQ(c.result, row.result);
    EXPECT_EQ(c.text, (row.flags & QUORVANE_UTF8) != 0 ? row.text
                                                       : Utf8ToAnsi(row.text));
  }

  std::string lines = "left over";
  EXPECT_EQ(quorvane::CheckDocument(broken, &lines, QUORVANE_UTF8), 0);
  EXPECT_EQ(lines, kBrokenReturnLines);
  EXPECT_EQ(quorvane::CheckDocument(sample, &lines), 1);
  EXPECT_EQ(lines, "");
  EXPECT_EQ(quorvane::CheckDocument(sample, nullptr), 1);
}

TEST(CEntryCheckTest, NullPointersCheckNothing) {
  char* buffer = reinterpret_cast<char*>(&buffer);
  size_t length = 7;
  EXPECT_EQ(QuorvaneCheckDocument("<a/>", 4, 0, &buffer, nullptr), -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(QuorvaneCheckDocument("<a/>", 4, 0, nullptr, &length), -1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(QuorvaneCheckDocument(nullptr, 0, 0, nullptr, nullptr), -1);

  EXPECT_EQ(QuorvaneCheckDocument(nullptr, 5, QUORVANE_UTF8, &buffer, &length),
            -1);
  EXPECT_EQ(std::string(buffer, length), "document 为空指针\n");
  QuorvaneFree(buffer);
  EXPECT_EQ(QuorvaneCheckDocument(nullptr, 0, QUORVANE_UTF8, &buffer, &length),
            -1);
  EXPECT_EQ(std::string(buffer, length).rfind("文档不是 XML：", 0), 0u);
  QuorvaneFree(buffer);
}

}  // namespace
