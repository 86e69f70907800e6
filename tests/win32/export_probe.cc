// A stand-in for the library's entry, declared by the library's own header,
// for the Windows check to read the export table of a DLL built from it.
// With QUORVANE_API in effect JsonToXml is the one export even without a
// .def file: a marked function turns off the linker's export of everything.
#include "json_to_xml.h"

bool JsonToXml(const char* /*token*/, const char* /*sbbId*/,
               const char* /*bbtype*/, std::string* out) {
  if (out != nullptr) out->clear();
  return false;
}

// Not marked: exported only if the marking above did not take effect.
extern "C" int ExportProbeUnmarked() { return 0; }
