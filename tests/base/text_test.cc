#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/exe_at.h"

namespace {

TEST(JoinPathTest, Rows) {
  struct Row {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* joined;
  };
  const Row rows[] = {
      {L"C:\\Host\\", L"test.ini", L"C:\\Host\\test.ini"},
      {L"C:\\Host\\", L"/Log/", L"C:\\Host/Log/"},
      {L"./log/", L"*.*", L"./log/*.*"},
      {L"C:\\Host", L"name", L"C:\\Host\\name"},
      {L"C:\\Host\\", L"", L"C:\\Host\\"},
      {L"", L"", L""},
      {L"", L"name", L"\\name"},
      {L"C:\\Host", L"\\name", L"C:\\Host\\name"},
      {L"/opt/host/", L"\\Lib\\t.xml", L"/opt/host\\Lib\\t.xml"},
      {L"a/b\\c", L"d/e", L"a/b\\c\\d/e"},
      // Verbatim paths take '\\' alone, in what is joined too.
      {L"\\\\?\\C:\\Host\\", L"/Log/", L"\\\\?\\C:\\Host\\Log\\"},
      {L"\\\\?\\C:\\Host", L"Lib/a/t.xml", L"\\\\?\\C:\\Host\\Lib\\a\\t.xml"},
      {L"\\\\?\\UNC\\srv\\h\\", L"test.ini", L"\\\\?\\UNC\\srv\\h\\test.ini"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(JoinPath(r.first, r.second), r.joined)
        << "first=" << WideToUtf8(r.first)
        << " second=" << WideToUtf8(r.second);
  }
}

TEST(SplitStringTest, Rows) {
  struct Row {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Row rows[] = {
      {"", {""}},
      {"a-b", {"a", "b"}},
      {"a--b", {"a", "", "b"}},
      {"a-", {"a", ""}},
      {"-a", {"", "a"}},
      {"0001-0002-0003", {"0001", "0002", "0003"}},
      {"abc", {"abc"}},
      {"-", {"", ""}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> pieces;
    SplitString(r.text, "-", pieces);
    EXPECT_EQ(pieces, r.pieces) << "text=" << r.text;
  }
}

TEST(SplitStringTest, AppendsToWhatTheListHolds) {
  std::vector<std::string> pieces = {"x"};
  SplitString("a-b", "-", pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"x", "a", "b"}));
}

// GBK bytes: 中 = D6 D0, 文 = CE C4, 嘰 = 87 5C (second byte a backslash),
// € = 80 (code page 936's one single-byte extension).
TEST(CodePageTest, Rows) {
  struct Row {
    std::string utf8;
    std::string gbk;
  };
  const Row rows[] = {
      {"abc", "abc"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"\xE5\x98\xB0", "\x87\x5C"},
      {"\xE2\x82\xAC", "\x80"},
      {"\xEF\xBC\x88\xEF\xBC\x89", "\xA3\xA8\xA3\xA9"},  // full-width ( )
      {"\xF0\x9F\x98\x80", "?"},  // U+1F600: not in the code page
      {"\xC3\xA9t\xC3\xA9", "\xA8\xA6t\xA8\xA6"},  // é is in GBK
      {"a\xE0\xB8\x81z", "a?z"},                   // Thai: not in the code page
      {"\xFF", "?"},            // invalid UTF-8 byte: U+FFFD, then '?'
      {"a\xE4\xB8z", "a?z"},    // truncated sequence: one U+FFFD
      {"\xC0\xAF", "??"},       // overlong: each byte is bad
      {"\xED\xA0\x80", "???"},  // encoded surrogate
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Utf8ToAnsi(r.utf8), r.gbk) << "utf8=" << r.utf8;
  }
}

TEST(CodePageTest, RoundTripsThroughWide) {
  const std::string gbk = "\xD6\xD0\xCE\xC4 \x87\x5C \xA3\xA8";
  EXPECT_EQ(WideToAnsi(AnsiToWide(gbk)), gbk);
  EXPECT_EQ(AnsiToUtf8(gbk),
            "\xE4\xB8\xAD\xE6\x96\x87 \xE5\x98\xB0 \xEF\xBC\x88");
  EXPECT_EQ(AnsiToWide(gbk).size(), 6u);
}

TEST(CodePageTest, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            std::wstring(L"a\xFFFD"
                         L"b"));
  EXPECT_EQ(Utf8ToWide("\xF4\x90\x80\x80"),  // above U+10FFFF
            std::wstring(L"\xFFFD\xFFFD\xFFFD\xFFFD"));
}

