#include "exports/json_to_xml.h"

#include "entry/entry.h"
#include "platform/call_lock.h"

extern "C" QUORVANE_API bool JsonToXml(const char* token, const char* sbbId,
                                       const char* bbtype, std::string* out) {
  if (out == nullptr) return false;
  try {
    return RunEntry(token, sbbId, bbtype, EntryOptions(), out);
  } catch (...) {
    // The calling thread ends (pthread_exit in its progress function).
    if (platform::ForeignUnwinding()) throw;
    // Else only an allocation of the answer can get here.
    return false;
  }
}
