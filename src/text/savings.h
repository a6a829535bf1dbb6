// How much shorter an output is than its input, in the figures both text modules report.
#pragma once

#include <cstdint>

#include "text/json_value.h"

namespace text {

struct Savings {
  int64_t input_chars;
  int64_t output_chars;
  int64_t saved;
  double ratio;          // output / input, to 4 places
  double savings_ratio;  // 1 - output / input (unrounded quotient), to 4 places
  int64_t approx_tokens_saved;
};

// An empty input counts as one character for the quotients.
Savings savings(int64_t input_chars, int64_t output_chars);

// The record the modules report, members in order: input_chars, output_chars, saved, ratio
// (when asked for), savings_ratio, approx_tokens_saved.
JsonValue savings_record(const Savings& s, bool with_ratio);

}  // namespace text