TEST(CodePageTest, StopsAtFirstNul) {
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
}

// A long text is converted in pieces; wherever a piece ends, the result
// must be that of converting each character on its own, from UTF-8 to GBK
// and from GBK to UTF-8.
TEST(CodePageTest, LongTextConvertsAsItsCharactersDo) {
  using Convert = std::string (*)(const char*, size_t);
  const struct {
    const char* direction;
    Convert convert;
    std::vector<std::string> units;
  } rows[] = {
      {"UTF-8 to GBK",
       [](const char* t, size_t n) { return Utf8ToAnsi(t, n); },
       {
           "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9",
           "\xE4\xB8z",              // a character cut short
           "\xFF",                   // never UTF-8
           "z\x80\x80\x80\x80\x80",  // continuation bytes of no character
           "\xF4\x90\x80\x80",       // above U+10FFFF
       }},
      {"GBK to UTF-8",
       [](const char* t, size_t n) { return AnsiToUtf8(t, n); },
       {
           "\xD6\xD0",      // 中
           "\xA1\xA1",      // the ideographic space
           "\xD6\xD0\xB9",  // a lead byte without its trail byte
           "\x81\x7F",      // a lead byte, a byte that trails none
           "\xFF",          // never GBK
       }},
  };
  for (const auto& row : rows) {
    for (const std::string& unit : row.units) {
      // One unit over and over, shifted, so that a piece ends at every
      // place of the unit.
      const std::string one = unit + "b";
      const std::string converted = row.convert(one.data(), one.size());
      for (size_t shift = 0; shift < one.size(); ++shift) {
        std::string text(shift, 'a');
        std::string expected(shift, 'a');
        while (text.size() < 150000) {
          text += one;
          expected += converted;
        }
        EXPECT_TRUE(row.convert(text.data(), text.size()) == expected)
            << row.direction << ": unit " << one << ", shift " << shift;
      }
    }
  }
  std::string text(150000, 'a');
  text[100000] = '\0';
  EXPECT_EQ(Utf8ToAnsi(text), std::string(100000, 'a'));
  EXPECT_EQ(AnsiToUtf8(text), std::string(100000, 'a'));
}

TEST(CodePageTest, MissingCharacterIsDefaultCharacter) {
  EXPECT_EQ(WideToAnsi(L"x\x263A"
                       L"y"),
            "x?y");  // ☺ is not in GBK
}

// The executable's directory comes from the platform, so a stand-in
// platform shows the rule without moving the test program.
TEST(GetExeDirTest, DirectoryOfTheExecutableWithItsSeparator) {
  {
    ExeAtPlatform fake(L"C:\\Host\\app.exe");
    platform::ScopedPlatform scoped(&fake);
    EXPECT_EQ(GetExeDir(), L"C:\\Host\\");
  }
  {
    ExeAtPlatform fake(L"/opt/host/app");
    platform::ScopedPlatform scoped(&fake);
    EXPECT_EQ(GetExeDir(), L"/opt/host/");
  }
}

TEST(EscapeControlsTest, Rows) {
  const struct {
    std::string text;
    const char* shown;
  } rows[] = {
      {"SAMPLE-2026-11", "SAMPLE-2026-11"},
      {"a\r\nb", "a\\r\\nb"},
      {"\t\x1b[2J\x01\x1f\x7f", "\\t\\x1b[2J\\x01\\x1f\\x7f"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\\r stays as typed", "\\r stays as typed"},
      // GBK "ÖÐÎÄ" and a trail byte of 0x5C ("\") are kept.
      {"\xd6\xd0\xce\xc4\x81\x5c\n", "\xd6\xd0\xce\xc4\x81\x5c\\n"},
      {"", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(EscapeControls(row.text), row.shown) << row.shown;
}

TEST(GetExeDirTest, RealExecutable) {
  std::wstring dir = GetExeDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), L'/');
  std::wstring exe = platform::Current()->ExecutablePath();
  EXPECT_EQ(exe.compare(0, dir.size(), dir), 0);
  EXPECT_EQ(exe.find(L'/', dir.size()), std::wstring::npos);
}

}  // namespace
