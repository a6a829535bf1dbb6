#include "vemora_sift/features.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "vemora_sift/tables.h"

namespace sift {
namespace {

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

constexpr double kOovRarity = 0.8;
constexpr size_t kLenCap = 20;

// The case-folded text of every token, back to back in one buffer so that folding allocates
// once per call rather than once per token.
class FoldedTexts {
 public:
  explicit FoldedTexts(std::span<const Token> tokens) {
    size_t total = 0;
    for (const Token& t : tokens) total += t.text.size();
    buffer_.reserve(total + total / 8);
    offsets_.reserve(tokens.size() + 1);
    offsets_.push_back(0);
    for (const Token& t : tokens) {
      append_folded(t.text);
      offsets_.push_back(buffer_.size());
    }
  }

  std::u32string_view operator[](size_t i) const {
    return std::u32string_view(buffer_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }

 private:
  void append_folded(std::u32string_view s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
    if (!ascii) {
      buffer_ += text::casefold(s);
      return;
    }
    for (char32_t c : s) buffer_.push_back(text::is_ascii_upper(c) ? c + 32 : c);
  }

  std::u32string buffer_;
  std::vector<size_t> offsets_;
};

uint64_t hash_text(std::u32string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char32_t c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Numbers the distinct folded words of one call, so that counts, rarities and repeats are
// looked up by small integers. Open addressing; the table never fills past a half.
class WordIds {
 public:
  explicit WordIds(size_t max_words) {
    size_t slots = 16;
    while (slots < 2 * max_words) slots *= 2;
    slots_.assign(slots, -1);
    words_.reserve(max_words);
  }

  int32_t intern(std::u32string_view word) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash_text(word) & mask;; i = (i + 1) & mask) {
      if (slots_[i] < 0) {
        slots_[i] = static_cast<int32_t>(words_.size());
        words_.push_back(word);
        return slots_[i];
      }
      if (words_[slots_[i]] == word) return slots_[i];
    }
  }

  size_t size() const { return words_.size(); }
  std::u32string_view word(int32_t id) const { return words_[id]; }

 private:
  std::vector<int32_t> slots_;
  std::vector<std::u32string_view> words_;
};

bool upper_only(uint8_t flags) { return (flags & text::kUpper) && !(flags & (text::kLower | text::kTitle)); }
bool lower_only(uint8_t flags) { return (flags & text::kLower) && !(flags & (text::kUpper | text::kTitle)); }

// Character counts and shape of one token text, in one pass.
struct Shape {
  size_t alpha = 0;
  size_t digit = 0;
  size_t punct = 0;  // neither alphanumeric nor whitespace: every code character is one
  bool code_char = false;
  bool internal_capital = false;
  uint8_t first = 0;  // case flags of the first character
  uint8_t rest = 0;   // case flags of all later characters, or-ed
};

Shape shape_of(std::u32string_view tok) {
  const uint8_t* table = text::char_flag_table();
  Shape shape;
  bool prev_ascii_lower = false;
  for (size_t i = 0; i < tok.size(); ++i) {
    const char32_t c = tok[i];
    const uint8_t f = c <= text::kMaxCodePoint ? table[c] : 0;
    shape.alpha += (f & text::kAlpha) != 0;
    shape.digit += (f & text::kDigit) != 0;
    shape.punct += (f & (text::kAlpha | text::kNumeric | text::kSpace)) == 0;
    shape.code_char = shape.code_char || is_code_char(c);
    shape.internal_capital = shape.internal_capital || (prev_ascii_lower && text::is_ascii_upper(c));
    prev_ascii_lower = text::is_ascii_lower(c);
    (i == 0 ? shape.first : shape.rest) |= f & (text::kUpper | text::kLower | text::kTitle);
  }
  return shape;
}

// ^[0-9][0-9.,:/\-]*$ where, as in the host's regular expressions, "$" also matches before a
// final line feed.
bool is_pure_number(std::u32string_view tok) {
  if (tok.size() > 1 && tok.back() == U'\n') tok.remove_suffix(1);
  if (tok.empty() || tok[0] < U'0' || tok[0] > U'9') return false;
  return std::all_of(tok.begin() + 1, tok.end(), [](char32_t c) {
    return (c >= U'0' && c <= U'9') || c == U'.' || c == U',' || c == U':' || c == U'/' || c == U'-';
  });
}

bool ends_with_ascii(std::u32string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<ptrdiff_t>(suffix.size()),
                    [](char a, char32_t b) { return static_cast<char32_t>(a) == b; });
}

bool ends_with_any(std::u32string_view s, std::span<const std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [s](std::string_view suf) { return ends_with_ascii(s, suf); });
}

double flag(bool b) { return b ? 1.0 : 0.0; }
double share(size_t part, size_t whole) { return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

// Rarity and out-of-table flag per distinct word, looked up once each.
struct WordRarity {
  double rarity;
  double oov;
};

WordRarity lookup_rarity(std::u32string_view folded, const FreqTable& table) {
  const std::optional<double> found = table.find(folded);
  return found ? WordRarity{*found, 0.0} : WordRarity{kOovRarity, 1.0};
}

}  // namespace

