// Marks JsonToXml for export. Everything else is hidden; the C entry is
// marked by include/quorvane.h (POSIX) and exported by src/exports/quorvane.def
// (Windows).
#ifndef QUORVANE_EXPORTS_EXPORT_H_
#define QUORVANE_EXPORTS_EXPORT_H_

#if defined(_WIN32)
#if defined(QUORVANE_BUILDING_DLL)
#define QUORVANE_API __declspec(dllexport)
#else
#define QUORVANE_API __declspec(dllimport)
#endif
#else
#define QUORVANE_API __attribute__((visibility("default")))
#endif

#endif  // QUORVANE_EXPORTS_EXPORT_H_
