/* quorvane.h: the C interface of the Quorvane library.
 *
 * Every host can call these functions: C and C++ of any compiler, C#
 * (DllImport), Delphi, VB6 (Declare) and Python (ctypes). Nothing of C++
 * crosses them: NUL-terminated texts in, a buffer that the library
 * allocated and the caller gives back with QuorvaneFree out, an int result.
 * Valid C89 and C++98, ASCII only; on 32-bit Windows the calling convention is
 * __stdcall and the names are exported undecorated, as the Windows API's.
 *
 * The library reads test.ini and Lib\ from the call's home, by default the
 * directory of the host program's executable, and writes its run log below
 * Log\Quorvane\ there (QuorvaneJsonToXmlEx names others).
 */
#ifndef QUORVANE_H_
#define QUORVANE_H_

#include <stddef.h>

/* The version of the library this header comes with, as QuorvaneVersion()
 * gives it ("1.1.0"); a host may compare the two. */
#define QUORVANE_VERSION_MAJOR 1
#define QUORVANE_VERSION_MINOR 1
#define QUORVANE_VERSION_PATCH 0

#if defined(_WIN32) && !defined(_WIN64)
#define QUORVANE_CALL __stdcall
#else
#define QUORVANE_CALL
#endif

/* Set by the library's own build only: on POSIX its exports are the
 * functions marked so; on Windows a .def file names them. */
#if defined(QUORVANE_BUILDING_DLL) && !defined(_WIN32)
#define QUORVANE_C_API __attribute__((visibility("default")))
#else
#define QUORVANE_C_API
#endif

/* Flags of QuorvaneJsonToXml; any other bit fails the call.
 * QUORVANE_UTF8: inputs, document and message in UTF-8 instead of GBK.
 * QUORVANE_REASON: on failure, the reason follows the failure message. */
#define QUORVANE_UTF8 1u
#define QUORVANE_REASON 2u

