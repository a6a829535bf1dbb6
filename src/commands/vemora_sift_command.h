// What the vemora_sift command line asks for, read by the host's own argument parser: its help,
// prefixes, "--ratio=0.5" form and usage errors are then the host's exactly. Reading standard
// input is part of the request, as the parser's defaults leave it.
#pragma once

#include <nanobind/nanobind.h>

namespace commands {

struct SiftRequest {
  nanobind::object text;   // the words joined by spaces, or else standard input
  nanobind::object ratio;  // a float, or None
  bool stats = false;
};

// The program arguments parsed; a usage error ends the program with status 2 (SystemExit), as
// the parser does.
SiftRequest parse_sift_args();

}  // namespace commands
