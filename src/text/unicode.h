// Character classes and case mappings of the interpreter that built the library, on every code
// point: tables generated from its own str methods (tools/gen_unicode_tables.py).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

enum CharFlag : uint8_t {
  kAlpha = 1,    // str.isalpha
  kNumeric = 2,  // str.isnumeric
  kDecimal = 4,  // str.isdecimal: the host's regular-expression \d
  kDigit = 8,    // str.isdigit (superscripts count, fractions do not)
  kSpace = 16,   // str.isspace: the host's regular-expression \s
  kUpper = 32,   // str.isupper of the character alone
  kLower = 64,   // str.islower of the character alone
  kTitle = 128,  // title case (str.istitle of the character alone, less upper case)
};

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// One byte of flags for every code point: constant data, nothing to build at load.
extern const uint8_t kCharFlags[kMaxCodePoint + 1];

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

// str.casefold and str.lower, final sigma included.
std::u32string casefold(std::u32string_view s);
std::u32string lower(std::u32string_view s);

// Strip the host's whitespace from both ends (str.strip()).
std::u32string_view strip(std::u32string_view s);

// The value int() reads a decimal-digit character (any script) as, or -1.
int decimal_value(char32_t c);

}  // namespace text
