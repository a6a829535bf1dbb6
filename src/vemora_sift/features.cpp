#include "vemora_sift/features.h"

#include <algorithm>
#include <array>
#include <bit>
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
    const size_t at = buffer_.size();
    buffer_.append(s);
    for (char32_t& c : std::span(buffer_).subspan(at)) c += text::is_ascii_upper(c) ? 32 : 0;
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
// looked up by small integers. Open addressing, grown to stay under half full: sized by the
// distinct words rather than the tokens, the table stays in cache.
class WordIds {
 public:
  // Room for `words` distinct words without growing: rehashing mispredicts on every slot.
  explicit WordIds(size_t words) : slots_(std::bit_ceil(std::max<size_t>(64, 2 * words + 1))) {}

  int32_t intern(std::u32string_view word) {
    const uint64_t hash = hash_text(word);
    for (size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.id < 0) return add(word, hash, i);
      if (slot.hash == hash && words_[slot.id] == word) return slot.id;
    }
  }

  size_t size() const { return words_.size(); }
  std::u32string_view word(int32_t id) const { return words_[id]; }

 private:
  struct Slot {
    uint64_t hash = 0;
    int32_t id = -1;
  };

  size_t mask() const { return slots_.size() - 1; }

  int32_t add(std::u32string_view word, uint64_t hash, size_t at) {
    const int32_t id = static_cast<int32_t>(words_.size());
    slots_[at] = {hash, id};
    words_.push_back(word);
    if (2 * words_.size() > slots_.size()) grow();
    return id;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.id < 0) continue;
      size_t i = slot.hash & mask();
      while (slots_[i].id >= 0) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::u32string_view> words_;
};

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

// What depends on a folded text alone, worked out once per distinct word of a call.
struct WordInfo {
  double rarity = 0.0;
  double oov = 0.0;
  uint8_t word_class = 0;
  uint8_t suffixes = 0;
};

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
  std::vector<WordInfo> infos(ids.size());
  for (size_t id = 0; id < ids.size(); ++id) infos[id] = word_info(ids.word(static_cast<int32_t>(id)), table);
  const double total_words = static_cast<double>(std::max<size_t>(words, 1));

  bool sent_initial = true;
  int32_t prev_content = -1;
  for (size_t i = 0; i < n; ++i) {
    const std::u32string_view tok = tokens[i].text;
    const std::u32string_view low = folded[i];
    const Kind kind = tokens[i].kind;
    const Shape shape = shape_of(tok);
    // Words were looked up once per distinct text; other kinds have no rarity.
    const WordInfo info = word_id[i] >= 0 ? infos[word_id[i]] : text_info(low);
    const bool first_upper = !tok.empty() && upper_only(shape.first);

    // Each value is worked out in double and rounded once, as it is stored.
    float* const row = out + i * kFeatureCount;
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
    row[kIsProperIsh] = flag(first_upper && !sent_initial && kind == Kind::Word);
    row[kRelPos] = static_cast<double>(i) / static_cast<double>(n);
    row[kIsSentenceInitial] = flag(sent_initial);
    row[kIsSentenceFinal] = flag(i + 1 < n && is_terminal(tokens[i + 1].text));
    row[kIndocFreq] = word_id[i] >= 0 ? static_cast<double>(counts[word_id[i]]) / total_words : 0.0;
    row[kIsRepeatPrev] = flag(word_id[i] >= 0 && word_id[i] == prev_content);
    row[kSufNoun] = flag(info.suffixes & kNounSuffix);
    row[kSufVerb] = flag(info.suffixes & kVerbSuffix);
    row[kSufAdj] = flag(info.suffixes & kAdjSuffix);
    row[kSufAdv] = flag(info.suffixes & kAdvSuffix);
    row[kIsProtected] = flag(kind == Kind::Mask);
    row[kPrevStopOrPunct] = row[kPrevRarity] = row[kNextStopOrPunct] = row[kNextRarity] = 0.0f;
    row[kBias] = 1.0f;
    // Neighbours read each other's stored rows, whatever their kind; the row before this one
    // is still in cache.
    if (i > 0) link_neighbours(row - kFeatureCount, row);

    if (kind == Kind::Word) prev_content = word_id[i];
    sent_initial = ends_sentence(tok);
  }
}

}  // namespace sift
