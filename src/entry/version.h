// The library's version, "major.minor.patch". The build hands it in as
// QUORVANE_VERSION from the project's version in CMakeLists.txt, the one
// place it is stated.
#ifndef QUORVANE_ENTRY_VERSION_H_
#define QUORVANE_ENTRY_VERSION_H_

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION is set by the build from the project's version"
#endif

constexpr char kLibraryVersion[] = QUORVANE_VERSION;

#endif  // QUORVANE_ENTRY_VERSION_H_
