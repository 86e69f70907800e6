// The floor of a run: its eight queries as bare libcurl GETs through one
// easy handle, so that libcurl loads the trust store once and keeps the TLS
// session, while every request still makes a new connection (HTTP/1.0,
// CURLOPT_FORBID_REUSE) and verifies the peer. Nothing of the library.
#ifndef QUORVANE_BENCH_FLOOR_CLIENT_H_
#define QUORVANE_BENCH_FLOOR_CLIENT_H_

#include <string>

struct FloorTarget {
  std::string base_url;  // e.g. https://127.0.0.1:PORT/api/bspt
  std::string token;
  std::string sbb_id;
  std::string ca_file;  // empty: libcurl's built-in CA file
};

// Runs the eight GETs in a run's order. Returns how many got a complete
// status-200 reply with a body (8 when all went well).
int EightBareGets(const FloorTarget& target);
// The same eight GETs started together through one multi handle (which
// keeps the trust store it loaded for all of them), each on a connection of
// its own. Returns how many got a complete status-200 reply with a body.
int EightBareGetsAtOnce(const FloorTarget& target);

// The report table codes of a run, in order.
extern const char* const kRunTableCodes[8];

#endif  // QUORVANE_BENCH_FLOOR_CLIENT_H_
