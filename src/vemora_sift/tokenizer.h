// Splits text into word, punctuation and placeholder tokens, each carrying the whitespace run
// before it. Whitespace itself never forms a token.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sift {

enum class Kind : uint8_t { Word, Punct, Mask, Other };

// "word", "punct", "mask"; Other (a kind no tokenizer makes) has no name.
std::u32string_view kind_name(Kind kind);

// Views into the text that was tokenized; they live as long as that text.
struct Token {
  std::u32string_view text;
  std::u32string_view space;  // the whitespace run right before the token, possibly empty
  Kind kind;
};

// The mask kind: a token that begins with "__CMP_" and ends with "__".
bool is_mask_text(std::u32string_view token);

// The tokens of a text one at a time, left to right, so that a long text need not have all its
// tokens in memory at once.
class TokenCursor {
 public:
  explicit TokenCursor(std::u32string_view text) : s_(text) {}
  // Stores the next token in `out`; false once the text is used up.
  bool next(Token& out);

 private:
  std::u32string_view s_;
  size_t pos_ = 0;
  size_t space_begin_ = 0;
};

// One left-to-right pass. A whitespace run at the very end belongs to no token and is dropped.
std::vector<Token> tokenize(std::u32string_view text);

}  // namespace sift
