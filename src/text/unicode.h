// Character classes and case mappings of one fixed Unicode version (ICU's), matching the host
// interpreter's str methods and its regular-expression classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

enum CharFlag : uint8_t {
  kAlpha = 1,    // general category Lu, Ll, Lt, Lm, Lo
  kNumeric = 2,  // any Unicode numeric type (decimal, digit or numeric)
  kDecimal = 4,  // numeric type decimal, i.e. general category Nd
  kDigit = 8,    // numeric type decimal or digit (superscripts count, fractions do not)
  kSpace = 16,   // the 29 characters the host calls whitespace
  kUpper = 32,   // Uppercase property
  kLower = 64,   // Lowercase property
  kTitle = 128,  // general category Lt
};

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// One byte of flags for every code point; built when the library loads, read-only afterwards.
const uint8_t* build_char_flag_table();
inline const uint8_t* const kCharFlags = build_char_flag_table();
inline const uint8_t* char_flag_table() {
  return kCharFlags;
}

inline uint8_t char_flags(char32_t c) {
  return c <= kMaxCodePoint ? kCharFlags[c] : 0;
}
inline bool is_alpha(char32_t c) {
  return char_flags(c) & kAlpha;
}
inline bool is_alnum(char32_t c) {
  return char_flags(c) & (kAlpha | kNumeric);
}
inline bool is_word(char32_t c) {
  return c == U'_' || is_alnum(c);
}
inline bool is_space(char32_t c) {
  return char_flags(c) & kSpace;
}
inline bool is_decimal(char32_t c) {
  return char_flags(c) & kDecimal;
}
inline bool is_digit(char32_t c) {
  return char_flags(c) & kDigit;
}
inline bool is_ascii_lower(char32_t c) {
  return c >= U'a' && c <= U'z';
}
inline bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}

// str.isupper / str.islower: some cased character of the wanted case and none of the others.
bool is_upper_text(std::u32string_view s);
bool is_lower_text(std::u32string_view s);

// Full case folding (str.casefold) and full lower-case mapping (str.lower).
std::u32string casefold(std::u32string_view s);
std::u32string lower(std::u32string_view s);

// Strip the host's whitespace from both ends (str.strip()).
std::u32string_view strip(std::u32string_view s);

// The decimal value of a decimal-digit character (any script), or -1.
int decimal_value(char32_t c);

}  // namespace text
