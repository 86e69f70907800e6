// The INI reader (platform::ProfileFile) and the settings built on it, on
// real files. Every row holds on every platform, whatever its code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/profile_text.h"
#include "settings/settings.h"
#include "support/exe_at.h"
#include "support/temp_dir.h"

namespace {

std::wstring Wide(const std::string& path) {
  return std::filesystem::path(path).wstring();
}

// Reads through the INI reader into a buffer of `capacity` units pre-filled
// with '#', so that a missing terminator or a wrong count shows.
std::wstring Read(const std::wstring& path, const std::wstring& section,
                  const std::wstring& key, const std::wstring& def,
                  size_t capacity = 256) {
  std::vector<wchar_t> buffer(capacity, L'#');
  const platform::ProfileFile file(platform::Current(), path);
  EXPECT_EQ(file.failure(), "");
  size_t n = file.Read(section, key, def, buffer.data(), capacity);
  EXPECT_LT(n, capacity);
  if (n >= capacity) return L"<overrun>";
  EXPECT_EQ(std::wcslen(buffer.data()), n) << "count and terminator differ";
  return std::wstring(buffer.data(), n);
}

struct IniRow {
  const char* what;
  const char* file;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* expected;  // the default is L"dflt"
};

const IniRow kIniRows[] = {
    {"plain value", "[host]\nurl=https://a.example/api\n", L"host", L"url",
     L"https://a.example/api"},
    {"names in another case", "[HoSt]\nURL=v\n", L"hOsT", L"Url", L"v"},
    {"blanks around names and values",
     "  [host]  \n\t url \t=\t  v  w \t\nx=1\n", L"host", L"url", L"v  w"},
    {"blanks inside the brackets", "[ host ]\nurl=v\n", L"host", L"url", L"v"},
    {"names asked for with blanks", "[host]\nurl=v\n", L" host ", L"\turl ",
     L"v"},
    {"blanks inside a key name", "[host]\nmy key = v\n", L"host", L"my key",
     L"v"},
    {"CR LF line ends", "[host]\r\nurl=v\r\nx=y\r\n", L"host", L"url", L"v"},
    {"CR line ends", "[host]\rurl=v\rx=y\r", L"host", L"url", L"v"},
    {"last line without a line end", "[host]\nurl=v", L"host", L"url", L"v"},
    {"double quotes stripped", "[host]\nurl=\"v\"\n", L"host", L"url", L"v"},
    {"single quotes stripped", "[host]\nurl='v'\n", L"host", L"url", L"v"},
    {"quotes keep inner blanks", "[host]\nurl = \" v \" \n", L"host", L"url",
     L" v "},
    {"one pair of quotes only", "[host]\nurl=\"\"v\"\"\n", L"host", L"url",
     L"\"v\""},
    {"an unmatched quote stays", "[host]\nurl=\"v\n", L"host", L"url", L"\"v"},
    {"different quotes stay", "[host]\nurl=\"v'\n", L"host", L"url", L"\"v'"},
    {"a lone quote stays", "[host]\nurl=\"\n", L"host", L"url", L"\""},
    {"empty quotes give empty", "[host]\nurl=\"\"\n", L"host", L"url", L""},
    {"value holding =", "[host]\nurl=a=b\n", L"host", L"url", L"a=b"},
    {"no comments after a value", "[host]\nurl=v ;no comment\n", L"host",
     L"url", L"v ;no comment"},
    {"the first key wins", "[host]\nurl=first\nURL=second\n", L"host", L"url",
     L"first"},
    {"the first key wins when empty", "[host]\nurl=\nurl=second\n", L"host",
     L"url", L""},
    {"the first section wins", "[host]\nurl=first\n[HOST]\nurl=second\n",
     L"host", L"url", L"first"},
    {"a later section of the same name is not read",
     "[host]\nother=1\n[host]\nurl=second\n", L"host", L"url", L"dflt"},
    {"the key of another section", "[other]\nurl=x\n[host]\nname=y\n", L"host",
     L"url", L"dflt"},
    {"a key before any section", "url=x\n[host]\nname=y\n", L"host", L"url",
     L"dflt"},
    {"comment lines ignored", "[host]\n;url=commented\nurl=real\n", L"host",
     L"url", L"real"},
    {"a commented key is missing", "[host]\n  ; url=commented\n", L"host",
     L"url", L"dflt"},
    {"a commented section is missing", ";[host]\nurl=x\n", L"host", L"url",
     L"dflt"},
    {"an empty value is not the default", "[host]\nurl=\ncainfo=x\n", L"host",
     L"url", L""},
    {"missing section", "[other]\nurl=x\n", L"host", L"url", L"dflt"},
    {"missing key", "[host]\nname=x\n", L"host", L"url", L"dflt"},
    {"a line without =", "[host]\nurl\n", L"host", L"url", L"dflt"},
    {"empty file", "", L"host", L"url", L"dflt"},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[host]\nurl=v\n", L"host", L"url",
     L"v"},
    {"UTF-8 text after a byte-order mark",
     "\xEF\xBB\xBF[host]\nname=\xE4\xB8\xAD\xE6\x96\x87\n", L"host", L"name",
     L"\x4E2D\x6587"},
    // Without a mark: UTF-8 when the bytes are well-formed UTF-8, else GBK,
    // whatever the machine's code page.
    {"UTF-8 without a mark", "[host]\nname=\xE4\xB8\xAD\xE6\x96\x87\n", L"host",
     L"name", L"\x4E2D\x6587"},
    {"GBK without a mark",  // 增值税
     "[host]\nname=\xD4\xF6\xD6\xB5\xCB\xB0\n", L"host", L"name",
     L"\x589E\x503C\x7A0E"},
    {"GBK in a comment makes the whole file GBK",
     "; \xD4\xF6\xD6\xB5\xCB\xB0\n[host]\nname=\xD6\xD0\xCE\xC4\n", L"host",
     L"name", L"\x4E2D\x6587"},
    {"GBK with a backslash as a trail byte",  // 嘰
     "[host]\nname=C:\\\x87\x5C\\ca.pem\n", L"host", L"name",
     L"C:\\\x5630\\ca.pem"},
};

