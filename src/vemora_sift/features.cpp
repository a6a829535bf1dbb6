#include "vemora_sift/features.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "vemora_sift/tables.h"

namespace sift {
namespace {

constexpr double kOovRarity = 0.8;
constexpr size_t kLenCap = 20;

}  // namespace

void fold_into(std::u32string& out, std::u32string_view s) {
  out.clear();
  const bool ascii = std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
  if (!ascii) {
    out = text::casefold(s);
    return;
  }
  out.append(s);
  for (char32_t& c : out) c += text::is_ascii_upper(c) ? 32 : 0;
}

namespace {

bool upper_only(uint8_t flags) {
  return (flags & text::kUpper) && !(flags & (text::kLower | text::kTitle));
}
bool lower_only(uint8_t flags) {
  return (flags & text::kLower) && !(flags & (text::kUpper | text::kTitle));
}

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
  Shape shape;
  bool prev_ascii_lower = false;
  for (size_t i = 0; i < tok.size(); ++i) {
    const char32_t c = tok[i];
    const uint8_t f = text::char_flags(c);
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

float flag(bool b) {
  return static_cast<float>(b);  // no branch: these flags change from token to token
}
double share(size_t part, size_t whole) {
  return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

enum SuffixBit : uint8_t { kNounSuffix = 1, kVerbSuffix = 2, kAdjSuffix = 4, kAdvSuffix = 8 };

// The last four characters of a text as bytes, the last one lowest; 0 for a character beyond
// ASCII or before the start. Every suffix is ASCII of at most four letters, so a word ends with
// one exactly when these bytes, masked to its length, equal it.
uint32_t tail_bytes(std::u32string_view s) {
  uint32_t tail = 0;
  for (size_t k = 0; k < 4 && k < s.size(); ++k) {
    const char32_t c = s[s.size() - 1 - k];
    tail |= (c < 0x80 ? c : 0) << (8 * k);
  }
  return tail;
}

// Every suffix as the bytes a tail must hold under its mask, in arrays that the test below reads
// several suffixes at a time.
struct SuffixCodes {
  static constexpr size_t kSlots = 24;  // room for every suffix; a free slot never matches
  std::array<uint32_t, kSlots> bytes, masks, bits;
};

const SuffixCodes& suffix_codes() {
  static const SuffixCodes codes = [] {
    SuffixCodes out;
    out.bytes.fill(1);  // under a zero mask, never met
    out.masks.fill(0);
    out.bits.fill(0);
    size_t used = 0;
    auto add = [&](std::u32string_view suffix, uint8_t bit) {
      if (suffix.empty() || suffix.size() > 4) throw std::logic_error("suffixes hold one to four letters");
      if (used == SuffixCodes::kSlots) throw std::logic_error("more suffixes than slots");
      out.bytes[used] = tail_bytes(suffix);
      out.masks[used] = static_cast<uint32_t>((uint64_t{1} << (8 * suffix.size())) - 1);
      out.bits[used++] = bit;
    };
    auto add_all = [&](std::span<const std::string_view> suffixes, uint8_t bit) {
      for (std::string_view suffix : suffixes) add(std::u32string(suffix.begin(), suffix.end()), bit);
    };
    add_all(suf_noun(), kNounSuffix);
    add_all(suf_verb(), kVerbSuffix);
    add_all(suf_adj(), kAdjSuffix);
    add(kAdverbSuffix, kAdvSuffix);
    return out;
  }();
  return codes;
}

uint8_t suffix_bits(std::u32string_view folded) {
  const SuffixCodes& codes = suffix_codes();
  const uint32_t tail = tail_bytes(folded);
  uint32_t bits = 0;
  // An all-ones mask where the suffix matches, so that the compiler tests four suffixes at once.
  for (size_t k = 0; k < SuffixCodes::kSlots; ++k)
    bits |= codes.bits[k] & (0u - static_cast<uint32_t>((tail & codes.masks[k]) == codes.bytes[k]));
  return static_cast<uint8_t>(bits);
}

WordInfo text_info(std::u32string_view folded) {
  return {0.0, 0.0, word_class(folded), suffix_bits(folded)};
}

WordInfo word_info(std::u32string_view folded, const FreqTable& table) {
  WordInfo info = text_info(folded);
  const std::optional<double> found = table.find(folded);
  info.rarity = found ? *found : kOovRarity;
  info.oov = found ? 0.0 : 1.0;
  return info;
}

float stop_or_punct(const float* row) {
  return static_cast<float>(static_cast<unsigned>(row[kIsStopword] != 0) | (row[kIsPunct] != 0));
}

void link_neighbours(float* prev, float* next) {
  next[kPrevStopOrPunct] = stop_or_punct(prev);
  next[kPrevRarity] = prev[kRarity];
  prev[kNextStopOrPunct] = stop_or_punct(next);
  prev[kNextRarity] = next[kRarity];
}

}  // namespace

std::pair<double, double> rarity(std::u32string_view word, const FreqTable& table) {
  const WordInfo info = word_info(text::casefold(word), table);
  return {info.rarity, info.oov};
}

DocumentWords::DocumentWords(const FreqTable& table) : table_(table) {}

void DocumentWords::add(const Token& token) {
  if (token.kind != Kind::Word) {
    ids_.push_back(-1);
    return;
  }
  fold_into(scratch_, token.text);
  const int32_t id = words_.intern(scratch_);
  ids_.push_back(id);
  if (static_cast<size_t>(id) == counts_.size()) counts_.push_back(0);
  ++counts_[id];
  ++word_tokens_;
}

void DocumentWords::finish() {
  infos_.resize(words_.size());
  for (size_t id = 0; id < words_.size(); ++id) infos_[id] = word_info(words_.word(static_cast<int32_t>(id)), table_);
}

FeatureRows::FeatureRows(const DocumentWords& words)
    : words_(words), total_words_(static_cast<double>(std::max<size_t>(words.word_tokens(), 1))) {}

void FeatureRows::write(std::span<const Token> block, size_t count, float* out) {
  const size_t n = words_.tokens();
  State carried;
  for (size_t k = 0; k < block.size(); ++k) {
    if (k == count) carried = state_;  // the token after the block is written only for its neighbour
    const size_t i = first_ + k;
    const Token& token = block[k];
    const std::u32string_view tok = token.text;
    const Kind kind = token.kind;
    const int32_t id = words_.id(i);
    // Words were folded and looked up once per distinct text; other kinds have no rarity.
    if (id < 0) fold_into(scratch_, tok);
    const std::u32string_view low = id >= 0 ? words_.word(id) : std::u32string_view(scratch_);
    const WordInfo info = id >= 0 ? words_.info(id) : text_info(low);
    const Shape shape = shape_of(tok);
    const bool first_upper = !tok.empty() && upper_only(shape.first);

    // Each value is worked out in double and rounded once, as it is stored.
    float* const row = out + k * kFeatureCount;
    row[kIsStopword] = flag(info.word_class & kStopword);
    row[kIsPunct] = flag(kind == Kind::Punct);
    row[kIsFunctionWord] = flag(info.word_class & kFunctionWord);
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
    row[kRarity] = info.rarity;
    row[kIsOov] = info.oov;
    row[kIsNeg] = flag(info.word_class & kNegation);
    row[kIsProperIsh] = flag(first_upper && !state_.sent_initial && kind == Kind::Word);
    row[kRelPos] = static_cast<double>(i) / static_cast<double>(n);
    row[kIsSentenceInitial] = flag(state_.sent_initial);
    row[kIsSentenceFinal] = flag(k + 1 < block.size() && is_terminal(block[k + 1].text));
    row[kIndocFreq] = id >= 0 ? static_cast<double>(words_.count(id)) / total_words_ : 0.0;
    row[kIsRepeatPrev] = flag(id >= 0 && id == state_.prev_content);
    row[kSufNoun] = flag(info.suffixes & kNounSuffix);
    row[kSufVerb] = flag(info.suffixes & kVerbSuffix);
    row[kSufAdj] = flag(info.suffixes & kAdjSuffix);
    row[kSufAdv] = flag(info.suffixes & kAdvSuffix);
    row[kIsProtected] = flag(kind == Kind::Mask);
    row[kPrevStopOrPunct] = row[kPrevRarity] = row[kNextStopOrPunct] = row[kNextRarity] = 0.0f;
    row[kBias] = 1.0f;
    // Neighbours read each other's stored rows, whatever their kind; the row before this one
    // is still in cache. The first row of a block reads what the last block left.
    if (k > 0) {
      link_neighbours(row - kFeatureCount, row);
    } else if (i > 0) {
      row[kPrevStopOrPunct] = prev_stop_or_punct_;
      row[kPrevRarity] = prev_rarity_;
    }

    if (kind == Kind::Word) state_.prev_content = id;
    state_.sent_initial = ends_sentence(tok);
  }
  if (block.size() > count) state_ = carried;
  if (count > 0) {
    const float* last = out + (count - 1) * kFeatureCount;
    prev_stop_or_punct_ = stop_or_punct(last);
    prev_rarity_ = last[kRarity];
  }
  first_ += count;
}

void extract_features(std::span<const Token> tokens, const FreqTable& table, float* out) {
  DocumentWords words(table);
  for (const Token& t : tokens) words.add(t);
  words.finish();
  FeatureRows(words).write(tokens, tokens.size(), out);
}

}  // namespace sift
