// Marks the library's one exported function. Everything else is hidden.
#ifndef QUORVANE_EXPORT_H_
#define QUORVANE_EXPORT_H_

#if defined(_WIN32)
#if defined(QUORVANE_BUILDING_DLL)
#define QUORVANE_API __declspec(dllexport)
#else
#define QUORVANE_API __declspec(dllimport)
#endif
#else
#define QUORVANE_API __attribute__((visibility("default")))
#endif

#endif  // QUORVANE_EXPORT_H_