TEST(ProfileStringTest, IniRules) {
  for (const IniRow& row : kIniRows) {
    TempDir dir;
    dir.Write("test.ini", row.file);
    EXPECT_EQ(Read(Wide(dir.Sub("test.ini")), row.section, row.key, L"dflt"),
              row.expected)
        << row.what;
  }
}

// The sections and keys a text holds, as the lookup reads its lines: the
// warnings about names the library does not know are made of them.
TEST(ProfileStringTest, SectionsListEveryHeaderAndItsKeys) {
  const std::vector<platform::ProfileSection> sections =
      platform::ProfileSections(
          L"a = 1\r\n; [not] a section\n[ Host ]\nurl=x\n\t uri =y\n"
          L"no equals "
          L"sign\n;cainfo=z\n[host]\nurl=second\n[]\nk=1\n[open\n=v\n");
  ASSERT_EQ(sections.size(), 5u);
  const std::vector<std::pair<std::wstring, std::vector<std::wstring>>>
      expected = {{L"", {L"a"}},
                  {L"Host", {L"url", L"uri"}},
                  {L"host", {L"url"}},
                  {L"", {L"k"}},
                  {L"open", {L""}}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sections[i].name, expected[i].first) << i;
    EXPECT_EQ(sections[i].keys, expected[i].second) << i;
    EXPECT_EQ(sections[i].headed, i != 0) << i;
  }
}

