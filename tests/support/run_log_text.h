// Texts the library writes to its run log and answers with, as tests look
// for them.
#ifndef QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_
#define QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_

#include <string>

#include "text.h"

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

// The text of a failed run's failure line, as LogRunFailure wrote it: the
// last line of the log, after the "增值税转换异常" marker's line.
inline std::string LoggedFailure(const std::string& log) {
  const std::string suffix = " run_log.cc:81\r\n";
  const std::string marker_line = GbkMarker("增值税转换异常") + suffix;
  const size_t marker = log.rfind(marker_line);
  if (marker == std::string::npos) return "<no failure marker>";
  size_t text = log.find("LOG_ALARM ", marker + marker_line.size());
  if (text == std::string::npos || log.size() < suffix.size() ||
      log.compare(log.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "<no failure line>";
  }
  text += 10;
  return log.substr(text, log.size() - suffix.size() - text);
}

#endif  // QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_
