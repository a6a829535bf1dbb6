/*
 * Answers case mappings and digit values by looking each code point up in generated case records.
 * casefold and lower build a new string from each character's mapping, and lower sends capital
 * sigma through a context check first.
 */
#include "text/unicode.h"

#include "text/unicode_tables.h"

namespace text {
namespace {

using tables::CaseRecord;

const CaseRecord& record_of(char32_t c) {
  // Values past U+10FFFF all share record 0.
  if (c > kMaxCodePoint) return tables::kRecords[0];
  constexpr char32_t kInBlock = (1u << tables::kBlockShift) - 1;
  // Two-level lookup: the high bits pick a block, and that block number joined with the low bits
  // selects the record's index.
  const char32_t block = tables::kBlockIndex[c >> tables::kBlockShift];
  return tables::kRecords[tables::kRecordIndex[(block << tables::kBlockShift) | (c & kInBlock)]];
}

void append(std::u32string& out, char32_t c, const char32_t* mapping, uint8_t length) {
  // A mapping length of zero means the character maps to itself.
  if (length == 0)
    out.push_back(c);
  else
    out.append(mapping, length);
}

constexpr char32_t kCapitalSigma = 0x3A3;

// A capital sigma lowers to the final form after a cased character when no cased character
// follows; case-ignorable characters between are skipped on both sides.
bool is_final_sigma(std::u32string_view s, size_t at) {
  const auto sigma = [&](size_t i) { return record_of(s[i]).sigma; };
  size_t before = at;
  while (before > 0 && sigma(before - 1) == tables::kSigmaIgnorable) --before;
  if (before == 0 || sigma(before - 1) != tables::kSigmaCased) return false;
  size_t after = at + 1;
  while (after < s.size() && sigma(after) == tables::kSigmaIgnorable) ++after;
  return after == s.size() || sigma(after) != tables::kSigmaCased;
}

}  // namespace

std::u32string casefold(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    const CaseRecord& r = record_of(c);
    append(out, c, r.fold, r.fold_length);
  }
  return out;
}

std::u32string lower(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Sigma's lowercase depends on its neighbours, so the table is bypassed: in "ΑΣ" the Σ follows
    // cased Α with nothing after it, giving final ς (U+3C2); otherwise it becomes σ (U+3C3).
    if (s[i] == kCapitalSigma) {
      out.push_back(is_final_sigma(s, i) ? 0x3C2 : 0x3C3);
      continue;
    }
    const CaseRecord& r = record_of(s[i]);
    append(out, s[i], r.lower, r.lower_length);
  }
  return out;
}

std::u32string_view strip(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int decimal_value(char32_t c) {
  return record_of(c).decimal;
}

}  // namespace text