// UTF-16 with a byte-order mark (or, `mark` false, without), as Windows
// editors save "Unicode" text.
std::string Utf16(const std::u16string& text, bool big_endian,
                  bool mark = true) {
  std::string bytes = !mark ? "" : big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char hi = static_cast<char>(unit >> 8);
    const char lo = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

TEST(ProfileStringTest, Utf16FilesWithAByteOrderMark) {
  const std::u16string text =
      u"; saved by Notepad\r\n[host]\r\nurl=https://a.example/api\r\n"
      u"name=\u4E2D\U0001F600\r\n";
  for (bool big_endian : {false, true}) {
    TempDir dir;
    dir.Write("test.ini", Utf16(text, big_endian));
    const std::wstring path = Wide(dir.Sub("test.ini"));
    EXPECT_EQ(Read(path, L"host", L"url", L"dflt"), L"https://a.example/api")
        << big_endian;
    EXPECT_EQ(WideToUtf8(Read(path, L"host", L"name", L"dflt")),
              "\xE4\xB8\xAD\xF0\x9F\x98\x80")
        << big_endian;
  }
}

// Without a mark, UTF-16 is told by its NUL bytes, which no UTF-8 or GBK
// text of an INI file holds: read in the byte order they show, and said.
TEST(ProfileStringTest, Utf16FilesWithoutAByteOrderMark) {
  const std::u16string text =
      u"[host]\r\nurl=https://a.example/api\r\nname=\u4E2D\U0001F600\r\n";
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    TempDir dir;
    dir.Write("test.ini", Utf16(text, big_endian, /*mark=*/false));
    platform::ProfileFile file(platform::Current(), Wide(dir.Sub("test.ini")));
    std::wstring value;
    ASSERT_TRUE(file.Find(L"host", L"url", &value));
    EXPECT_EQ(value, L"https://a.example/api");
    ASSERT_TRUE(file.Find(L"host", L"name", &value));
    EXPECT_EQ(WideToUtf8(value), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(file.note(), std::string("has no byte-order mark: read as ") +
                               (big_endian ? "UTF-16BE" : "UTF-16LE"));
  }
  TempDir dir;
  dir.Write("test.ini", "[host]\nurl=v\n");
  EXPECT_EQ(
      platform::ProfileFile(platform::Current(), Wide(dir.Sub("test.ini")))
          .note(),
      "");
}

TEST(ProfileStringTest, MissingFileOrDirectoryGivesTheDefault) {
  TempDir dir;
  EXPECT_EQ(Read(Wide(dir.Sub("test.ini")), L"host", L"url", L"dflt"), L"dflt");
  EXPECT_EQ(Read(Wide(dir.Sub("none/test.ini")), L"host", L"url", L"dflt"),
            L"dflt");
  EXPECT_EQ(Read(Wide(dir.Sub("test.ini")), L"host", L"url", L""), L"");
}

// The Win32 reader drops trailing blanks of the default; both seams do.
TEST(ProfileStringTest, TrailingBlanksOfTheDefaultAreDropped) {
  TempDir dir;
  dir.Write("test.ini", "[host]\nname=x\n");
  EXPECT_EQ(Read(Wide(dir.Sub("test.ini")), L"host", L"url", L"a b  "), L"a b");
  EXPECT_EQ(Read(Wide(dir.Sub("test.ini")), L"host", L"url", L"  a"), L"  a");
  EXPECT_EQ(Read(Wide(dir.Sub("missing.ini")), L"host", L"url", L"   "), L"");
}

TEST(ProfileStringTest, ReadIsBoundedByTheBuffer) {
  TempDir dir;
  dir.Write("test.ini", "[host]\nurl=abcdef\n");
  const std::wstring path = Wide(dir.Sub("test.ini"));
  struct Row {
    size_t capacity;
    const wchar_t* value;     // of the key "url"
    const wchar_t* fallback;  // of a missing key, default "0123456789"
  };
  const Row rows[] = {
      {1, L"", L""},
      {2, L"a", L"0"},
      {4, L"abc", L"012"},
      {6, L"abcde", L"01234"},
      {7, L"abcdef", L"012345"},
      {11, L"abcdef", L"0123456789"},
      {100, L"abcdef", L"0123456789"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Read(path, L"host", L"url", L"x", r.capacity), r.value)
        << "capacity " << r.capacity;
    EXPECT_EQ(Read(path, L"host", L"none", L"0123456789", r.capacity),
              r.fallback)
        << "capacity " << r.capacity;
  }
}

TEST(CIniFileTest, ValueLongerThanTheBufferIsCut) {
  TempDir dir;
  const size_t length = CIniFile::kBufferUnits + 10;
  dir.Write("test.ini",
            "[host]\nurl=" + std::string(length, 'x') + "\nshort=y\n");
  CIniFile ini(Wide(dir.Sub("test.ini")));
  EXPECT_EQ(ini.GetString(L"host", L"url", L"d"),
            std::wstring(CIniFile::kBufferUnits - 1, L'x'));
  // The next read starts from a cleared buffer.
  EXPECT_EQ(ini.GetString(L"host", L"short", L"d"), L"y");
  EXPECT_EQ(ini.GetString(L"host", L"none", L"d"), L"d");
}

// LoadSettings of the home a call takes by default, the host executable's
// directory.
class LoadSettingsTest : public ::testing::Test {
 protected:
  LoadSettingsTest() : host_(Wide(dir_.Sub("host/host.exe"))), scoped_(&host_) {
    dir_.Write("host/host.exe", "");
  }

  // Rewrites host/test.ini. The system may keep a profile file by its
  // write time, so each version gets a later one.
  void WriteIni(const std::string& content) {
    const std::string path = dir_.Sub("host/test.ini");
    dir_.Write("host/test.ini", content);
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() +
                  std::chrono::seconds(++versions_));
  }

  static Settings Load() { return LoadSettings(GetExeDir()); }

  TempDir dir_;
  ExeAtPlatform host_;  // the host executable in a temporary directory
  platform::ScopedPlatform scoped_;
  int versions_ = 0;
};

