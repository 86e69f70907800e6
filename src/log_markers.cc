/*
 * Frames the label symmetrically; an empty one gives 88 asterisks.
 */
#include "log_markers.h"

std::string Marker(const std::string& label) {
  const std::string stars(44, '*');
  return stars + label + stars;
}
