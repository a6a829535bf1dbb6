// Decisions taken before and during pruning: inputs to leave alone, and sentence ranges.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vemora_sift/tokenizer.h"

namespace sift {

// The last code point of the Latin blocks.
inline constexpr char32_t kLastLatin = 0x02FF;

// True when more than 15 % of the letters lie above kLastLatin.
bool non_english(std::u32string_view text);

// True when no token is a word, or more than 18 % of the tokens hold a code character.
bool too_code_dense(std::span<const Token> tokens);

// Half-open token ranges, each ended by a ".", "!", "?" or line-feed token (which it includes);
// a trailing range without a terminator ends at the last token.
using SentenceRange = std::pair<size_t, size_t>;
std::vector<SentenceRange> sentence_bounds(std::span<const Token> tokens);

}  // namespace sift
