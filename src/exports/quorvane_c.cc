// The C entry of include/quorvane.h over the run of entry.h.
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/entry.h"
#include "entry/version.h"
#include "quorvane.h"

namespace {

// Handed out when no buffer can be allocated for the answer, so that a
// caller always gets the failure message; QuorvaneFree knows them.
char g_gbk_fallback[sizeof kGbkFailureMessage];
char g_utf8_fallback[sizeof kUtf8FailureMessage];

char* Fallback(unsigned int flags, size_t* length) {
  const bool utf8 = (flags & kEntryUtf8) != 0;
  char* buffer = utf8 ? g_utf8_fallback : g_gbk_fallback;
  const char* message = utf8 ? kUtf8FailureMessage : kGbkFailureMessage;
  *length = std::strlen(message);
  // Written again on every use: a caller may have written into it.
  std::memcpy(buffer, message, *length + 1);
  return buffer;
}

}  // namespace

int QUORVANE_CALL QuorvaneJsonToXml(const char* token, const char* sbbId,
                                    const char* bbtype, unsigned int flags,
                                    char** out, size_t* outLen) {
  if (out != nullptr) *out = nullptr;
  if (outLen != nullptr) *outLen = 0;
  if (out == nullptr || outLen == nullptr) return 0;
  bool ok = false;
  char* buffer = nullptr;
  size_t length = 0;
  try {
    std::string answer;
    ok = RunEntry(token, sbbId, bbtype, flags, &answer);
    buffer = static_cast<char*>(std::malloc(answer.size() + 1));
    if (buffer != nullptr) {
      length = answer.size();
      std::memcpy(buffer, answer.c_str(), length + 1);
    }
  } catch (...) {
    // Only a failed lock or an allocation of the answer can get here.
  }
  if (buffer == nullptr) {
    ok = false;
    buffer = Fallback(flags, &length);
  }
  *out = buffer;
  *outLen = length;
  return ok ? 1 : 0;
}

void QUORVANE_CALL QuorvaneFree(char* buffer) {
  if (buffer == g_gbk_fallback || buffer == g_utf8_fallback) return;
  std::free(buffer);
}

const char* QUORVANE_CALL QuorvaneVersion(void) { return kLibraryVersion; }
