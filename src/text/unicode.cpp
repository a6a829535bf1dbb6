#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace text {
namespace {

constexpr char32_t kWhitespace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
                                    0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Marks every code point of an ICU set pattern with `flag`, walking ranges rather than code points.
void mark_set(uint8_t* table, const char16_t* pattern, uint8_t flag) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openPattern(reinterpret_cast<const UChar*>(pattern), -1, &status);
  if (U_FAILURE(status)) throw std::runtime_error("bad Unicode set pattern");
  const int32_t count = uset_getItemCount(set);
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0, end = 0;
    status = U_ZERO_ERROR;
    if (uset_getItem(set, i, &start, &end, nullptr, 0, &status) != 0) continue;  // a string item
    for (UChar32 c = start; c <= end; ++c) table[c] |= flag;
  }
  uset_close(set);
}

std::unique_ptr<uint8_t[]> build_table() {
  auto table = std::make_unique<uint8_t[]>(kMaxCodePoint + 1);
  mark_set(table.get(), u"[[:Lu:][:Ll:][:Lt:][:Lm:][:Lo:]]", kAlpha);
  mark_set(table.get(), u"[[:Numeric_Type=Decimal:][:Numeric_Type=Digit:][:Numeric_Type=Numeric:]]", kNumeric);
  mark_set(table.get(), u"[:Numeric_Type=Decimal:]", kDecimal);
  mark_set(table.get(), u"[[:Numeric_Type=Decimal:][:Numeric_Type=Digit:]]", kDigit);
  mark_set(table.get(), u"[:Uppercase:]", kUpper);
  mark_set(table.get(), u"[:Lowercase:]", kLower);
  mark_set(table.get(), u"[:Lt:]", kTitle);
  for (char32_t c : kWhitespace) table[c] |= kSpace;
  return table;
}

// ICU works in UTF-16; lone surrogates pass through its case mappings unchanged.
std::u16string to_utf16(std::u32string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c >= 0x10000 && c <= kMaxCodePoint) {
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u32string from_utf16(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// A lone high surrogate followed by a lone low one would pair up in UTF-16; map such text
// code point by code point so that no two separate code points ever merge.
bool has_surrogate(std::u32string_view s) {
  for (char32_t c : s)
    if (c >= 0xD800 && c < 0xE000) return true;
  return false;
}

template <typename IcuMap>
std::u32string icu_map(std::u32string_view s, IcuMap map) {
  if (has_surrogate(s)) {
    std::u32string out;
    for (char32_t c : s) {
      if (c >= 0xD800 && c < 0xE000)
        out.push_back(c);
      else
        out += icu_map(std::u32string_view(&c, 1), map);
    }
    return out;
  }
  std::u16string src = to_utf16(s);
  std::u16string dst(src.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = map(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                  reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("case mapping failed");
  dst.resize(static_cast<size_t>(n));
  return from_utf16(dst);
}

template <uint8_t Want>
bool cased_text(std::u32string_view s) {
  constexpr uint8_t kOther = (Want == kUpper ? kLower : kUpper) | kTitle;
  bool cased = false;
  for (char32_t c : s) {
    const uint8_t f = char_flags(c);
    if (f & kOther) return false;
    if (f & Want) cased = true;
  }
  return cased;
}

}  // namespace

const uint8_t* build_char_flag_table() {
  return build_table().release();
}

bool is_upper_text(std::u32string_view s) {
  return cased_text<kUpper>(s);
}
bool is_lower_text(std::u32string_view s) {
  return cased_text<kLower>(s);
}

std::u32string casefold(std::u32string_view s) {
  bool ascii = true;
  for (char32_t c : s) ascii = ascii && c < 0x80;
  if (ascii) {
    std::u32string out(s);
    for (char32_t& c : out)
      if (is_ascii_upper(c)) c += 32;
    return out;
  }
  return icu_map(s, [](UChar* d, int32_t dn, const UChar* src, int32_t sn, UErrorCode* st) {
    return u_strFoldCase(d, dn, src, sn, U_FOLD_CASE_DEFAULT, st);
  });
}

std::u32string lower(std::u32string_view s) {
  return icu_map(s, [](UChar* d, int32_t dn, const UChar* src, int32_t sn, UErrorCode* st) {
    return u_strToLower(d, dn, src, sn, "", st);
  });
}

std::u32string_view strip(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int decimal_value(char32_t c) {
  return is_decimal(c) ? u_charDigitValue(static_cast<UChar32>(c)) : -1;
}

}  // namespace text
