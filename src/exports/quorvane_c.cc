// The C entry of include/quorvane.h over the run of entry.h.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "declaration/check_declaration.h"
#include "entry/entry.h"
#include "entry/version.h"
#include "platform/call_lock.h"
#include "quorvane.h"

// The run's flags are the header's, bit for bit: a host compiled against
// include/quorvane.h asks for what the run does.
static_assert(kEntryUtf8 == QUORVANE_UTF8, "QUORVANE_UTF8 is kEntryUtf8");
static_assert(kEntryReason == QUORVANE_REASON,
              "QUORVANE_REASON is kEntryReason");
static_assert(kEntryFlags == (QUORVANE_UTF8 | QUORVANE_REASON),
              "the header defines every flag the run takes");

namespace {

// A copy of `text` in a NUL-terminated buffer of the C library, the
// caller's to give back with QuorvaneFree, its length in *length; null
// (and *length untouched) when there is no memory for it.
char* HandedOut(const std::string& text, size_t* length) {
  char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer != nullptr) {
    *length = text.size();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return buffer;
}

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

// The call `options` ask for (null: QuorvaneJsonToXml's with flags 0). The
// host's progress function is called through its own calling convention
// (QUORVANE_CALL) with its own context.
// REQUIRES: options is null or of this header's size.
EntryOptions EntryOptionsOf(const QuorvaneOptions* options) {
  EntryOptions entry;
  if (options == nullptr) return entry;
  entry.flags = options->flags;
  entry.home = options->home;
  entry.log_dir = options->logDir;
  entry.deadline_ms = options->deadlineMs;
  if (options->progress != nullptr) {
    const QuorvaneProgress progress = options->progress;
    void* const context = options->context;
    entry.progress = [progress, context](int done, int total,
                                         const char* label) {
      return progress(context, done, total, label);
    };
  }
  return entry;
}

// The empty text QuorvaneCheckDocument hands out when its answer cannot be
// allocated; never written.
char g_check_fallback[1];

// QuorvaneCheckDocument's result and its lines, one "\n" after each, in
// UTF-8.
int CheckDocument(const char* document, size_t length, unsigned int flags,
                  std::string* text) {
  std::vector<std::string> lines;
  CheckOutcome outcome = CheckOutcome::kUnreadable;
  // QUORVANE_REASON is taken and changes nothing: a -1 always carries its
  // reason, and a host may hand both entries the same flags.
  const std::string undefined = UndefinedFlags(flags);
  if (!undefined.empty()) {
    lines.push_back(undefined);
  } else if (document == nullptr && length != 0) {
    lines.push_back("document 为空指针");
  } else {
    outcome = ZZS_CheckDeclaration(document, length, &lines);
  }
  for (const std::string& line : lines) *text += line + "\n";
  switch (outcome) {
    case CheckOutcome::kHolds:
      return 1;
    case CheckOutcome::kBroken:
      return 0;
    case CheckOutcome::kUnreadable:
      break;
  }
  return -1;
}

}  // namespace

int QUORVANE_CALL QuorvaneJsonToXml(const char* token, const char* sbbId,
                                    const char* bbtype, unsigned int flags,
                                    char** out, size_t* outLen) {
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.flags = flags;
  return QuorvaneJsonToXmlEx(token, sbbId, bbtype, &options, out, outLen);
}

int QUORVANE_CALL QuorvaneJsonToXmlEx(const char* token, const char* sbbId,
                                      const char* bbtype,
                                      const QuorvaneOptions* options,
                                      char** out, size_t* outLen) {
  if (out != nullptr) *out = nullptr;
  if (outLen != nullptr) *outLen = 0;
  if (out == nullptr || outLen == nullptr) return 0;
  bool ok = false;
  char* buffer = nullptr;
  size_t length = 0;
  unsigned int flags = 0;
  try {
    std::string answer;
    if (options != nullptr && options->size != sizeof(QuorvaneOptions)) {
      // Nothing else of a struct of another size can be read, its flags
      // included: the answer is GBK and always gives its reason.
      flags = kEntryReason;
      answer = FailureAnswer(
          {kCallLabel, "QuorvaneOptions.size 为 " +
                           std::to_string(options->size) + "，应为 " +
                           std::to_string(sizeof(QuorvaneOptions))},
          flags);
    } else {
      if (options != nullptr) flags = options->flags;
      ok = RunEntry(token, sbbId, bbtype, EntryOptionsOf(options), &answer);
    }
    buffer = HandedOut(answer, &length);
  } catch (...) {
    // The calling thread ends (pthread_exit in its progress function).
    if (platform::ForeignUnwinding()) throw;
    // Else only an allocation of the answer can get here.
  }
  if (buffer == nullptr) {
    ok = false;
    buffer = Fallback(flags, &length);
  }
  *out = buffer;
  *outLen = length;
  return ok ? 1 : 0;
}

int QUORVANE_CALL QuorvaneCheckDocument(const char* document, size_t length,
                                        unsigned int flags, char** out,
                                        size_t* outLen) {
  if (out != nullptr) *out = nullptr;
  if (outLen != nullptr) *outLen = 0;
  if (out == nullptr || outLen == nullptr) return -1;
  int result = -1;
  char* buffer = nullptr;
  size_t size = 0;
  try {
    std::string text;
    result = CheckDocument(document, length, flags, &text);
    if ((flags & kEntryUtf8) == 0) text = Utf8ToAnsi(text);
    buffer = HandedOut(text, &size);
  } catch (...) {
    // No memory for the document's tree or the lines, or a conversion the
    // system refused.
  }
  if (buffer == nullptr) {
    result = -1;
    buffer = g_check_fallback;
  }
  *out = buffer;
  *outLen = size;
  return result;
}

void QUORVANE_CALL QuorvaneFree(char* buffer) {
  if (buffer == g_gbk_fallback || buffer == g_utf8_fallback ||
      buffer == g_check_fallback) {
    return;
  }
  std::free(buffer);
}

const char* QUORVANE_CALL QuorvaneVersion(void) { return kLibraryVersion; }
