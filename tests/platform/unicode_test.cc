#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeUtf8Test, StepsFollowTheTableOfWellFormedSequences) {
  struct Row {
    std::string bytes;
    size_t size;
    bool well_formed;
    uint32_t code_point;
  };
  const Row rows[] = {
      {"a", 1, true, 'a'},
      {std::string(1, '\0'), 1, true, 0},
      {"\xC3\xA9", 2, true, 0xE9},
      {"\xE4\xB8\xAD", 3, true, 0x4E2D},
      {"\xF0\x9F\x98\x80", 4, true, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
      {"\xE4\xB8", 2, false, 0},          // cut short
      {"\xE4\xB8z", 2, false, 0},         // cut by another character
      {"\x80", 1, false, 0},              // a stray continuation byte
      {"\xC0\xAF", 1, false, 0},          // overlong: never a lead byte
      {"\xE0\x80\x80", 1, false, 0},      // overlong three-byte form
      {"\xED\xA0\x80", 1, false, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 1, false, 0},  // above U+10FFFF
      {"\xFF", 1, false, 0},
  };
  for (const Row& row : rows) {
    const platform::Utf8Step step =
        platform::DecodeUtf8(row.bytes.data(), row.bytes.size());
    EXPECT_EQ(step.size, row.size) << row.bytes;
    EXPECT_EQ(step.well_formed, row.well_formed) << row.bytes;
    if (row.well_formed) {
      EXPECT_EQ(step.code_point, row.code_point) << row.bytes;
    }
  }
}

TEST(DecodeUtf8Test, BoundaryFallsBetweenSteps) {
  // "a", a three-byte character, "b" and four continuation bytes, the last
  // of which has three before it: a stray one, a step of its own.
  const std::string text =
      "a\xE4\xB8\xAD"
      "b\x80\x80\x80\x80";
  struct Row {
    size_t at;
    size_t cut;
  };
  const Row rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4},
                      {5, 4}, {7, 4}, {8, 8}, {9, 9}};
  for (const Row& row : rows) {
    EXPECT_EQ(platform::Utf8Boundary(text.data(), text.size(), row.at), row.cut)
        << row.at;
  }
}

}  // namespace
