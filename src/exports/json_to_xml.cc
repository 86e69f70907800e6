#include "exports/json_to_xml.h"

#include "entry/entry.h"

extern "C" QUORVANE_API bool JsonToXml(const char* token, const char* sbbId,
                                       const char* bbtype, std::string* out) {
  if (out == nullptr) return false;
  try {
    return RunEntry(token, sbbId, bbtype, 0, out);
  } catch (...) {
    // Only a failed lock or an allocation of the answer can get here.
    return false;
  }
}