std::pair<double, double> rarity(std::u32string_view word, const FreqTable& table) {
  const WordRarity r = lookup_rarity(text::casefold(word), table);
  return {r.rarity, r.oov};
}

void extract_features(std::span<const Token> tokens, const FreqTable& table, float* out) {
  const size_t n = tokens.size();
  const FoldedTexts folded(tokens);

  // Document level: distinct words, their counts and rarities.
  WordIds ids(n);
  std::vector<int32_t> word_id(n, -1);
  std::vector<size_t> counts;
  size_t words = 0;
  for (size_t i = 0; i < n; ++i) {
    if (tokens[i].kind != Kind::Word) continue;
    word_id[i] = ids.intern(folded[i]);
    if (static_cast<size_t>(word_id[i]) == counts.size()) counts.push_back(0);
    ++counts[word_id[i]];
    ++words;
  }
  std::vector<WordRarity> rarities(ids.size());
  for (size_t id = 0; id < ids.size(); ++id) rarities[id] = lookup_rarity(ids.word(static_cast<int32_t>(id)), table);
  const double total_words = static_cast<double>(std::max<size_t>(words, 1));

  bool sent_initial = true;
  int32_t prev_content = -1;
  for (size_t i = 0; i < n; ++i) {
    const std::u32string_view tok = tokens[i].text;
    const std::u32string_view low = folded[i];
    const Kind kind = tokens[i].kind;
    const Shape shape = shape_of(tok);
    const uint8_t cls = word_class(low);
    const bool first_upper = !tok.empty() && upper_only(shape.first);
    const WordRarity rar = word_id[i] >= 0 ? rarities[word_id[i]] : WordRarity{0.0, 0.0};

    double row[kFeatureCount];
    row[kIsStopword] = flag(cls & kStopword);
    row[kIsPunct] = flag(kind == Kind::Punct);
    row[kIsFunctionWord] = flag(cls & kFunctionWord);
    row[kHasDigit] = flag(shape.digit > 0);
    row[kIsPureNumber] = flag(is_pure_number(tok));
    row[kLenNorm] = static_cast<double>(std::min(tok.size(), kLenCap)) / static_cast<double>(kLenCap);
    row[kFracAlpha] = share(shape.alpha, tok.size());
    row[kFracDigit] = share(shape.digit, tok.size());
    row[kFracPunct] = share(shape.punct, tok.size());
    row[kIsAllUpper] = flag(upper_only(shape.first | shape.rest) && shape.alpha > 1);
    row[kIsTitleCase] = flag(first_upper && lower_only(shape.rest));
    row[kHasInternalCapital] = flag(shape.internal_capital);
    row[kHasCodeChar] = flag(shape.code_char);
    row[kRarity] = rar.rarity;
    row[kIsOov] = rar.oov;
    row[kIsNeg] = flag(cls & kNegation);
    row[kIsProperIsh] = flag(first_upper && !sent_initial && kind == Kind::Word);
    row[kRelPos] = static_cast<double>(i) / static_cast<double>(n);
    row[kIsSentenceInitial] = flag(sent_initial);
    row[kIsSentenceFinal] = flag(i + 1 < n && is_terminal(tokens[i + 1].text));
    row[kIndocFreq] = word_id[i] >= 0 ? static_cast<double>(counts[word_id[i]]) / total_words : 0.0;
    row[kIsRepeatPrev] = flag(word_id[i] >= 0 && word_id[i] == prev_content);
    row[kSufNoun] = flag(ends_with_any(low, suf_noun()));
    row[kSufVerb] = flag(ends_with_any(low, suf_verb()));
    row[kSufAdj] = flag(ends_with_any(low, suf_adj()));
    row[kSufAdv] = flag(low.ends_with(kAdverbSuffix));
    row[kIsProtected] = flag(kind == Kind::Mask);
    row[kPrevStopOrPunct] = row[kPrevRarity] = row[kNextStopOrPunct] = row[kNextRarity] = 0.0;
    row[kBias] = 1.0;

    float* dst = out + i * kFeatureCount;
    for (size_t col = 0; col < kFeatureCount; ++col) dst[col] = static_cast<float>(row[col]);

    if (kind == Kind::Word) prev_content = word_id[i];
    sent_initial = ends_sentence(tok);
  }

  // Neighbours read the stored rows of the tokens either side, whatever their kind.
  for (size_t i = 0; i < n; ++i) {
    float* row = out + i * kFeatureCount;
    if (i > 0) {
      const float* prev = row - kFeatureCount;
      row[kPrevStopOrPunct] = prev[kIsStopword] != 0 || prev[kIsPunct] != 0 ? 1.0f : 0.0f;
      row[kPrevRarity] = prev[kRarity];
    }
    if (i + 1 < n) {
      const float* next = row + kFeatureCount;
      row[kNextStopOrPunct] = next[kIsStopword] != 0 || next[kIsPunct] != 0 ? 1.0f : 0.0f;
      row[kNextRarity] = next[kRarity];
    }
  }
}

}  // namespace sift
