// The receiver of an HTTP client's transfer trace.
#ifndef QUORVANE_HTTP_DEBUG_H_
#define QUORVANE_HTTP_DEBUG_H_

#include <sstream>

namespace curl {

// Abstract trace sink. A client stores a plain pointer to it and never
// deletes it; the client calls Release() when it lets go of the sink.
class CDebug {
 public:
  virtual ~CDebug() = default;
  // The client no longer uses this sink.
  virtual void Release() = 0;
  // One trace entry; `entry` holds its text (narrow bytes). Entries never
  // hold the query string of a URL nor a text the client was told to hide.
  virtual void OnDebug(std::stringstream& entry) = 0;
};

// A sink that takes every entry and keeps none: the sink of a client whose
// trace only the debugger output reads. Never null, never destroyed.
CDebug* NullDebug();

}  // namespace curl

#endif  // QUORVANE_HTTP_DEBUG_H_
