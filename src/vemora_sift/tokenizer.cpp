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

std::vector<Token> tokenize(std::u32string_view s) {
  std::vector<Token> tokens;
  tokens.reserve(s.size() / 5 + 1);
  size_t pos = 0, space_begin = 0;
  while (pos < s.size()) {
    const char32_t c = s[pos];
    size_t end = c == U'_' ? text::placeholder_end(s, pos) : pos;
    Kind kind = Kind::Mask;
    if (end == pos) {
      if (text::is_word(c)) {
        end = scan_word(s, pos);
        kind = is_mask_text(s.substr(pos, end - pos)) ? Kind::Mask : Kind::Word;
      } else if (text::is_space(c)) {
        end = pos + 1;
        while (end < s.size() && text::is_space(s[end])) ++end;
        space_begin = pos;
        pos = end;
        continue;
      } else {
        end = pos + 1;
        kind = Kind::Punct;
      }
    }
    tokens.push_back({s.substr(pos, end - pos), s.substr(space_begin, pos - space_begin), kind});
    pos = space_begin = end;
  }
  return tokens;
}

}  // namespace sift
