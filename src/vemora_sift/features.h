// The 32 per-token features the keep-probability model reads, in FEATURE_ORDER.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "vemora_sift/freq_table.h"
#include "vemora_sift/tokenizer.h"

namespace sift {

constexpr size_t kFeatureCount = 32;
constexpr size_t kFeatureVersion = 2;

// The columns of a feature row.
enum Column : size_t {
  kIsStopword,
  kIsPunct,
  kIsFunctionWord,
  kHasDigit,
  kIsPureNumber,
  kLenNorm,
  kFracAlpha,
  kFracDigit,
  kFracPunct,
  kIsAllUpper,
  kIsTitleCase,
  kHasInternalCapital,
  kHasCodeChar,
  kRarity,
  kIsOov,
  kIsNeg,
  kIsProperIsh,
  kRelPos,
  kIsSentenceInitial,
  kIsSentenceFinal,
  kIndocFreq,
  kIsRepeatPrev,
  kSufNoun,
  kSufVerb,
  kSufAdj,
  kSufAdv,
  kIsProtected,
  kPrevStopOrPunct,
  kPrevRarity,
  kNextStopOrPunct,
  kNextRarity,
  kBias,
};
static_assert(kBias + 1 == kFeatureCount);

// (rarity, is_oov) of a word: its table value and 0.0, or 0.8 and 1.0 when the table lacks it.
std::pair<double, double> rarity(std::u32string_view word, const FreqTable& table);

// Writes the features of every token into out[0 .. kFeatureCount * tokens.size()), row by row.
// Only the text and kind of each token are read.
void extract_features(std::span<const Token> tokens, const FreqTable& table, float* out);

}  // namespace sift
