#include "text/savings.h"

#include "text/float_format.h"

namespace text {

Savings savings(int64_t input_chars, int64_t output_chars) {
  const double n = static_cast<double>(input_chars ? input_chars : 1);
  const double quotient = static_cast<double>(output_chars) / n;
  const int64_t saved = input_chars - output_chars;
  const int64_t tokens = saved >= 0 ? saved / 4 : -((-saved + 3) / 4);  // floor division
  return {input_chars, output_chars, saved, round_half_even(quotient, 4), round_half_even(1.0 - quotient, 4),
          tokens};
}

}  // namespace text