#ifdef __cplusplus
extern "C" {
#endif

/* Told how far a call of QuorvaneJsonToXmlEx has come, on the calling
 * thread: `done` of `total` (8) report tables handled, the last of them
 * named `label` (the first table's while done is 0), in the inputs'
 * encoding. Called with done 0 before the first query, once each table is
 * handled, and during a query at least every 250 ms with the same numbers.
 * A result other than 0 ends the call within 250 ms: it answers 0, its
 * reason saying that it was cancelled. It must return: not throw, longjmp or
 * end its thread. A call of QuorvaneJsonToXml, QuorvaneJsonToXmlEx or
 * JsonToXml from inside it answers 0 at once. */
typedef int(QUORVANE_CALL* QuorvaneProgress)(void* context, int done, int total,
                                             const char* label);

/* How a call of QuorvaneJsonToXmlEx is made. Set every member: zero one
 * with memset, then set size and what you need. */
typedef struct QuorvaneOptions {
  unsigned int size;  /* sizeof(QuorvaneOptions) */
  unsigned int flags; /* QUORVANE_UTF8 | QUORVANE_REASON */
  /* Directory of test.ini and Lib\, absolute, in the inputs' encoding;
   * null or "": the host executable's directory. A missing one fails the
   * call before any file is touched. */
  const char* home;
  /* Directory of the run-log files, absolute, in the inputs' encoding,
   * made when missing; the library deletes only its own log files there.
   * Null or "": <home>\Log\Quorvane\. */
  const char* logDir;
  /* Bound of the whole call in milliseconds, the wait for another thread's
   * call included; 0: test.ini's deadline. At the bound the call answers 0,
   * its reason saying that it timed out. */
  unsigned int deadlineMs;
  QuorvaneProgress progress; /* null: none */
  void* context;             /* handed to progress */
} QuorvaneOptions;

/* Builds the XML declaration document of the VAT return `sbbId` of report
 * type `bbtype` (only "10" is served), fetching its eight report tables from
 * the web service with `token`. Returns 1 with the document in *out, or 0
 * with the library's fixed failure message in *out (the GBK bytes
 * BB F1 C8 A1 B1 A8 CE C4 B7 BD CA BD B4 ED CE F3); without flags all of it
 * is GBK (code page 936), as JsonToXml gives it.
 *
 * *out receives a NUL-terminated buffer allocated by the library and
 * *outLen its length in bytes without the NUL, in both outcomes (never a
 * null buffer when both pointers are given); give the buffer back with
 * QuorvaneFree. A null `out` or `outLen` returns 0 and
 * runs nothing (the other one is set to null or 0 when given).
 *
 * QUORVANE_UTF8: `token`, `sbbId` and `bbtype` are UTF-8, and the document
 * (its XML declaration then naming UTF-8) or the message comes back in
 * UTF-8. The run is the same: the web service and the run log see the
 * inputs in their GBK form. Input that is not well-formed UTF-8, or that
 * holds a character GBK lacks, fails the call.
 *
 * QUORVANE_REASON: a failed call's buffer holds the failure message, a line
 * feed ("\n") and the reason the run log gives for the failure, on one line
 * with control characters escaped ("\r", "\x1b"): the failing step's
 * label (the main table could not be fetched, the template is missing, the
 * report type is not served) and, when the log gives one, a full-width
 * colon and the web service's message or the cause. The token never
 * appears in it.
 *
 * Calls from several threads are serialised: one run at a time. Nothing is
 * thrown and nothing of a run outlives it but the buffer.
 * REQUIRES: token, sbbId and bbtype point to NUL-terminated text (a null
 * one fails the call). */
QUORVANE_C_API int QUORVANE_CALL QuorvaneJsonToXml(const char* token,
                                                   const char* sbbId,
                                                   const char* bbtype,
                                                   unsigned int flags,
                                                   char** out, size_t* outLen);

/* QuorvaneJsonToXml as `options` say: the run behind every entry. A null
 * `options` is QuorvaneJsonToXml with flags 0. `options->size` must be
 * sizeof(QuorvaneOptions): any other size fails the call, runs nothing and
 * answers the GBK failure message with its reason (the flags of such a
 * struct are not read). A home or logDir that is not absolute, or not of
 * the inputs' encoding, fails the call with its reason, as does a call from
 * inside `options->progress`. Answers as QuorvaneJsonToXml; a null `out` or
 * `outLen` returns 0 and runs nothing.
 * REQUIRES: as QuorvaneJsonToXml; options, when given, points to a struct
 * of this header whose texts are NUL-terminated. */
QUORVANE_C_API int QUORVANE_CALL
QuorvaneJsonToXmlEx(const char* token, const char* sbbId, const char* bbtype,
                    const QuorvaneOptions* options, char** out, size_t* outLen);

/* Checks a declaration document (as QuorvaneJsonToXml hands it out, or as
 * a host stored it) against the form's own arithmetic: the relations the
 * main table prints in its line-number column (line 17 = 12+13-14-15+16,
 * 18, 20, 24, 27, 32, 33, 34 and 38) and main lines 12 and 14 against
 * schedule 2's lines 12 and 13, on the document's cells. `document` is
 * `length` bytes, GBK or UTF-8 as its XML declaration names (UTF-8 when it
 * names none), a UTF-8 byte-order mark allowed; it need not end in a NUL.
 * Nothing is fetched and no file is touched.
 *
 * Returns 1 when every relation holds, 0 when some do not, -1 when the
 * document cannot be read as a declaration document (not XML, no
 * zzsybsbSbbdxxVO, a table, row or cell missing, a cell that is not an
 * amount, an encoding other than these), when `document` is null with a
 * `length`, or when `flags` holds a bit other than QUORVANE_UTF8 and
 * QUORVANE_REASON (which is taken and changes nothing: a -1 always gives
 * its reason).
 * Amounts are compared in cents; a difference of at most one cent per
 * amount taking part is rounding and holds.
 *
 * *out receives a NUL-terminated buffer allocated by the library and
 * *outLen its length without the NUL (give it back with QuorvaneFree): for
 * 0 one line per failing relation, each ending in "\n", naming the table,
 * the line and its name, the column, the relation, what it gives and what
 * the document holds; for -1 the reason, one line; for 1 an empty text.
 * The lines are GBK, or UTF-8 under QUORVANE_UTF8. When the library cannot
 * allocate them, -1 with an empty text. A null `out` or `outLen` returns
 * -1 and checks nothing (the other one is set to null or 0 when given).
 * Thread-safe; nothing is thrown. */
QUORVANE_C_API int QUORVANE_CALL QuorvaneCheckDocument(const char* document,
                                                       size_t length,
                                                       unsigned int flags,
                                                       char** out,
                                                       size_t* outLen);

/* Frees a buffer that QuorvaneJsonToXml or QuorvaneCheckDocument handed
 * out; a null pointer is harmless. Never free it in another way: the host's
 * runtime may have another heap. */
QUORVANE_C_API void QUORVANE_CALL QuorvaneFree(char* buffer);

/* The library's version, "major.minor.patch" (as its version resource and
 * package name give it); a static text, never freed. */
QUORVANE_C_API const char* QUORVANE_CALL QuorvaneVersion(void);

#ifdef __cplusplus
} /* extern "C" */

