#include "base/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a host is told of a failure: the label, the cause after a
// full-width colon, control characters escaped as in the inputs' log
// lines; every character is kept, also those GBK lacks.
TEST(FailureTest, ReasonIsTheFailureOnOneLine) {
  struct Row {
    Failure failure;
    std::string reason;
  };
  const Row rows[] = {
      {{"主表获取失败", "令牌无效或已过期"}, "主表获取失败：令牌无效或已过期"},
      {{"备份配置文件丢失", ""}, "备份配置文件丢失"},
      {{"附表二获取失败", "第一行\r\n第二行\x1b[2J"},
       "附表二获取失败：第一行\\r\\n第二行\\x1b[2J"},
      {{"主表获取失败", "令牌 \xf0\x9f\x98\x80 한 无效"},
       "主表获取失败：令牌 \xf0\x9f\x98\x80 한 无效"},
      {{"", "Value is not convertible to Real."},
       "Value is not convertible to Real."},
      {{"", "null\nargument"}, "null\\nargument"},
      {{"", ""}, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.failure.Reason(), row.reason) << row.failure.cause;
  }
}

}  // namespace
