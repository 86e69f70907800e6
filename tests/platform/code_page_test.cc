// The code-page conversions of the platform (MultiByteToWideChar and
// WideCharToMultiByte with code page 936 and UTF-8 on Windows), through the
// text helpers. Every row holds on every platform; wide literals stay below
// U+10000, where UTF-16 and UTF-32 are the same.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "platform/platform.h"

namespace {

// GBK bytes: 中 D6 D0, 文 CE C4, 嘰 87 5C (a backslash as second byte),
// € 80 (the code page's one single-byte extension), （ A3 A8, é A8 A6.
struct GbkRow {
  const char* what;
  const wchar_t* wide;
  const char* gbk;
};

const GbkRow kGbkRows[] = {
    {"ASCII", L"abc 123", "abc 123"},
    {"Chinese", L"\x4E2D\x6587", "\xD6\xD0\xCE\xC4"},
    {"backslash as trail byte", L"\x5630", "\x87\x5C"},
    {"euro sign", L"\x20AC", "\x80"},
    {"full-width parentheses", L"\xFF08\xFF09", "\xA3\xA8\xA3\xA9"},
    {"accented Latin", L"\xE9t\xE9", "\xA8\xA6t\xA8\xA6"},
    {"template name",
     L"\x589E\x503C\x7A0E\x62A5\x8868\x4E00\x822C\x7EB3\x7A0E\x4EBA.xml",
     "\xD4\xF6\xD6\xB5\xCB\xB0\xB1\xA8\xB1\xED\xD2\xBB\xB0\xE3\xC4\xC9\xCB\xB0"
     "\xC8\xCB.xml"},
};

TEST(CodePageSeamTest, GbkRoundTrips) {
  for (const GbkRow& row : kGbkRows) {
    EXPECT_EQ(WideToAnsi(row.wide), row.gbk) << row.what;
    EXPECT_EQ(AnsiToWide(row.gbk), row.wide) << row.what;
  }
}

// A character GBK lacks becomes the code page's default character.
TEST(CodePageSeamTest, MissingCharacterBecomesTheDefaultCharacter) {
  const GbkRow rows[] = {
      {"smiley", L"x\x263Ay", "x?y"},
      {"Thai", L"a\x0E01z", "a?z"},
      {"Hangul", L"\xD55C", "?"},
      {"two in a row", L"\x263A\x263A", "??"},
      {"unpaired surrogate", L"a\xD800z", "a?z"},
  };
  for (const GbkRow& row : rows) {
    EXPECT_EQ(WideToAnsi(row.wide), row.gbk) << row.what;
  }
}

struct Utf8Row {
  const char* what;
  const char* utf8;
  const char* gbk;
};

TEST(CodePageSeamTest, Utf8ToAnsi) {
  const Utf8Row rows[] = {
      {"ASCII", "abc", "abc"},
      {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"backslash as trail byte", "\xE5\x98\xB0", "\x87\x5C"},
      {"euro sign", "\xE2\x82\xAC", "\x80"},
      {"not in the code page", "a\xE0\xB8\x81z", "a?z"},
      // Invalid UTF-8 decodes as U+FFFD, which GBK lacks.
      {"invalid byte", "\xFF", "?"},
      {"invalid byte between letters",
       "a\xFF"
       "b",
       "a?b"},
      {"stray trail byte", "a\x80z", "a?z"},
      {"truncated sequence: one replacement", "a\xE4\xB8z", "a?z"},
      {"overlong form: each byte", "\xC0\xAF", "??"},
  };
  for (const Utf8Row& row : rows) {
    EXPECT_EQ(Utf8ToAnsi(row.utf8), row.gbk) << row.what;
  }
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0\xCE\xC4 \x87\x5C"),
            "\xE4\xB8\xAD\xE6\x96\x87 \xE5\x98\xB0");
}

TEST(CodePageSeamTest, InvalidUtf8BecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(Utf8ToWide("\xFE"), L"\xFFFD");
  EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD\xFF\xE6\x96\x87"), L"\x4E2D\xFFFD\x6587");
}

TEST(CodePageSeamTest, Utf8RoundTripsThroughWide) {
  const char* const texts[] = {
      "abc",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",  // beyond U+FFFF: a surrogate pair in UTF-16
  };
  for (const char* text : texts) {
    EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text) << text;
  }
  EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD"), L"\x4E2D");
}

TEST(CodePageSeamTest, UnpairedSurrogateBecomesTheReplacementCharacter) {
  EXPECT_EQ(WideToUtf8(L"a\xD800z"), "a\xEF\xBF\xBDz");
}

TEST(CodePageSeamTest, ConversionStopsAtTheFirstNul) {
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToWide(std::string("\xD6\xD0\0\xCE\xC4", 5)), L"\x4E2D");
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToWide(std::string("\0ab", 3)), L"");
  EXPECT_EQ(WideToUtf8(std::wstring(L"x\0y", 3)), "x");
}

TEST(CodePageSeamTest, EmptyTextGivesEmptyText) {
  EXPECT_EQ(WideToAnsi(L""), "");
  EXPECT_EQ(AnsiToWide(""), L"");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

// Native paths: GBK on Windows, UTF-8 with '/' on POSIX; both keep ASCII.
TEST(CodePageSeamTest, NativePathKeepsAsciiNames) {
  std::string native = platform::Current()->NativePath(L"Log/Quorvane/a.log");
  EXPECT_EQ(native, "Log/Quorvane/a.log");
}

}  // namespace
