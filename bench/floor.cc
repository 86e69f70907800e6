// quorvane-floor [--at-once] BASE_URL SBBID TOKEN_FILE [CA_FILE]
// The floor of a run as a process of its own: the eight GETs of
// floor_client.h, one after another or (--at-once) all together, nothing
// of the library. The token is the first line of
// TOKEN_FILE, so that it stays out of the process list. Exit status 0 when
// all eight got a status-200 reply, 1 otherwise, 2 for a usage error.
#include <fstream>
#include <iostream>
#include <string>

#include "floor_client.h"

int main(int argc, char** argv) {
  const bool at_once = argc > 1 && std::string(argv[1]) == "--at-once";
  if (at_once) {
    --argc;
    ++argv;
  }
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: quorvane-floor [--at-once] BASE_URL SBBID TOKEN_FILE "
                 "[CA_FILE]\n";
    return 2;
  }
  FloorTarget target;
  target.base_url = argv[1];
  target.sbb_id = argv[2];
  if (argc == 5) target.ca_file = argv[4];
  std::ifstream token_file(argv[3]);
  if (!std::getline(token_file, target.token)) {
    std::cerr << "quorvane-floor: cannot read the token from " << argv[3]
              << "\n";
    return 2;
  }
  const int ok = at_once ? EightBareGetsAtOnce(target) : EightBareGets(target);
  if (ok != 8) {
    std::cerr << "quorvane-floor: " << ok << " of 8 requests succeeded\n";
    return 1;
  }
  return 0;
}
