// Replacements of stretches of a text, found first and then made in one go: in the text's own
// buffer when the result fits there, so that a long text is not held twice for a few edits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

struct Edits {
  struct Edit {
    size_t start, end;  // the stretch replaced; stretches are ascending and disjoint
    size_t piece_end;   // its replacement is pieces[piece_begin(k), piece_end)
  };
  std::vector<Edit> list;
  std::u32string pieces;

  bool empty() const { return list.empty(); }
  size_t piece_begin(size_t k) const { return k ? list[k - 1].piece_end : 0; }
  size_t piece_size(size_t k) const { return list[k].piece_end - piece_begin(k); }
  // What edit k adds to the length of the text (negative when it takes away).
  std::ptrdiff_t change(size_t k) const {
    return static_cast<std::ptrdiff_t>(piece_size(k)) - static_cast<std::ptrdiff_t>(list[k].end - list[k].start);
  }
  // The length of a text of `length` characters once edited.
  size_t size_after(size_t length) const;
};

// `s` edited, in a new string with room for `spare` more characters.
std::u32string edited(std::u32string_view s, const Edits& edits, size_t spare = 0);

// Edits `s` in its own buffer when the result fits in its capacity, else through a new string.
void edit(std::u32string& s, const Edits& edits);

}  // namespace text