TEST_F(LoadSettingsTest, ReadsTheFileBesideTheHost) {
  WriteIni(
      "[Host]\nURL = https://h.example/api \ncainfo=\"\\ca dir\\ca.pem\"\n");
  const Settings settings = Load();
  EXPECT_EQ(settings.host_url, L"https://h.example/api");
  EXPECT_EQ(settings.ca_info, L"\\ca dir\\ca.pem");
}

// The home a host names, without a closing separator: its test.ini, and a
// relative CA file in it.
TEST_F(LoadSettingsTest, ReadsTheFileOfAnotherHome) {
  dir_.Write("home/test.ini",
             "[host]\nurl=https://home.example/\ncainfo=ca.pem\n");
  const std::wstring home = Wide(dir_.Sub("home"));
  const Settings settings = LoadSettings(home);
  EXPECT_EQ(settings.host_url, L"https://home.example/");
  EXPECT_EQ(settings.ca_info, JoinPath(home, L"ca.pem"));
  EXPECT_EQ(settings.file, JoinPath(home, L"test.ini"));
}

// A relative CA file lies beside the host, like test.ini, whatever the
// current directory is.
TEST_F(LoadSettingsTest, RelativeCaFileIsTakenBesideTheHost) {
  const std::wstring host_dir = GetExeDir();
  struct Row {
    const char* cainfo;
    std::wstring expected;
  };
  const Row rows[] = {
    {"ca.pem", host_dir + L"ca.pem"},
    {"certs\\ca.pem", host_dir + L"certs\\ca.pem"},
    {"./ca.pem", host_dir + L"./ca.pem"},
    {"/etc/ca.pem", L"/etc/ca.pem"},
    {"\\\\server\\ca.pem", L"\\\\server\\ca.pem"},
#if defined(_WIN32)
    {"C:\\ca.pem", L"C:\\ca.pem"},
#endif
    {"", L""},
  };
  for (const Row& row : rows) {
    WriteIni(std::string("[host]\ncainfo=") + row.cainfo + "\n");
    EXPECT_EQ(Load().ca_info, row.expected) << row.cainfo;
  }
}

