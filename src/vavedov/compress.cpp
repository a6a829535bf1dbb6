#include "vavedov/compress.h"

#include <algorithm>
#include <vector>

#include "text/regex.h"
#include "text/unicode.h"
#include "vavedov/mask.h"
#include "vavedov/nonprose.h"
#include "vavedov/rules.h"

namespace vavedov {
namespace {

using text::Regex;

struct Edit {
  size_t start, end, inserted;
};

// Moves keyword positions past a rule's edits; positions inside an edited stretch are gone.
void shift(KeywordPositions& positions, const std::vector<Edit>& edits) {
  for (std::vector<size_t>& list : positions) {
    size_t e = 0, removed = 0, w = 0;
    for (size_t p : list) {
      while (e < edits.size() && edits[e].end <= p) {
        removed += edits[e].end - edits[e].start - edits[e].inserted;
        ++e;
      }
      if (e < edits.size() && edits[e].start <= p) continue;
      list[w++] = p - removed;
    }
    list.resize(w);
  }
}

// Applies one rule, searching only just before each occurrence of its keyword. This finds the
// same matches as a scan of the whole text: the leftmost match past the cursor holds an
// occurrence at most `keyword_lead` after its start, and every earlier occurrence's window was
// searched without finding a match that starts past the cursor.
std::vector<Edit> apply_rule(std::u32string& s, const Rule& rule, const std::vector<size_t>& occurrences) {
  std::vector<Edit> edits;
  std::u32string out;
  size_t cursor = 0;
  Regex::Match m;
  for (size_t at : occurrences) {
    if (at < cursor) continue;
    const size_t from = std::max(cursor, at >= rule.keyword_lead ? at - rule.keyword_lead : 0);
    if (!rule.pattern.search(s, from, m, at)) continue;
    if (edits.empty()) out.reserve(s.size());
    out.append(s, cursor, m.start() - cursor);
    out += rule.replacement;
    edits.push_back({m.start(), m.end(), rule.replacement.size()});
    cursor = m.end();
  }
  if (edits.empty()) return edits;
  out.append(s, cursor, std::u32string::npos);
  s.swap(out);
  return edits;
}

void apply_table(std::u32string& s, TableId id, KeywordPositions& positions) {
  for (const Rule& rule : tables()[id].rules) {
    const std::vector<Edit> edits = apply_rule(s, rule, positions[rule.keyword]);
    if (!edits.empty()) shift(positions, edits);
  }
}

}  // namespace

Level level_named(std::u32string_view name) {
  if (name == U"lite") return Level::Lite;
  if (name == U"balanced") return Level::Balanced;
  if (name == U"ultra") return Level::Ultra;
  if (name == U"max") return Level::Max;
  return Level::Other;
}

std::optional<std::u32string> compress(std::u32string_view input, Level level, std::optional<bool> drop_articles) {
  if (input.empty() || is_nonprose(input)) return std::nullopt;
  const bool articles =
      drop_articles.value_or(level == Level::Balanced || level == Level::Ultra || level == Level::Max);
  Masked masked = mask_protected(input);
  KeywordPositions positions = find_keywords(masked.text);
  std::u32string s = std::move(masked.text);
  for (TableId id : {kLeadPleasantry, kPleasantry, kRedundant, kSynonym}) apply_table(s, id, positions);
  if (level != Level::Lite)
    for (TableId id : {kHedging, kConnective, kPrefixDrop, kFiller}) apply_table(s, id, positions);
  if (level == Level::Ultra || level == Level::Max) apply_table(s, kFillerUltra, positions);
  if (articles) {
    // A second pass catches an article whose left neighbour the first pass consumed.
    if (vavedov::drop_articles(s)) vavedov::drop_articles(s);
  }
  return unmask(tidy(std::move(s)), masked.stash);
}

}  // namespace vavedov
