// Regular expressions with the host's semantics, on code points.
//
// Patterns are written in the host's syntax. Before compiling, \w \s \d \b (and their negations)
// and every bracketed class are rewritten into explicit code-point ranges of our own Unicode
// tables, and case-insensitive letters into the exact set of characters the host folds together,
// so that matching never depends on the regex library's idea of Unicode. The library runs in its
// plain 32-bit mode, which treats lone surrogates as ordinary characters.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "text/edits.h"

struct pcre2_real_code_32;

namespace text {

class Regex {
 public:
  enum Flags : unsigned { kNone = 0, kIgnoreCase = 1, kMultiline = 2 };
  static constexpr size_t kMaxGroups = 9;

  struct Match {
    std::array<std::pair<size_t, size_t>, kMaxGroups + 1> spans{};  // npos when a group did not take part
    size_t start() const { return spans[0].first; }
    size_t end() const { return spans[0].second; }
    bool matched(size_t g) const { return spans[g].first != std::u32string_view::npos; }
    std::u32string_view group(std::u32string_view s, size_t g) const {
      return matched(g) ? s.substr(spans[g].first, spans[g].second - spans[g].first) : std::u32string_view();
    }
  };

  // Nothing is compiled here: the pattern is translated, compiled and JIT-compiled on its first
  // search, so a module that holds many patterns loads quickly and pays only for those it uses.
  // A pattern that does not compile throws std::invalid_argument from that search.
  explicit Regex(std::u32string_view pattern, unsigned flags = kNone);
  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&&) = delete;
  Regex(const Regex&) = delete;
  ~Regex();

  // The leftmost match that starts at or after `from`, and at or before `start_limit`.
  bool search(std::u32string_view s, size_t from, Match& m, size_t start_limit = std::u32string_view::npos) const;

  // The replacements of every match, left to right, each the characters `emit(pieces, s, match)`
  // appends, for a pattern whose every match is non-empty and holds an occurrence of some needle
  // at most `lead` characters after its start: only the stretch just before each occurrence is
  // searched. `next_needle(from)` gives the first occurrence at or after `from`, npos when there
  // is none. This finds the same matches as a scan of the whole text: the leftmost match past the
  // cursor holds an occurrence at most `lead` after its start, and every earlier occurrence's
  // stretch was searched without finding a match that starts past the cursor.
  template <typename NextNeedle, typename Emit>
  Edits replacements_near(std::u32string_view s, size_t lead, NextNeedle&& next_needle, Emit&& emit) const {
    Edits edits;
    size_t done = 0;  // the end of the last match
    Match m;
    for (size_t at = next_needle(0); at < s.size(); at = next_needle(std::max(at + 1, done))) {
      if (!search(s, std::max(done, at >= lead ? at - lead : 0), m, at)) continue;
      emit(edits.pieces, s, m);
      edits.list.push_back({m.start(), m.end(), edits.pieces.size()});
      done = m.end();
    }
    return edits;
  }

  const std::u32string& pattern() const { return pattern_; }

 private:
  pcre2_real_code_32* code() const;

  std::u32string pattern_;
  unsigned flags_;
  mutable std::atomic<pcre2_real_code_32*> code_{nullptr};
};

// Widens an ASCII literal to UTF-32.
std::u32string u32(std::string_view ascii);

}  // namespace text
