/*
 * Turns an input and output character count into the savings figures, then lays them out as an
 * ordered JSON record.
 */
#include "text/savings.h"

#include "text/float_format.h"

namespace text {

Savings savings(int64_t input_chars, int64_t output_chars) {
  const double n = static_cast<double>(input_chars ? input_chars : 1);
  const double quotient = static_cast<double>(output_chars) / n;
  const int64_t saved = input_chars - output_chars;
  // Rounds toward minus infinity: saved = -5 gives -((5 + 3) / 4) = -2, the floor of -1.25.
  const int64_t tokens = saved >= 0 ? saved / 4 : -((-saved + 3) / 4);  // floor division
  return {input_chars, output_chars, saved, round_half_even(quotient, 4), round_half_even(1.0 - quotient, 4), tokens};
}

JsonValue savings_record(const Savings& s, bool with_ratio) {
  JsonValue record = JsonValue::make_object({{U"input_chars", JsonValue::make_int(s.input_chars)},
                                             {U"output_chars", JsonValue::make_int(s.output_chars)},
                                             {U"saved", JsonValue::make_int(s.saved)}});
  // Set between saved and savings_ratio so the members keep their documented order.
  if (with_ratio) record.set(U"ratio", JsonValue::make_float(s.ratio));
  record.set(U"savings_ratio", JsonValue::make_float(s.savings_ratio));
  record.set(U"approx_tokens_saved", JsonValue::make_int(s.approx_tokens_saved));
  return record;
}

}  // namespace text