TEST_F(LoadSettingsTest, NoFileGivesTheDefaults) {
  const Settings settings = Load();
  EXPECT_EQ(settings.host_url, DefaultHostUrl());
  EXPECT_EQ(settings.ca_info, L"");
  EXPECT_FALSE(settings.found);
}

TEST_F(LoadSettingsTest, FileBesideTheLibraryOnlyIsNotRead) {
  dir_.Write("lib/test.ini", "[host]\nurl=https://lib.example/\n");
  dir_.Write("test.ini", "[host]\nurl=https://parent.example/\n");
  EXPECT_EQ(Load().host_url, DefaultHostUrl());
}

TEST_F(LoadSettingsTest, EmptyUrlStaysEmpty) {
  WriteIni("[host]\nurl=\n");
  EXPECT_EQ(Load().host_url, L"");
}

// The whole numbers of test.ini, each within its limits or its default.
TEST_F(LoadSettingsTest, WholeNumbersWithinTheirLimitsOrTheDefault) {
  const struct {
    const char* ini;
    int64_t timeout;   // seconds
    int32_t maxreply;  // MiB
    int64_t deadline;  // seconds
  } cases[] = {
      {"[host]\ntimeout=2\n", 2, 64, 0},
      {"[HOST]\nTimeout = 30 \n", 30, 64, 0},
      {"[host]\ntimeout=21474836\n", 21474836, 64, 0},  // the most it takes
      {"[host]\nurl=x\n", 100, 64, 0},
      {"[host]\ntimeout=\n", 100, 64, 0},
      {"[host]\ntimeout=0\n", 100, 64, 0},  // 0 would be no limit
      {"[host]\ntimeout=-5\n", 100, 64, 0},
      {"[host]\ntimeout=2.5\n", 100, 64, 0},
      {"[host]\ntimeout=10s\n", 100, 64, 0},
      {"[host]\ntimeout=21474837\n", 100, 64, 0},  // too long
      {"[host]\ntimeout=99999999999\n", 100, 64, 0},
      {"[host]\nmaxreply=1\n", 100, 1, 0},
      {"[host]\nMaxReply = 200 \n", 100, 200, 0},
      {"[host]\nmaxreply=1048576\n", 100, 1048576, 0},
      {"[host]\nmaxreply=0\n", 100, 64, 0},
      {"[host]\nmaxreply=-1\n", 100, 64, 0},
      {"[host]\nmaxreply=1.5\n", 100, 64, 0},
      {"[host]\nmaxreply=64M\n", 100, 64, 0},
      {"[host]\nmaxreply=1048577\n", 100, 64, 0},
      {"[host]\ndeadline=0\n", 100, 64, 0},  // none, as without the key
      {"[host]\ndeadline=30\n", 100, 64, 30},
      {"[host]\nDeadline = 86400 \n", 100, 64, 86400},  // a day, the most
      {"[host]\ndeadline=86401\n", 100, 64, 0},
      {"[host]\ndeadline=2s\n", 100, 64, 0},
      {"[host]\ndeadline=-1\n", 100, 64, 0},
  };
  for (const auto& c : cases) {
    WriteIni(c.ini);
    const Settings settings = Load();
    EXPECT_EQ(settings.timeout.count(), c.timeout) << c.ini;
    EXPECT_EQ(settings.max_reply, c.maxreply) << c.ini;
    EXPECT_EQ(settings.deadline.count(), c.deadline) << c.ini;
  }
}

