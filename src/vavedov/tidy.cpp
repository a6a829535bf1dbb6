// Whitespace and punctuation tidying after the rules. Each step is a fixed substitution, written
// out as a single pass that leaves the text alone (no copy) when the step has nothing to do.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode.h"
#include "vavedov/block_bits.h"
#include "vavedov/char_class.h"
#include "vavedov/compress.h"

namespace vavedov {
namespace {

bool is_blank(char32_t c) {
  return has_class(c, kBlank);
}
bool is_mark(char32_t c) {
  return has_class(c, kMark);
}
// Spaces, tabs and line feeds; written as comparisons so that block masks of it vectorise.
bool is_run(char32_t c) {
  return (c == U' ') | (c == U'\t') | (c == U'\n');
}
size_t skip(std::u32string_view s, size_t k, bool (*pred)(char32_t)) {
  while (k < s.size() && pred(s[k])) ++k;
  return k;
}

size_t next_mark(std::u32string_view s, size_t k) {
  while (k < s.size() && !is_mark(s[k])) ++k;
  return k;
}

// Removes the given [begin, end) stretches, which are ascending and disjoint, in one move.
void erase_all(std::u32string& s, const std::vector<std::pair<size_t, size_t>>& cuts) {
  if (cuts.empty()) return;
  size_t w = cuts[0].first;
  for (size_t c = 0; c < cuts.size(); ++c) {
    const size_t keep_end = c + 1 < cuts.size() ? cuts[c + 1].first : s.size();
    std::memmove(s.data() + w, s.data() + cuts[c].second, (keep_end - cuts[c].second) * sizeof(char32_t));
    w += keep_end - cuts[c].second;
  }
  s.resize(w);
}

// Runs of spaces, tabs and line feeds: "[ \t]+" -> " ", then " ?\n ?" -> "\n", then
// "\n{3,}" -> "\n\n". After the first step no two spaces touch, so the second drops exactly the
// spaces next to a line feed, and a run holding k line feeds ends up as min(k, 2) of them. A
// lone space is already in its final form, so only the other runs are looked at.
void collapse_runs(std::u32string& s) {
  std::vector<std::pair<size_t, size_t>> cuts;
  size_t done = 0;
  for_each_position(
      s,
      [](const char32_t* p, size_t n, uint64_t run_before) {
        const uint64_t runs = block_bits(p, n, [](char32_t c) { return static_cast<uint8_t>(is_run(c)); });
        // A space is lone when neither neighbour is in a run; the last one's right neighbour lies
        // in the next block, so it is looked at anyway.
        const uint64_t spaces = block_bits(p, n, [](char32_t c) { return static_cast<uint8_t>(c == U' '); });
        const uint64_t lone = spaces & ~(runs << 1 | run_before) & ~(runs >> 1) & ~(uint64_t{1} << 63);
        return std::pair{runs & ~lone, runs >> 63};
      },
      [&](size_t start) {
        if (start < done) return;
        size_t end = start, feeds = 0;
        for (; end < s.size() && is_run(s[end]); ++end) feeds += s[end] == U'\n';
        done = end;
        const size_t keep = feeds >= 2 ? 2 : 1;
        const bool final = end - start == keep && (feeds ? s[start] == U'\n' && s[end - 1] == U'\n' : s[start] == U' ');
        if (final) return;
        const char32_t fill = feeds ? U'\n' : U' ';
        for (size_t k = 0; k < keep; ++k) s[start + k] = fill;
        if (end > start + keep) cuts.emplace_back(start + keep, end);
      });
  erase_all(s, cuts);
}

// "\s+([,.;:!?])" -> "\1": every whitespace run right before a mark goes.
void attach_punctuation(std::u32string& s) {
  const std::u32string_view v = s;
  std::vector<std::pair<size_t, size_t>> cuts;
  for (size_t m = next_mark(v, 0); m < v.size(); m = next_mark(v, m + 1)) {
    size_t b = m;
    while (b > 0 && is_space(v[b - 1])) --b;
    if (b < m) cuts.emplace_back(b, m);
  }
  erase_all(s, cuts);
}

// "([.,;:!?])[ \t]*([,;:])" -> "\1"
void collapse_doubled_marks(std::u32string& s) {
  const std::u32string_view v = s;
  std::vector<std::pair<size_t, size_t>> cuts;
  for (size_t m = next_mark(v, 0); m < v.size(); m = next_mark(v, m + 1)) {
    const size_t next = skip(v, m + 1, is_blank);
    if (next < v.size() && has_class(v[next], kJoinerMark)) {
      cuts.emplace_back(m + 1, next + 1);
      m = next;
    }
  }
  erase_all(s, cuts);
}

// ",\s*\." -> "." and then "(^|\.\s+)([a-z])" -> upper case, in one walk over the marks. The
// capitals do not depend on the commas: a dropped stretch (a comma and the whitespace after it)
// never holds a period, and only the text after a period decides its capital.
void finish_sentences(std::u32string& s) {
  if (!s.empty() && text::is_ascii_lower(s[0])) s[0] -= 32;
  const std::u32string_view v = s;
  std::vector<std::pair<size_t, size_t>> cuts;
  for (size_t m = next_mark(v, 0); m < v.size(); m = next_mark(v, m + 1)) {
    const size_t next = skip(v, m + 1, is_space);
    if (v[m] == U',' && next < v.size() && v[next] == U'.') {
      cuts.emplace_back(m, next);
      m = next - 1;  // the period is looked at next
    } else if (v[m] == U'.' && next > m + 1 && next < v.size() && text::is_ascii_lower(v[next])) {
      s[next] -= 32;
      m = next;
    }
  }
  erase_all(s, cuts);
}

void strip(std::u32string& s) {
  const std::u32string_view kept = text::strip(s);
  if (kept.size() == s.size()) return;
  const size_t begin = static_cast<size_t>(kept.data() - s.data());
  s.erase(begin + kept.size());
  s.erase(0, begin);
}

}  // namespace

std::u32string tidy(std::u32string s) {
  collapse_runs(s);
  strip(s);
  attach_punctuation(s);
  collapse_doubled_marks(s);
  finish_sentences(s);
  return s;
}

}  // namespace vavedov
