/*
 * Holds the fixed word lists, suffix lists and feature names as static arrays and hands each out
 * as a span. It also answers, for one folded word, which of the stopword, function-word and
 * negation lists hold it. Each listed word is packed into a 64-bit key and stored in a small
 * open-addressing table, built once on the first word_class call. A word found in several lists
 * has one slot whose class byte is the OR of their WordClass bits.
 */
#include "vemora_sift/tables.h"

#include <array>
#include <optional>
#include <string>

namespace sift {
namespace {

// Every entry here and in the next two lists must pack, because add() reads pack()'s result
// without checking it. The longest entries, such as "shouldn't", use all nine packable characters.
constexpr std::string_view kStopwords[] = {
    "a",      "about", "above",   "after",  "again",  "all",   "am",    "an",      "and",   "any",    "are",   "as",
    "at",     "be",    "because", "been",   "before", "being", "below", "between", "both",  "but",    "by",    "can",
    "could",  "d",     "did",     "do",     "does",   "doing", "down",  "during",  "each",  "few",    "for",   "from",
    "had",    "has",   "have",    "having", "he",     "her",   "here",  "him",     "his",   "how",    "i",     "if",
    "in",     "into",  "is",      "it",     "it's",   "its",   "just",  "ll",      "m",     "may",    "me",    "might",
    "mine",   "more",  "most",    "must",   "my",     "nor",   "o",     "of",      "off",   "on",     "once",  "onto",
    "or",     "other", "our",     "ours",   "out",    "over",  "own",   "re",      "s",     "same",   "shall", "she",
    "should", "so",    "some",    "such",   "t",      "than",  "that",  "the",     "their", "theirs", "them",  "then",
    "there",  "these", "they",    "this",   "those",  "to",    "too",   "under",   "up",    "us",     "ve",    "very",
    "was",    "we",    "were",    "what",   "when",   "where", "which", "while",   "who",   "whom",   "whose", "why",
    "will",   "with",  "would",   "yet",    "you",    "your",  "yours"};

// Most of these words are also stopwords; such a word gets both bits in one shared slot rather
// than two entries.
constexpr std::string_view kFunctionWords[] = {
    "a",     "am",   "an",   "and",   "are", "as",   "at",  "be",   "been", "but",  "by",    "can", "could", "did",
    "do",    "does", "for",  "from",  "he",  "her",  "his", "i",    "if",   "in",   "into",  "is",  "it",    "may",
    "might", "must", "my",   "of",    "on",  "onto", "or",  "our",  "she",  "so",   "that",  "the", "their", "then",
    "these", "they", "this", "those", "to",  "was",  "we",  "were", "will", "with", "would", "you", "your"};

// Each spelling, with or without the apostrophe, is its own key because matching is exact. "but"
// is also a stopword and a function word, so word_class(U"but") is 1|2|4 = 7; "nor" is a stopword
// too, giving 1|4 = 5.
constexpr std::string_view kNegationKeep[] = {
    "aren't", "arent",   "barely",  "but",     "can't",   "cannot",  "cant",     "couldn't",  "couldnt",  "didn't",
    "didnt",  "doesn't", "doesnt",  "don't",   "dont",    "except",  "hadn't",   "hadnt",     "hardly",   "hasn't",
    "hasnt",  "haven't", "havent",  "isn't",   "isnt",    "neither", "never",    "no",        "nobody",   "none",
    "nor",    "not",     "nothing", "nowhere", "nowise",  "only",    "scarcely", "shouldn't", "shouldnt", "unless",
    "wasn't", "wasnt",   "weren't", "werent",  "without", "won't",   "wont",     "wouldn't",  "wouldnt"};

// The suffix lists go into no table and have no pinned counts.
constexpr std::string_view kSufNoun[] = {"tion", "ment", "ness", "ity", "ance", "ence", "ship", "hood"};
constexpr std::string_view kSufVerb[] = {"ize", "ise", "ate", "ify", "ing", "ed"};
constexpr std::string_view kSufAdj[] = {"ous", "ful", "ive", "al", "ic", "able", "ible", "less"};

// feature_order() hands these names out in this order, with "bias" last.
constexpr std::string_view kFeatureOrder[] = {"is_stopword",
                                              "is_punct",
                                              "is_function_word",
                                              "has_digit",
                                              "is_pure_number",
                                              "len_norm",
                                              "frac_alpha",
                                              "frac_digit",
                                              "frac_punct",
                                              "is_all_upper",
                                              "is_title_case",
                                              "has_internal_capital",
                                              "has_code_char",
                                              "rarity",
                                              "is_oov",
                                              "is_neg",
                                              "is_proper_ish",
                                              "rel_pos",
                                              "is_sentence_initial",
                                              "is_sentence_final",
                                              "indoc_freq",
                                              "is_repeat_prev",
                                              "suf_noun",
                                              "suf_verb",
                                              "suf_adj",
                                              "suf_adv",
                                              "is_protected",
                                              "prev_stop_or_punct",
                                              "prev_rarity",
                                              "next_stop_or_punct",
                                              "next_rarity",
                                              "bias"};

// Editing a list breaks the build until its count here is updated; the three word lists hold
// 127+55+49 = 231 entries, which bounds how full the 512-slot table can get.
static_assert(std::size(kStopwords) == 127);
static_assert(std::size(kFunctionWords) == 55);
static_assert(std::size(kNegationKeep) == 49);
static_assert(std::size(kFeatureOrder) == 32);

// Every listed word is printable ASCII of at most 9 characters, so 7 bits per character pack
// it into one integer; a character outside that range rules the word out of every list.
constexpr size_t kMaxPacked = 9;

// Character i fills bits 7i to 7i+6, so nine characters use 63 bits; for example "an" gives 97 +
// 110*128 = 14177. Accepted characters run from 0x21 to 0x7E, so distinct words get distinct keys
// and a non-empty word never packs to 0, the table's empty-slot mark.
std::optional<uint64_t> pack(std::u32string_view word) {
  if (word.empty() || word.size() > kMaxPacked) return std::nullopt;
  uint64_t key = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const char32_t c = word[i];
    // Rejects spaces, control characters, DEL and everything outside ASCII, so word_class gives 0
    // for any word containing one.
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    key |= uint64_t{c} << (7 * i);
  }
  return key;
}

// Widens each byte to one code point, so the listed words pack the same way as the folded text
// they are compared with.
std::optional<uint64_t> pack(std::string_view word) {
  std::u32string wide(word.begin(), word.end());
  return pack(std::u32string_view(wide));
}

// Open addressing over packed keys; 512 slots keep the load under a half.
class WordClassTable {
 public:
  // The order of the three calls does not matter, because each only ORs its bit into a slot.
  WordClassTable() {
    add(kStopwords, kStopword);
    add(kFunctionWords, kFunctionWord);
    add(kNegationKeep, kNegation);
  }

