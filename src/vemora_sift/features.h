// The 32 per-token features the keep-probability model reads, in FEATURE_ORDER.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vemora_sift/freq_table.h"
#include "vemora_sift/tokenizer.h"
#include "vemora_sift/word_ids.h"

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

// `s` under full case folding, into `out` (whose buffer is reused from call to call).
void fold_into(std::u32string& out, std::u32string_view s);

// What depends on a folded text alone, worked out once per distinct word of a text.
struct WordInfo {
  double rarity = 0.0;
  double oov = 0.0;
  uint8_t word_class = 0;
  uint8_t suffixes = 0;
};

// What the rows need to know of the whole text: its distinct folded words, how often each
// occurs and their table values, and which word each token is. Every token is added, in order,
// before finish() and the first row.
class DocumentWords {
 public:
  explicit DocumentWords(const FreqTable& table);
  void add(const Token& token);
  void finish();  // looks up the rarities

  size_t tokens() const { return ids_.size(); }
  size_t word_tokens() const { return word_tokens_; }
  int32_t id(size_t token) const { return ids_[token]; }  // -1 for a token that is no word
  std::u32string_view word(int32_t id) const { return words_.word(id); }
  size_t count(int32_t id) const { return counts_[id]; }
  const WordInfo& info(int32_t id) const { return infos_[id]; }

 private:
  const FreqTable& table_;
  WordIds words_;
  std::vector<int32_t> ids_;
  std::vector<size_t> counts_;
  std::vector<WordInfo> infos_;
  size_t word_tokens_ = 0;
  std::u32string scratch_;
};

// The rows of consecutive tokens, a block at a time. A row reads only its two neighbours, the
// state of its sentence and the document's counts, so a long text never needs all its rows at once.
class FeatureRows {
 public:
  explicit FeatureRows(const DocumentWords& words);
  // Writes the rows of block[0 .. count) to out[0 .. kFeatureCount * block.size()). Blocks come
  // in token order; unless the text ends with it, a block holds after its tokens the one that
  // follows (block.size() == count + 1), whose row is written too but is complete only as the
  // first row of the next block.
  void write(std::span<const Token> block, size_t count, float* out);

 private:
  // Carried from token to token.
  struct State {
    bool sent_initial = true;
    int32_t prev_content = -1;  // the word id of the last word token
  };

  const DocumentWords& words_;
  double total_words_;
  size_t first_ = 0;  // index of the next block's first token
  State state_;
  float prev_stop_or_punct_ = 0.0f;  // of the last row of the last block
  float prev_rarity_ = 0.0f;
  std::u32string scratch_;
};

// Writes the features of every token into out[0 .. kFeatureCount * tokens.size()), row by row.
// Only the text and kind of each token are read.
void extract_features(std::span<const Token> tokens, const FreqTable& table, float* out);

}  // namespace sift
