#include "vavedov/compress.h"

#include <algorithm>
#include <vector>

#include "text/regex.h"
#include "text/unicode.h"
#include "vavedov/char_class.h"
#include "vavedov/mask.h"
#include "vavedov/nonprose.h"
#include "vavedov/rules.h"

namespace vavedov {
namespace {

using text::Regex;

// Moves keyword positions past a rule's edits; positions inside an edited stretch are gone.
void shift(KeywordPositions& positions, const text::Edits& edits) {
  for (std::vector<size_t>& list : positions.lists()) {
    size_t e = 0, removed = 0, w = 0;
    for (size_t p : list) {
      while (e < edits.list.size() && edits.list[e].end <= p) {
        removed += edits.list[e].end - edits.list[e].start - edits.piece_size(e);
        ++e;
      }
      if (e < edits.list.size() && edits.list[e].start <= p) continue;
      list[w++] = p - removed;
    }
    list.resize(w);
  }
}

// Applies one rule, searching only just before the occurrences of its keyword.
text::Edits apply_rule(std::u32string& s, const Rule& rule, const std::vector<size_t>& occurrences) {
  auto next = occurrences.begin();
  text::Edits edits = rule.pattern.replacements_near(
      s, rule.keyword_lead,
      [&](size_t from) {
        next = std::lower_bound(next, occurrences.end(), from);
        return next == occurrences.end() ? std::u32string::npos : *next;
      },
      [&](std::u32string& pieces, std::u32string_view, const Regex::Match&) { pieces += rule.replacement; });
  text::edit(s, edits);
  return edits;
}

// The rule tables applied to one stretch of text, and whether an edit ever reached its first or
// its last character.
struct RuleOutcome {
  std::u32string text;
  bool edited_first = false, edited_last = false;
};

RuleOutcome apply_tables(std::u32string stretch, Level level) {
  KeywordPositions positions = find_keywords(stretch);
  RuleOutcome r{std::move(stretch)};
  auto apply = [&](TableId id) {
    const Table& table = tables()[id];
    if ((table.keywords & positions.found()).none()) return;  // most tables, on most texts
    for (const Rule& rule : table.rules) {
      if (positions.of(rule.keyword).empty()) continue;
      const size_t size = r.text.size();
      const text::Edits edits = apply_rule(r.text, rule, positions.of(rule.keyword));
      if (edits.empty()) continue;
      r.edited_first |= edits.list.front().start == 0;
      r.edited_last |= edits.list.back().end == size;
      shift(positions, edits);
    }
  };
  for (TableId id : {kLeadPleasantry, kPleasantry, kRedundant, kSynonym}) apply(id);
  if (level != Level::Lite)
    for (TableId id : {kHedging, kConnective, kPrefixDrop, kFiller}) apply(id);
  if (level == Level::Ultra || level == Level::Max) apply(kFillerUltra);
  return r;
}

// Each rule that matches moves the text after its first edit, so a long text goes through the
// rules in pieces that begin at a line. A match never reaches across a line feed followed by a
// character that is not whitespace, and the rules look no further than one character past a
// match; so while both of those characters stay unedited, the pieces on either side see exactly
// what the whole text would show them. Where an edit reached one, the pieces on both sides run
// again as one.
constexpr size_t kPieceSize = 4096;

size_t next_piece_start(std::u32string_view s, size_t from) {
  for (size_t k = std::max<size_t>(from, 1); k < s.size(); ++k)
    if (s[k - 1] == U'\n' && !is_space(s[k])) return k;
  return s.size();
}

std::u32string apply_rules(std::u32string text, Level level) {
  if (next_piece_start(text, kPieceSize) == text.size()) return apply_tables(std::move(text), level).text;
  const std::u32string_view s = text;
  // Each outcome goes straight to the end of `out`; a piece run again with the one before it
  // takes that one's outcome back first.
  struct Piece {
    size_t begin, end;
    size_t out_begin;  // where its outcome starts in `out`
  };
  std::vector<Piece> done;
  std::u32string out;
  out.reserve(s.size());  // the rules only ever shorten the text
  for (size_t begin = 0; begin < s.size();) {
    Piece p{begin, next_piece_start(s, begin + kPieceSize), out.size()};
    RuleOutcome outcome;
    for (;;) {
      outcome = apply_tables(std::u32string(s.substr(p.begin, p.end - p.begin)), level);
      const bool join_next = outcome.edited_last && p.end < s.size();
      const bool join_previous = outcome.edited_first && !done.empty();
      if (!join_next && !join_previous) break;
      if (join_previous) {
        p.begin = done.back().begin;
        p.out_begin = done.back().out_begin;
        done.pop_back();
      }
      // Growing the piece to twice its size bounds the work spent on running pieces again.
      p.end = next_piece_start(s, p.end + (p.end - p.begin));
    }
    out.resize(p.out_begin);
    out += outcome.text;
    begin = p.end;
    done.push_back(p);
  }
  return out;
}

}  // namespace

Level level_named(std::u32string_view name) {
  if (name == U"lite") return Level::Lite;
  if (name == U"balanced") return Level::Balanced;
  if (name == U"ultra") return Level::Ultra;
  if (name == U"max") return Level::Max;
  return Level::Other;
}

std::optional<std::u32string> compress(std::u32string text, Level level, std::optional<bool> drop_articles) {
  if (text.empty() || is_nonprose(text)) return std::nullopt;
  const bool articles =
      drop_articles.value_or(level == Level::Balanced || level == Level::Ultra || level == Level::Max);
  Masked masked = mask_protected(text);
  if (masked.text) text.swap(*masked.text);
  masked.text.reset();  // the text as it was before masking, when it was copied, is not read again
  std::u32string s = apply_rules(std::move(text), level);
  if (articles) {
    // A second pass catches an article whose left neighbour the first pass consumed.
    if (vavedov::drop_articles(s)) vavedov::drop_articles(s);
  }
  s = tidy(std::move(s));
  if (std::optional<std::u32string> restored = unmask(s, masked.stash)) return restored;
  return s;
}

}  // namespace vavedov
