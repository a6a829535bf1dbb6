// The rule tables of the compressor, in the order they run.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace vavedov {

struct RuleSource {
  const char* pattern;
  const char* replacement;  // "" deletes the match
};

struct TableSource {
  const char* name;
  unsigned flags;  // text::Regex flags
  std::vector<RuleSource> rules;
};

// LEAD_PLEASANTRY ... ARTICLES_MID, in pipeline order.
const std::vector<TableSource>& table_sources();

struct Rule {
  text::Regex pattern;
  std::u32string replacement;
  size_t keyword;       // index into keywords()
  size_t keyword_lead;  // most characters a match can hold before its keyword
};

// At most this many keywords, so that a set of them is one bit set.
inline constexpr size_t kMaxKeywords = 128;
using KeywordSet = std::bitset<kMaxKeywords>;

struct Table {
  std::vector<Rule> rules;
  KeywordSet keywords;  // of its rules
};

// Compiled tables, parallel to table_sources(). The article table is applied by drop_articles().
const std::vector<Table>& tables();
enum TableId {
  kLeadPleasantry,
  kPleasantry,
  kRedundant,
  kSynonym,
  kHedging,
  kConnective,
  kPrefixDrop,
  kFiller,
  kFillerUltra,
  kArticlesMid
};

// The keywords that gate the rules: a rule can only match a text in which its keyword starts a
// run of letters (letters folded as the case-insensitive matcher folds them).
const std::vector<std::string>& keywords();

// Every position where a keyword starts a letter run, per keyword, ascending. A match of a
// rule always holds an occurrence of its keyword, `keyword_lead` characters or fewer after the
// match start; rules only ever shorten the text and never bring in a keyword of a later rule.
// Only the keywords that occur have a list, as most texts hold a handful.
class KeywordPositions {
 public:
  void add(size_t keyword, size_t position);
  const std::vector<size_t>& of(size_t keyword) const;  // empty for a keyword that does not occur
  const KeywordSet& found() const { return found_; }
  std::vector<std::vector<size_t>>& lists() { return lists_; }  // of the keywords found, in no order

 private:
  std::array<uint8_t, kMaxKeywords> list_{};  // 1 + index into lists_; 0 for a keyword not found
  std::vector<std::vector<size_t>> lists_;
  KeywordSet found_;
};
KeywordPositions find_keywords(std::u32string_view text);

// One pass of the article rule, "([a-z,;:])\s+(a|an|the)\s+([a-z])" -> "\1 \3", written out
// because it would otherwise try a match at nearly every letter of every text. Returns false
// when a second pass over the result cannot find anything.
bool drop_articles(std::u32string& s);

}  // namespace vavedov
