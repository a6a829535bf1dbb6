// Decisions taken before and during pruning: inputs to leave alone, and sentence ranges.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "text/unicode.h"
#include "vemora_sift/tokenizer.h"

namespace sift {

// The last code point of the Latin blocks.
inline constexpr char32_t kLastLatin = 0x02FF;

inline constexpr double kNonLatinShare = 0.15;

// True when more than 15 % of the letters lie above kLastLatin. The code points come in units of
// any width, so that a caller's narrow text needs no widening first.
template <typename Unit>
bool non_english(std::span<const Unit> text) {
  // English prose has few letters beyond the Latin blocks, most often none (curly quotes and
  // dashes lie there, but are no letters): all letters are counted only once one turns up.
  size_t non_latin = 0;
  for (const Unit c : text)
    if (c > kLastLatin) non_latin += text::is_alpha(c);
  if (non_latin == 0) return false;
  size_t letters = 0;
  for (const Unit c : text) letters += text::is_alpha(c);
  return static_cast<double>(non_latin) / static_cast<double>(letters) > kNonLatinShare;
}

// The code-density test, fed one token at a time.
class CodeDensity {
 public:
  void add(const Token& token);
  // True when no token is a word, or more than 18 % of the tokens hold a code character.
  bool too_dense() const;

 private:
  size_t tokens_ = 0;
  size_t code_like_ = 0;
  bool any_word_ = false;
};

bool too_code_dense(std::span<const Token> tokens);

// Half-open token ranges, each ended by a ".", "!", "?" or line-feed token (which it includes);
// a trailing range without a terminator ends at the last token, unless the list is not
// `complete` (more tokens may follow), when that tail is no range yet.
using SentenceRange = std::pair<size_t, size_t>;
std::vector<SentenceRange> sentence_bounds(std::span<const Token> tokens, bool complete = true);

// The same ranges over n tokens, where ends(i) tells whether token i ends a sentence.
template <typename Ends>
std::vector<SentenceRange> sentence_ranges(size_t n, Ends ends) {
  std::vector<SentenceRange> ranges;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!ends(i)) continue;
    ranges.emplace_back(start, i + 1);
    start = i + 1;
  }
  if (start < n) ranges.emplace_back(start, n);
  return ranges;
}

}  // namespace sift
