#include "base/failure.h"

#include <utility>

#include "base/text.h"
#include "platform/unicode.h"

std::string Failure::Reason() const {
  if (label.empty()) return EscapeControls(cause);
  std::string reason = EscapeControls(label);
  if (!cause.empty()) reason += "：" + EscapeControls(cause);
  return reason;
}

std::string CutCause(std::string cause) {
  if (cause.size() <= kMaxCauseBytes) return cause;
  cause.resize(
      platform::Utf8Boundary(cause.data(), cause.size(), kMaxCauseBytes));
  cause.shrink_to_fit();
  return cause;
}

bool Fail(std::string label, std::string cause, Failure* failure) {
  failure->label = std::move(label);
  failure->cause = CutCause(std::move(cause));
  return false;
}
