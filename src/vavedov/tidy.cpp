// Whitespace and punctuation tidying after the rules. Each step is a fixed substitution; they are
// written out as single passes because they run over every text the compressor handles.
#include <string>

#include "text/unicode.h"
#include "vavedov/compress.h"

namespace vavedov {
namespace {

bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }
bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// "[ \t]+" -> " "
void collapse_blanks(std::u32string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    if (is_blank(s[r])) {
      while (r + 1 < s.size() && is_blank(s[r + 1])) ++r;
      s[w++] = U' ';
    } else {
      s[w++] = s[r];
    }
  }
  s.resize(w);
}

// " ?\n ?" -> "\n"
void trim_around_newlines(std::u32string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    if (s[r] == U' ' && r + 1 < s.size() && s[r + 1] == U'\n') continue;
    s[w++] = s[r];
    if (s[r] == U'\n' && r + 1 < s.size() && s[r + 1] == U' ') ++r;
  }
  s.resize(w);
}

// "\n{3,}" -> "\n\n"
void limit_blank_lines(std::u32string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    if (s[r] == U'\n') {
      size_t run = 1;
      while (r + 1 < s.size() && s[r + 1] == U'\n') ++r, ++run;
      s[w++] = U'\n';
      if (run >= 2) s[w++] = U'\n';
    } else {
      s[w++] = s[r];
    }
  }
  s.resize(w);
}

// "\s+([,.;:!?])" -> "\1"
void attach_punctuation(std::u32string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    if (text::is_space(s[r])) {
      size_t end = r;
      while (end < s.size() && text::is_space(s[end])) ++end;
      if (end < s.size() && is_one_of(s[end], U",.;:!?")) r = end;
    }
    s[w++] = s[r];
  }
  s.resize(w);
}

// "([.,;:!?])[ \t]*([,;:])" -> "\1"
void collapse_doubled_punctuation(std::u32string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    s[w++] = s[r];
    if (!is_one_of(s[r], U".,;:!?")) continue;
    size_t next = r + 1;
    while (next < s.size() && is_blank(s[next])) ++next;
    if (next < s.size() && is_one_of(s[next], U",;:")) r = next;
  }
  s.resize(w);
}

// ",\s*\." -> "."
void drop_comma_before_period(std::u32string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    if (s[r] == U',') {
      size_t next = r + 1;
      while (next < s.size() && text::is_space(s[next])) ++next;
      if (next < s.size() && s[next] == U'.') r = next;
    }
    s[w++] = s[r];
  }
  s.resize(w);
}

// "(^|\.\s+)([a-z])" -> group 1 + upper-case group 2
void capitalise_sentences(std::u32string& s) {
  if (!s.empty() && text::is_ascii_lower(s[0])) s[0] -= 32;
  for (size_t r = 0; r < s.size(); ++r) {
    if (s[r] != U'.') continue;
    size_t next = r + 1;
    while (next < s.size() && text::is_space(s[next])) ++next;
    if (next > r + 1 && next < s.size() && text::is_ascii_lower(s[next])) {
      s[next] -= 32;
      r = next;
    }
  }
}

}  // namespace

std::u32string tidy(std::u32string s) {
  collapse_blanks(s);
  trim_around_newlines(s);
  limit_blank_lines(s);
  s = std::u32string(text::strip(s));
  attach_punctuation(s);
  collapse_doubled_punctuation(s);
  drop_comma_before_period(s);
  capitalise_sentences(s);
  return s;
}

}  // namespace vavedov
