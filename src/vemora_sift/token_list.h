// Tokens whose texts live elsewhere (in a caller's own strings), copied one at a time into one
// buffer and viewed as tokens once the last is in.
#pragma once

#include <string>
#include <vector>

#include "vemora_sift/tokenizer.h"

namespace sift {

class TokenList {
 public:
  void reserve(size_t n) {
    ends_.reserve(n);
    kinds_.reserve(n);
    buffer_.reserve(n * 6);
  }

  // Appends a token whose text is `units`, code points of any width.
  template <typename Units>
  void add(const Units& units, Kind kind) {
    buffer_.append(units.begin(), units.end());
    ends_.push_back(buffer_.size());
    kinds_.push_back(kind);
  }

  // The tokens added so far, without whitespace; views into this list, made on the first call
  // (after which nothing more may be added).
  const std::vector<Token>& tokens() {
    const std::u32string_view all(buffer_);
    tokens_.reserve(ends_.size());
    for (size_t i = tokens_.size(), begin = i ? ends_[i - 1] : 0; i < ends_.size(); begin = ends_[i++])
      tokens_.push_back({all.substr(begin, ends_[i] - begin), {}, kinds_[i]});
    return tokens_;
  }

 private:
  std::u32string buffer_;
  std::vector<size_t> ends_;
  std::vector<Kind> kinds_;
  std::vector<Token> tokens_;
};

}  // namespace sift
