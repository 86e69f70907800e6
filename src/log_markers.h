// Marker lines of the run log: a label between two runs of 44 asterisks.
#ifndef QUORVANE_LOG_MARKERS_H_
#define QUORVANE_LOG_MARKERS_H_

#include <string>

// "****...****" + label + "****...****" (44 asterisks each side).
std::string Marker(const std::string& label);

#endif  // QUORVANE_LOG_MARKERS_H_
