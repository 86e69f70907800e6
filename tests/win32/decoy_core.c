/* A QuorvaneCore.dll that must never be loaded: scripts/windows-check puts
 * it in the current directory of the shim's runs. Loaded, it leaves the
 * file decoy-loaded in the current directory and answers every call with
 * the document "decoy". */
#include <string.h>
#include <windows.h>

#include "quorvane.h"

static char g_decoy[] = "decoy";

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE file = CreateFileW(L"decoy-loaded", GENERIC_WRITE, 0, NULL,
                              CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return TRUE;
}

__declspec(dllexport) int QUORVANE_CALL
    QuorvaneJsonToXml(const char* token, const char* sbbId, const char* bbtype,
                      unsigned int flags, char** out, size_t* outLen) {
  (void)token;
  (void)sbbId;
  (void)bbtype;
  (void)flags;
  *out = g_decoy;
  *outLen = strlen(g_decoy);
  return 1;
}

__declspec(dllexport) void QUORVANE_CALL QuorvaneFree(char* buffer) {
  (void)buffer;
}

__declspec(dllexport) const char* QUORVANE_CALL QuorvaneVersion(void) {
  return "decoy";
}