// parallel and checks are on only for "1"; logdocument is off only for
// "0". Any other value gives the default.
TEST_F(LoadSettingsTest, SwitchesTakeZeroOrOneElseTheirDefault) {
  const struct {
    const char* ini;
    bool parallel;
    bool checks;
    bool log_document;
  } cases[] = {
      {"[host]\nparallel=1\n", true, false, true},
      {"[HOST]\nParallel = 1 \n", true, false, true},
      {"[host]\nparallel=0\n", false, false, true},
      {"[host]\nurl=x\n", false, false, true},
      {"[host]\nparallel=\n", false, false, true},
      {"[host]\nparallel=yes\n", false, false, true},
      {"[host]\nparallel=10\n", false, false, true},
      {"[host]\nchecks=1\n", false, true, true},
      {"[HOST]\nChecks = 1 \nparallel=1\n", true, true, true},
      {"[host]\nchecks=yes\nparallel=1\n", true, false, true},
      {"[host]\nlogdocument=0\n", false, false, false},
      {"[host]\nLogDocument = 0 \n", false, false, false},
      {"[host]\nlogdocument=1\n", false, false, true},
      {"[host]\nlogdocument=no\n", false, false, true},
      {"[host]\nlogdocument=\n", false, false, true},
  };
  for (const auto& c : cases) {
    WriteIni(c.ini);
    const Settings settings = Load();
    EXPECT_EQ(settings.parallel, c.parallel) << c.ini;
    EXPECT_EQ(settings.checks, c.checks) << c.ini;
    EXPECT_EQ(settings.log_document, c.log_document) << c.ini;
  }
}

// proxy and noproxy are taken as written; an empty value is no key.
TEST_F(LoadSettingsTest, ProxyKeysAreTakenAsWritten) {
  const struct {
    const char* ini;
    const wchar_t* proxy;
    const wchar_t* no_proxy;
  } cases[] = {
      {"[host]\nurl=x\n", L"", L""},
      {"[host]\nproxy=http://u:p@h:3128\nnoproxy=localhost,.corp\n",
       L"http://u:p@h:3128", L"localhost,.corp"},
      {"[HOST]\nProxy = none \nNoProxy=\n", L"none", L""},
      {"[host]\nproxy=\n", L"", L""},
  };
  for (const auto& c : cases) {
    WriteIni(c.ini);
    const Settings settings = Load();
    EXPECT_EQ(settings.proxy, c.proxy) << c.ini;
    EXPECT_EQ(settings.no_proxy, c.no_proxy) << c.ini;
  }
}

// A value that cannot be used is named, with the value taken instead; a
// missing key and a usable value are not.
TEST_F(LoadSettingsTest, UnusableValuesAreNamedWithTheValueTaken) {
  const struct {
    std::string ini;
    std::vector<std::string> notes;
  } cases[] = {
      {"[host]\ntimeout=30\nparallel=1\nmaxreply=8\ndeadline=0\n", {}},
      {"[host]\nurl=x\n", {}},
      {"[host]\ntimeout=2s\n",
       {"settings: timeout=\"2s\" in test.ini cannot be used (a whole number "
        "of seconds from 1 to 21474836): 100 taken"}},
      {"[host]\ntimeout=\nparallel=yes\nmaxreply=0\nchecks=on\ndeadline=1h\n",
       {"settings: timeout=\"\" in test.ini cannot be used (a whole number of "
        "seconds from 1 to 21474836): 100 taken",
        "settings: maxreply=\"0\" in test.ini cannot be used (a whole number "
        "of MiB from 1 to 1048576): 64 taken",
        "settings: deadline=\"1h\" in test.ini cannot be used (a whole number "
        "of seconds from 0 to 86400): 0 taken",
        "settings: parallel=\"yes\" in test.ini cannot be used (0 or 1): 0 "
        "taken",
        "settings: checks=\"on\" in test.ini cannot be used (0 or 1): 0 "
        "taken"}},
      {"[host]\nlogdocument=off\n",
       {"settings: logdocument=\"off\" in test.ini cannot be used (0 or 1): "
        "1 taken"}},
      // What the value holds is shown, not obeyed.
      {"[host]\ntimeout=\x1b[2J\n",
       {"settings: timeout=\"\\x1b[2J\" in test.ini cannot be used (a whole "
        "number of seconds from 1 to 21474836): 100 taken"}},
      {std::string("[\0h\0o\0s\0t\0]\0\n\0", 14),
       {"settings: test.ini has no byte-order mark: read as UTF-16LE"}},
  };
  for (const auto& c : cases) {
    WriteIni(c.ini);
    const Settings settings = Load();
    EXPECT_EQ(settings.notes, c.notes) << c.ini;
    const std::vector<std::string> lines =
        SettingsInForce(settings, "URL", "PROXY");
    ASSERT_GE(lines.size(), c.notes.size());
    EXPECT_TRUE(
        std::equal(c.notes.begin(), c.notes.end(),
                   lines.end() - static_cast<std::ptrdiff_t>(c.notes.size())));
  }
}

