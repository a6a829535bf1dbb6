// The word lists and character sets the features, gates and pruning read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sift {

// In the order the module publishes them.
std::span<const std::string_view> stopwords();
std::span<const std::string_view> function_words();
std::span<const std::string_view> negation_keep();
std::span<const std::string_view> suf_noun();
std::span<const std::string_view> suf_verb();
std::span<const std::string_view> suf_adj();
std::span<const std::string_view> feature_order();

constexpr std::u32string_view kAdverbSuffix = U"ly";
constexpr std::u32string_view kCodeChars = U"#$%&()*./:<=>@[\\]^_`{|}~";
constexpr std::u32string_view kTerminals = U".!?";

enum WordClass : uint8_t { kStopword = 1, kFunctionWord = 2, kNegation = 4 };

// The WordClass bits of a case-folded word: which of the three lists hold it.
uint8_t word_class(std::u32string_view folded);

namespace detail {
// Bit (c - 64 * half) of word `half` marks ASCII character c as a code character.
constexpr std::array<uint64_t, 2> code_char_mask() {
  std::array<uint64_t, 2> mask{};
  for (char32_t c : kCodeChars) mask[c / 64] |= uint64_t{1} << (c % 64);
  return mask;
}
inline constexpr std::array<uint64_t, 2> kCodeCharMask = code_char_mask();
}  // namespace detail

inline bool is_code_char(char32_t c) {
  return c < 128 && (detail::kCodeCharMask[c / 64] >> (c % 64)) & 1;
}

inline bool is_terminal(std::u32string_view token) {
  return token.size() == 1 && (token[0] == U'.' || token[0] == U'!' || token[0] == U'?');
}

// A token after which the next one starts a sentence.
inline bool ends_sentence(std::u32string_view token) {
  return is_terminal(token) || token == U"\n";
}

}  // namespace sift
