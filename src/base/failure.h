// Why a run failed, as one value that travels up from the step that failed
// to the entry: the step says what failed (its label) and why (its cause)
// once, and every layer above hands the value on. Both are UTF-8, so that
// a web service's text keeps every character it has; they become GBK only
// where they leave, in the run log's failure line (LogRunFailure) and in
// the reason of a GBK answer.
//
//   bool Step(..., Failure* failure) {        // a step that fails
//     if (!fetched) return Fail("主表获取失败", cause, failure);
//   ...
//   Failure failure;                          // the entry
//   if (!Step(..., &failure)) LogRunFailure(failure);
#ifndef QUORVANE_BASE_FAILURE_H_
#define QUORVANE_BASE_FAILURE_H_

#include <cstddef>
#include <string>

struct Failure {
  // The failed step, as people know it: "主表获取失败". Empty for an error
  // that no step names (an exception of the JSON library, say).
  std::string label;
  // Why it failed, for people: "令牌无效", "template <path>: no such
  // file". May hold control characters and, from a path, bytes that are
  // not well-formed UTF-8; Reason() and the run log escape the first, the
  // conversions make U+FFFD (or '?' in GBK) of the second.
  std::string cause;

  // The failure on one line (UTF-8): the label, then, when there is a
  // cause, a full-width colon and the cause, control characters escaped as
  // EscapeControls does; without a label the cause alone.
  //   {"主表获取失败", "一\r\n二"} -> "主表获取失败：一\\r\\n二"
  //   {"备份配置文件丢失", ""}    -> "备份配置文件丢失"
  //   {"", "null argument"}      -> "null argument"
  std::string Reason() const;
};

// The most bytes of a cause that a failure keeps, those of a run-log line:
// a web service's text of many megabytes is neither logged nor handed to
// the host whole.
constexpr size_t kMaxCauseBytes = 8192;

// `cause` cut to kMaxCauseBytes where a UTF-8 character begins (a byte
// that is not UTF-8 counts as one); shorter text unchanged.
std::string CutCause(std::string cause);

// Stores {label, CutCause(cause)} in *failure and returns false, so that a
// step ends with `return Fail(label, cause, failure);`.
// REQUIRES: failure is not null.
bool Fail(std::string label, std::string cause, Failure* failure);

#endif  // QUORVANE_BASE_FAILURE_H_