  // Probes rightward from the hashed slot, wrapping at the end, and stops at the key or at the
  // first empty slot. An empty slot always exists, since at most 231 of the 512 are filled, so the
  // loop ends; an unlisted key yields 0.
  uint8_t find(uint64_t key) const {
    for (size_t i = slot(key);; i = (i + 1) % kSlots) {
      if (keys_[i] == key) return classes_[i];
      if (keys_[i] == 0) return 0;
    }
  }

 private:
  static constexpr size_t kSlots = 512;

  // Multiplies by a fixed odd constant and keeps the top 9 bits, giving 0 to 511; a different
  // kSlots would need a different shift.
  static size_t slot(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 55; }

  template <size_t N>
  void add(const std::string_view (&words)[N], uint8_t bit) {
    for (std::string_view w : words) {
      const uint64_t key = *pack(w);
      size_t i = slot(key);
      while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) % kSlots;
      keys_[i] = key;
      classes_[i] |= bit;
    }
  }

  // A zero key marks an empty slot; this is sound only because pack never yields 0.
  std::array<uint64_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> classes_{};
};

}  // namespace

// Each span views a static array, so it stays valid for the whole program.
std::span<const std::string_view> stopwords() {
  return kStopwords;
}
std::span<const std::string_view> function_words() {
  return kFunctionWords;
}
std::span<const std::string_view> negation_keep() {
  return kNegationKeep;
}
std::span<const std::string_view> suf_noun() {
  return kSufNoun;
}
std::span<const std::string_view> suf_verb() {
  return kSufVerb;
}
std::span<const std::string_view> suf_adj() {
  return kSufAdj;
}
std::span<const std::string_view> feature_order() {
  return kFeatureOrder;
}

uint8_t word_class(std::u32string_view folded) {
  // Built on the first call only; C++ runs a function-local static's initialization once, even
  // with concurrent callers.
  static const WordClassTable table;
  // The table holds lowercase words only, so the caller must fold first; "The" packs to a
  // different key than "the" and gets 0.
  const std::optional<uint64_t> key = pack(folded);
  return key ? table.find(*key) : 0;
}

}  // namespace sift