// A reply limit above the default is the host's choice, which the run
// log's settings line names with what it may cost.
TEST_F(LoadSettingsTest, MaxReplyAboveTheDefaultIsNamedInItsLine) {
  const struct {
    const char* ini;
    const char* line;
  } cases[] = {
      {"[host]\nmaxreply=64\n", "settings: maxreply=64 MiB"},
      {"[host]\nmaxreply=1\n", "settings: maxreply=1 MiB"},
      {"[host]\nmaxreply=65\n",
       "settings: maxreply=65 MiB (above 64 MiB a call may take more than 1 "
       "GiB of memory)"},
  };
  for (const auto& c : cases) {
    WriteIni(c.ini);
    const std::vector<std::string> lines =
        SettingsInForce(Load(), "URL", "PROXY");
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
        << c.ini;
  }
}

// Only a missing test.ini means the built-in settings. One that is there
// but cannot be read is named with the reason, and the defaults stand, so
// that nothing goes where the host never meant it to.
TEST_F(LoadSettingsTest, UnreadableFileIsAFailureAndMissingOneTheDefaults) {
  const std::string path = dir_.Sub("host/test.ini");
  const struct {
    const char* what;
    std::function<void()> make;
    bool found;
    const char* reason;  // empty: no failure
  } cases[] = {
      {"missing", [] {}, false, ""},
      {"readable", [&] { WriteIni("[host]\nurl=https://h.example/\n"); }, true,
       ""},
      {"larger than 16 MiB",
       [&] {
         WriteIni("[host]\nurl=https://h.example/\n;" +
                  std::string(17 << 20, 'x') + "\n");
       },
       true, "larger than 16777216 bytes"},
      {"a directory", [&] { std::filesystem::create_directory(path); }, true,
       "a directory, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.make();
    const Settings settings = Load();
    EXPECT_EQ(settings.found, c.found);
    EXPECT_EQ(settings.file, Wide(path));
    if (*c.reason == '\0') {
      EXPECT_EQ(settings.failure, "");
    } else {
      EXPECT_EQ(settings.failure,
                "test.ini " + WideToAnsi(Wide(path)) + ": " + c.reason);
      EXPECT_EQ(settings.host_url, DefaultHostUrl());
    }
  }
  std::filesystem::remove_all(path);
}

TEST_F(LoadSettingsTest, ChangeBetweenTwoLoadsIsSeen) {
  WriteIni("[host]\nurl=https://first.example/\ncainfo=first.pem\n");
  Settings settings = Load();
  EXPECT_EQ(settings.host_url, L"https://first.example/");
  EXPECT_EQ(settings.ca_info, GetExeDir() + L"first.pem");

  WriteIni("[host]\nurl=https://second.example/\n");
  settings = Load();
  EXPECT_EQ(settings.host_url, L"https://second.example/");
  EXPECT_EQ(settings.ca_info, L"");

  std::filesystem::remove(dir_.Sub("host/test.ini"));
  EXPECT_EQ(Load().host_url, DefaultHostUrl());
}

}  // namespace
