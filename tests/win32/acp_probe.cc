// Prints the ANSI and OEM code pages Wine (or Windows) gives this process,
// so that scripts/windows-check can verify the code page a run of the
// seam tests had.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u %u\n", GetACP(), GetOEMCP());
  return 0;
}
