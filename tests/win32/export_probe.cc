// A stand-in for the library's entries, declared by the library's own
// headers, for the Windows check to read the export table of a DLL built
// from it. With QUORVANE_API in effect JsonToXml is the one export even
// without a .def file: a marked function turns off the linker's export of
// everything. The C entry is exported by src/exports/quorvane.def alone, under
// its undecorated names; built without it, this DLL must not export it.
#include "exports/json_to_xml.h"
#include "quorvane.h"

bool JsonToXml(const char* /*token*/, const char* /*sbbId*/,
               const char* /*bbtype*/, std::string* out) {
  if (out != nullptr) out->clear();
  return false;
}

int QUORVANE_CALL QuorvaneJsonToXml(const char* /*token*/,
                                    const char* /*sbbId*/,
                                    const char* /*bbtype*/,
                                    unsigned int /*flags*/, char** out,
                                    size_t* outLen) {
  if (out != nullptr) *out = nullptr;
  if (outLen != nullptr) *outLen = 0;
  return 0;
}

int QUORVANE_CALL QuorvaneJsonToXmlEx(const char* /*token*/,
                                      const char* /*sbbId*/,
                                      const char* /*bbtype*/,
                                      const QuorvaneOptions* /*options*/,
                                      char** out, size_t* outLen) {
  if (out != nullptr) *out = nullptr;
  if (outLen != nullptr) *outLen = 0;
  return 0;
}

int QUORVANE_CALL QuorvaneCheckDocument(const char* /*document*/,
                                        size_t /*length*/,
                                        unsigned int /*flags*/, char** out,
                                        size_t* outLen) {
  if (out != nullptr) *out = nullptr;
  if (outLen != nullptr) *outLen = 0;
  return -1;
}

void QUORVANE_CALL QuorvaneFree(char* /*buffer*/) {}

const char* QUORVANE_CALL QuorvaneVersion(void) { return "0.0.0"; }

// Not marked: exported only if the marking above did not take effect.
extern "C" int ExportProbeUnmarked() { return 0; }