#include <cstring>
#include <string>

namespace quorvane {

/* JsonToXml over the C entry, compiled by the host's own compiler, so that
 * the string is the host's own: *out is replaced by the document (result
 * true) or the failure message (result false), never appended to.
 * `options` as for QuorvaneJsonToXmlEx. A null `out` returns false and runs
 * nothing. Throws only what the host's string throws when it cannot take
 * the text (the buffer is freed first). */
inline bool JsonToXml(const char* token, const char* sbbId, const char* bbtype,
                      std::string* out, const QuorvaneOptions* options) {
  if (out == 0) return false;
  char* buffer = 0;
  size_t length = 0;
  const int ok =
      QuorvaneJsonToXmlEx(token, sbbId, bbtype, options, &buffer, &length);
  try {
    out->assign(buffer, length);
  } catch (...) {
    QuorvaneFree(buffer);
    throw;
  }
  QuorvaneFree(buffer);
  return ok == 1;
}

/* The same with `flags` alone, as QuorvaneJsonToXml. */
inline bool JsonToXml(const char* token, const char* sbbId, const char* bbtype,
                      std::string* out, unsigned int flags = 0) {
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.flags = flags;
  return JsonToXml(token, sbbId, bbtype, out, &options);
}

/* The same for flags written as a plain int, such as a literal 0, which
 * would otherwise be taken as a null `options` as readily as flags. */
inline bool JsonToXml(const char* token, const char* sbbId, const char* bbtype,
                      std::string* out, int flags) {
  return JsonToXml(token, sbbId, bbtype, out, static_cast<unsigned int>(flags));
}

/* QuorvaneCheckDocument over `document`: *lines (when not null) is
 * replaced by its lines; returns its result (1, 0 or -1). Throws only what
 * the host's string throws when it cannot take the text (the buffer is
 * freed first). */
inline int CheckDocument(const std::string& document, std::string* lines,
                         unsigned int flags = 0) {
  char* buffer = 0;
  size_t length = 0;
  const int result = QuorvaneCheckDocument(document.data(), document.size(),
                                           flags, &buffer, &length);
  try {
    if (lines != 0) lines->assign(buffer, length);
  } catch (...) {
    QuorvaneFree(buffer);
    throw;
  }
  QuorvaneFree(buffer);
  return result;
}

} /* namespace quorvane */
#endif /* __cplusplus */

#endif /* QUORVANE_H_ */
