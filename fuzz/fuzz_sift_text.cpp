// Arbitrary bytes, read as text with undecodable bytes kept as lone surrogates, through the
// tokenizer, the features and the gates; checks what must hold for any text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode.h"
#include "text/utf8.h"
#include "vemora_sift/features.h"
#include "vemora_sift/gates.h"
#include "vemora_sift/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u32string input =
      text::decode_utf8_surrogateescape(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<sift::Token> tokens = sift::tokenize(input);

  // The records give the text back, all but a trailing whitespace run.
  std::u32string joined;
  for (const sift::Token& t : tokens) {
    if (t.text.empty()) __builtin_trap();
    joined.append(t.space).append(t.text);
  }
  size_t end = input.size();
  while (end > 0 && text::is_space(input[end - 1])) --end;
  if (joined != std::u32string_view(input).substr(0, end)) __builtin_trap();

  sift::FreqTable freq;
  for (size_t i = 0; i < tokens.size(); i += 3) freq.insert_or_assign(text::casefold(tokens[i].text), 0.5);
  std::vector<float> rows(tokens.size() * sift::kFeatureCount);
  sift::extract_features(tokens, freq, rows.data());
  for (float v : rows)
    if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();

  size_t covered = 0;
  for (const auto& [a, b] : sift::sentence_bounds(tokens)) {
    if (a != covered || b <= a) __builtin_trap();
    covered = b;
  }
  if (covered != tokens.size()) __builtin_trap();
  sift::too_code_dense(tokens);
  // The bindings pass a str's own units: narrower units of the same code points agree.
  const bool non_english = sift::non_english(std::span(input));
  if (std::all_of(input.begin(), input.end(), [](char32_t c) { return c <= 0xFFFF; })) {
    const std::vector<uint16_t> narrow(input.begin(), input.end());
    if (sift::non_english(std::span<const uint16_t>(narrow)) != non_english) __builtin_trap();
  }
  return 0;
}
