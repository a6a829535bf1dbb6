/*
 * Splits a UTF-32 text into word, punctuation and placeholder tokens with a cursor that tracks its
 * position and the start of the pending whitespace run. Each returned token therefore carries the
 * whitespace before it. tokenize drains one cursor into a vector.
 */
#include "vemora_sift/tokenizer.h"

#include "text/placeholder.h"
#include "text/unicode.h"

namespace sift {
namespace {

bool is_joiner(char32_t c) {
  return c == U'\'' || c == U'\u2019' || c == U'-';
}

// End of a word that starts with the word character at `pos`: runs of word characters joined
// by single apostrophes or hyphens that have a word character on their right.
size_t scan_word(std::u32string_view s, size_t pos) {
  size_t i = pos;
  for (;;) {
    while (i < s.size() && text::is_word(s[i])) ++i;
    // A joiner counts only when followed by a word character, so "rock-n'roll" is one word,
    // "dogs'" stops before the apostrophe and "a--b" stops at the first hyphen.
    if (i + 1 < s.size() && is_joiner(s[i]) && text::is_word(s[i + 1]))
      ++i;
    else
      return i;
  }
}

}  // namespace

std::u32string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Word:
      return U"word";
    case Kind::Punct:
      return U"punct";
    case Kind::Mask:
      return U"mask";
    case Kind::Other:
      break;
  }
  return U"";
}

bool is_mask_text(std::u32string_view token) {
  return token.starts_with(text::kPlaceholderOpen) && token.ends_with(text::kPlaceholderClose);
}

bool TokenCursor::next(Token& out) {
  while (pos_ < s_.size()) {
    const char32_t c = s_[pos_];
    // Only '_' can open a placeholder; when none starts here, placeholder_end returns pos_ and the
    // ordinary cases below run.
    size_t end = c == U'_' ? text::placeholder_end(s_, pos_) : pos_;
    Kind kind = Kind::Mask;
    if (end == pos_) {
      if (text::is_word(c)) {
        end = scan_word(s_, pos_);
        kind = is_mask_text(s_.substr(pos_, end - pos_)) ? Kind::Mask : Kind::Word;
      } else if (text::is_space(c)) {
        end = pos_ + 1;
        while (end < s_.size() && text::is_space(s_[end])) ++end;
        space_begin_ = pos_;
        pos_ = end;
        continue;
      } else {
        end = pos_ + 1;
        kind = Kind::Punct;
      }
    }
    out = {s_.substr(pos_, end - pos_), s_.substr(space_begin_, pos_ - space_begin_), kind};
    // Both move to end, so the next token's space is empty unless a whitespace run comes between
    // them.
    pos_ = space_begin_ = end;
    return true;
  }
  return false;
}

std::vector<Token> tokenize(std::u32string_view s) {
  std::vector<Token> tokens;
  tokens.reserve(s.size() / 5 + 1);
  TokenCursor cursor(s);
  for (Token t; cursor.next(t);) tokens.push_back(t);
  return tokens;
}

}  // namespace sift
