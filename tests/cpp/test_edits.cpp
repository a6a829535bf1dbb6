// Edits made in a text's own buffer must give what a fresh copy gives, whichever way the
// unedited stretches have to move.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/edits.h"

namespace {

using text::Edits;

// The pieces are appended to one string, and each entry records where its piece ends in that
// string.
Edits edits_of(std::initializer_list<std::tuple<size_t, size_t, std::u32string_view>> list) {
  Edits e;
  for (const auto& [start, end, piece] : list) {
    e.pieces += piece;
    e.list.push_back({start, end, e.pieces.size()});
  }
  return e;
}

// The edits made one by one from the right, where each leaves the positions of the others be.
std::u32string made_one_by_one(std::u32string s, const Edits& e) {
  // Working from the last edit back to the first leaves the earlier starts valid; for example,
  // replacing 10..13 first does not move 1..4.
  for (size_t k = e.list.size(); k-- > 0;)
    s.replace(e.list[k].start, e.list[k].end - e.list[k].start, e.pieces, e.piece_begin(k), e.piece_size(k));
  return s;
}

// The text in a buffer with `room` characters to spare.
std::u32string with_room(std::u32string_view s, size_t room) {
  std::u32string out;
  // Capacity is reserved before the text is assigned, so an edit that grows the text by up to room
  // characters can stay in the same buffer.
  out.reserve(s.size() + room);
  out = s;
  return out;
}

TEST(Edits, InPlaceAndCopiedAgreeWithEditsMadeOneByOne) {
  const std::u32string s = U"0123456789abcdefghij";
  const struct {
    const char* what;
    Edits edits;
  } cases[] = {
      {"none", edits_of({})},
      {"shorter only", edits_of({{1, 4, U"x"}, {10, 13, U""}, {18, 20, U"y"}})},
      {"longer only", edits_of({{0, 1, U"ABCD"}, {5, 6, U"EFG"}, {19, 20, U"HIJKL"}})},
      {"longer then shorter", edits_of({{2, 3, U"ABCDEF"}, {8, 16, U"x"}})},
      {"shorter then longer", edits_of({{2, 9, U""}, {12, 13, U"ABCDEFGHIJ"}})},
      {"insertions and touching edits", edits_of({{0, 0, U"<"}, {3, 5, U"AB"}, {5, 7, U""}, {20, 20, U">"}})},
      {"everything", edits_of({{0, 20, U"whole"}})},
  };
  for (const auto& c : cases) {
    const std::u32string expected = made_one_by_one(s, c.edits);
    EXPECT_EQ(text::edited(s, c.edits), expected) << c.what;
    for (size_t room : {size_t{0}, size_t{3}, size_t{64}}) {
      std::u32string t = with_room(s, room);
      const char32_t* buffer = t.data();
      text::edit(t, c.edits);
      EXPECT_EQ(t, expected) << c.what << ", room " << room;
      // When the result fits the capacity, edit must not reallocate; a growing case with too
      // little room may move, so that case is not checked.
      if (expected.size() <= s.size() + room) EXPECT_EQ(t.data(), buffer) << c.what << ": not in place";
    }
  }
}

TEST(Edits, RandomEditsInPlaceAgreeWithEditsMadeOneByOne) {
  std::mt19937 rng(7);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 2000; ++round) {
    std::u32string s;
    for (size_t i = below(40); i > 0; --i) s.push_back(U'a' + static_cast<char32_t>(below(26)));
    Edits e;
    // Edits come out sorted and disjoint: each start is at least one past the previous end, and
    // ends are clamped to the text. A start equal to s.size() makes an insertion at the very end.
    for (size_t at = below(4); at <= s.size(); at += 1 + below(6)) {
      const size_t end = std::min(s.size(), at + below(5));
      for (size_t k = below(7); k > 0; --k) e.pieces.push_back(U'A' + static_cast<char32_t>(below(26)));
      e.list.push_back({at, end, e.pieces.size()});
      at = end;
    }
    const std::u32string expected = made_one_by_one(s, e);
    std::u32string t = with_room(s, below(30));
    text::edit(t, e);
    ASSERT_EQ(t, expected) << "round " << round;
    // size_after must predict the result's length from the edits alone.
    ASSERT_EQ(e.size_after(s.size()), expected.size());
  }
}

}  // namespace
