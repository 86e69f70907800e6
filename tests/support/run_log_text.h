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

#endif  // QUORVANE_TESTS_SUPPORT_RUN_LOG_TEXT_H_
