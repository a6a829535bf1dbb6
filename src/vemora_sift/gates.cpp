/*
 * Implements the code-density gate and sentence splitting. CodeDensity keeps three running counts:
 * tokens seen, tokens holding a code character, and whether any word token appeared.
 * too_code_dense feeds a whole span through it, and sentence_bounds splits tokens at sentence
 * enders.
 */
#include "vemora_sift/gates.h"

#include <algorithm>

#include "text/unicode.h"
#include "vemora_sift/tables.h"

namespace sift {
namespace {

constexpr double kCodeShare = 0.18;

}  // namespace

void CodeDensity::add(const Token& token) {
  ++tokens_;
  code_like_ += std::any_of(token.text.begin(), token.text.end(), is_code_char);
  any_word_ = any_word_ || token.kind == Kind::Word;
}

bool CodeDensity::too_dense() const {
  if (!any_word_) return true;
  // For example, 2 code-like tokens out of 10 give 0.2, which is above 0.18, so the text counts as
  // too dense.
  return static_cast<double>(code_like_) / static_cast<double>(std::max<size_t>(tokens_, 1)) > kCodeShare;
}

bool too_code_dense(std::span<const Token> tokens) {
  CodeDensity density;
  for (const Token& t : tokens) density.add(t);
  return density.too_dense();
}

std::vector<SentenceRange> sentence_bounds(std::span<const Token> tokens, bool complete) {
  std::vector<SentenceRange> ranges =
      sentence_ranges(tokens.size(), [&](size_t i) { return ends_sentence(tokens[i].text); });
  // sentence_ranges adds a tail range only when the last token is no terminator, so that
  // unfinished tail is the range dropped here.
  if (!complete && !tokens.empty() && !ends_sentence(tokens.back().text)) ranges.pop_back();
  return ranges;
}

}  // namespace sift
