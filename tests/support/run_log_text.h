// Texts the library writes to its run log and answers with, as tests look
// for them.
#ifndef QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_
#define QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_

#include <cctype>
#include <string>
#include <vector>

#include "base/text.h"

// The asterisks on each side of a run-log marker: kStars + "token" + kStars.
inline const std::string kStars(44, '*');

// The library's failure message in UTF-8, as the host prints it; `out`
// holds it in GBK (GbkFailureMessage()).
inline constexpr char kFailureMessage[] = "获取报文方式错误";
inline std::string GbkFailureMessage() { return Utf8ToAnsi(kFailureMessage); }

// The marker of `utf8` as the run log holds it: the label in GBK between
// kStars.
inline std::string GbkMarker(const std::string& utf8) {
  return kStars + Utf8ToAnsi(utf8) + kStars;
}

// The text of the run log's line after the last conversion-error marker:
// everything after its level word up to the line's end, without the source
// position the log appends (" file.cc:NN"). A line may hold CR LF itself; it
// ends where the next line's time stamp ("2026-12-22 ...") begins.
inline std::string FailureLine(const std::string& log) {
  const size_t marker = log.rfind(GbkMarker("增值税转换异常"));
  if (marker == std::string::npos) return "<no conversion-error marker>";
  const size_t line = log.find("\r\n", marker);
  const std::string level = "LOG_ALARM ";
  const size_t begin = log.find(level, line);
  if (line == std::string::npos || begin == std::string::npos)
    return "<no failure line>";
  const size_t text = begin + level.size();
  size_t end = text;
  while (true) {
    end = log.find("\r\n", end);
    if (end == std::string::npos) {
      end = log.size();
      break;
    }
    const size_t next = end + 2;
    const bool stamp = next == log.size() ||
                       (next + 5 <= log.size() &&
                        std::isdigit(static_cast<unsigned char>(log[next])) &&
                        log[next + 4] == '-');
    if (stamp) break;
    end = next;
  }
  std::string failure = log.substr(text, end - text);
  const size_t blank = failure.rfind(' ');
  if (blank != std::string::npos &&
      failure.find(".cc:", blank) != std::string::npos) {
    failure.erase(blank);
  }
  return failure;
}

// The reason a host is told, as the run log's failure line (FailureLine)
// gives it: the label without its asterisks, then, when text follows its
// CR LF, a full-width colon and that text, control characters escaped; a
// line not in marker form stays whole. GBK, as the log.
//   Marker("主表获取失败") + "\r\n令牌无效" -> "主表获取失败：令牌无效"
inline std::string LoggedReason(const std::string& log) {
  const std::string line = FailureLine(log);
  if (line.compare(0, kStars.size(), kStars) != 0) return EscapeControls(line);
  const size_t label_end = line.find(kStars, kStars.size());
  if (label_end == std::string::npos) return EscapeControls(line);
  std::string reason =
      EscapeControls(line.substr(kStars.size(), label_end - kStars.size()));
  std::string cause = line.substr(label_end + kStars.size());
  if (cause.compare(0, 2, "\r\n") == 0) cause.erase(0, 2);
  if (!cause.empty()) reason += Utf8ToAnsi("：") + EscapeControls(cause);
  return reason;
}

// What a failed call of the C entry answers after the run that logged
// `log`: the failure message, under QUORVANE_REASON (`reason`) followed by
// "\n" and LoggedReason(log), all in UTF-8 under QUORVANE_UTF8 (`utf8`),
// else GBK. (A UTF-8 reason keeps characters that the log shows as '?'.)
inline std::string FailureAnswer(bool utf8, bool reason,
                                 const std::string& log) {
  std::string answer = GbkFailureMessage();
  if (reason) answer += "\n" + LoggedReason(log);
  return utf8 ? AnsiToUtf8(answer) : answer;
}

// The texts of the run log's lines (after the level name, before the source
// position), in order.
inline std::vector<std::string> LineTexts(const std::string& log) {
  std::vector<std::string> texts;
  const std::string level = "LOG_ALARM ";
  for (size_t at = log.find(level); at != std::string::npos;
       at = log.find(level, at)) {
    at += level.size();
    size_t end = log.find(" run_log.cc:", at);
    if (end == std::string::npos) break;
    texts.push_back(log.substr(at, end - at));
    at = end;
  }
  return texts;
}

#endif  // QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_
