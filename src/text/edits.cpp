#include "text/edits.h"

#include <cstring>

namespace text {

size_t Edits::size_after(size_t length) const {
  for (const Edit& e : list) length -= e.end - e.start;
  return length + pieces.size();
}

std::u32string edited(std::u32string_view s, const Edits& edits, size_t spare) {
  std::u32string out;
  out.reserve(edits.size_after(s.size()) + spare);
  size_t copied = 0;
  for (size_t k = 0; k < edits.list.size(); ++k) {
    out.append(s, copied, edits.list[k].start - copied);
    out.append(edits.pieces, edits.piece_begin(k), edits.piece_size(k));
    copied = edits.list[k].end;
  }
  out.append(s, copied);
  return out;
}

void edit(std::u32string& s, const Edits& edits) {
  if (edits.empty()) return;
  const size_t before = s.size(), after = edits.size_after(before);
  if (after > s.capacity()) {
    s = edited(s, edits);
    return;
  }
  // Stretch k, the unedited text before edit k (stretch n: after the last edit), moves by what
  // the edits before it add. Stretches moving left are moved first, left to right, and those
  // moving right then, right to left: none lands on one still to be moved. The pieces go into
  // the gaps last.
  const size_t n = edits.list.size();
  if (after > before) s.resize(after);
  char32_t* const d = s.data();
  auto move = [&](size_t k, std::ptrdiff_t by) {
    const size_t begin = k ? edits.list[k - 1].end : 0, end = k < n ? edits.list[k].start : before;
    std::memmove(d + begin + by, d + begin, (end - begin) * sizeof(char32_t));
  };
  std::ptrdiff_t by = 0;
  for (size_t k = 0; k <= n; ++k) {
    if (by < 0) move(k, by);
    if (k < n) by += edits.change(k);
  }
  for (size_t k = n + 1; k-- > 0;) {
    if (by > 0) move(k, by);
    if (k > 0) by -= edits.change(k - 1);
  }
  for (size_t k = 0; k < n; ++k) {
    std::memcpy(d + edits.list[k].start + by, edits.pieces.data() + edits.piece_begin(k),
                edits.piece_size(k) * sizeof(char32_t));
    by += edits.change(k);
  }
  s.resize(after);
}

}  // namespace text
