#include "base/failure.h"

#include <utility>

#include "base/text.h"

std::string Failure::Reason() const {
  if (label.empty()) return EscapeControls(cause);
  std::string reason = EscapeControls(label);
  if (!cause.empty()) reason += "：" + EscapeControls(cause);
  return reason;
}

bool Fail(std::string label, std::string cause, Failure* failure) {
  failure->label = std::move(label);
  failure->cause = std::move(cause);
  return false;
}
