// The DLL's load and unload on Windows: its unwind tables where its own
// unwinder looks, a module that stays loaded, and a detach that never
// waits.
#if !defined(_WIN32)
#error "dll_main.cc is for Windows builds"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module's base (the linker's)

// --- Unwind tables (MinGW on 32-bit x86: DWARF-2 unwinding) -----------------
// The runtime's start-up object of a DLL registers the module's unwind
// tables (.eh_frame) with a libgcc_s_dw2-1.dll it finds loaded by name,
// and only otherwise with the unwinder linked into the module. This DLL
// links its unwinder in (-static-libgcc), so in a host that has that DLL
// loaded (every default MinGW build, Qt's among them) its own unwinder
// found no tables, and the first exception, thrown and caught inside,
// ended in std::terminate. The tables are registered here with the linked
// unwinder whenever it does not know them already: whatever the host has
// loaded, before the DLL or after, of whichever GCC version, the DLL's
// exceptions are handled by its own unwinder. That DLL, when it is there,
// keeps the registration it got, and the start-up object takes it back.
#if defined(__GNUC__) && defined(__i386__) && !defined(__SEH__) && \
    !defined(__USING_SJLJ_EXCEPTIONS__)

extern "C" {
// The unwinder's interface for registered tables (libgcc's unwind-dw2-fde).
struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};
const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);
}

namespace {

// A place inside this module's .eh_frame section: zero bytes long, so the
// tables read on across it unchanged.
__attribute__((used, section(".eh_frame"))) const char kInEhFrame[0] = {};

// The unwinder's bookkeeping of one registration: libgcc's struct object,
// six words in this GCC; room to spare costs nothing.
alignas(void*) unsigned char g_frame_object[32 * sizeof(void*)];
const void* g_registered_tables = nullptr;

// Start of the section of this module that holds `address`; nullptr when
// none does.
const unsigned char* SectionStart(const void* address) {
  const unsigned char* base =
      reinterpret_cast<const unsigned char*>(&__ImageBase);
  const IMAGE_NT_HEADERS* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const uintptr_t rva =
      reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const uintptr_t size = section->Misc.VirtualSize != 0
                               ? section->Misc.VirtualSize
                               : section->SizeOfRawData;
    if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
      return base + section->VirtualAddress;
  }
  return nullptr;
}

// Before the library's own static constructors (101 is the first priority
// after the runtime's), so that they may throw and catch as well.
__attribute__((constructor(101))) void RegisterUnwindTables() {
  dwarf_eh_bases bases;
  void* here = reinterpret_cast<void*>(&RegisterUnwindTables);
  if (_Unwind_Find_FDE(here, &bases) != nullptr) return;  // registered here
  // The whole section: from its start the tables run to the terminator
  // that the runtime's end object puts after the last module's.
  const unsigned char* tables = SectionStart(kInEhFrame);
  if (tables == nullptr) return;
  __register_frame_info(tables, g_frame_object);
  g_registered_tables = tables;
}

void UnregisterUnwindTables() {
  if (g_registered_tables == nullptr) return;
  __deregister_frame_info(g_registered_tables);
  g_registered_tables = nullptr;
}

}  // namespace

#else
namespace {
void UnregisterUnwindTables() {}
}  // namespace
#endif

// --- Load and unload --------------------------------------------------------
// The detach below runs the unload releases: nothing to arm.
void platform::ArmUnloadReleases() {}

// The DLL keeps itself loaded from its load on: a FreeLibrary then releases
// nothing, and the module goes with the process. Unloading it is not safe:
// the statically linked thread library takes a thread-local slot at every
// load and never gives it back (the process runs out after about a thousand
// loads), and a FreeLibrary while another thread is inside a call would take
// the code from under that thread. The host keeps one loaded copy's memory
// until it exits.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason,
                               LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE pinned = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
        reinterpret_cast<LPCWSTR>(module), &pinned);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // A FreeLibrary that did unload (the pin failed): the process goes on,
    // so what the library made is released. At process exit (reserved not
    // null) the other threads are gone already: nothing is joined, no lock
    // taken, and the lines a log writer still had queued stay unwritten.
    platform::RunUnloadReleases();
    UnregisterUnwindTables();
  }
  return TRUE;
}
