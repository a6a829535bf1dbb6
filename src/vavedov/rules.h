// The rule tables of the compressor, in the order they run.
#pragma once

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
  bool is_template;  // replacement refers to groups
  int keyword;       // index into keywords(), or -1 when the rule always runs
};

struct Table {
  std::vector<Rule> rules;
};

// Compiled tables, parallel to table_sources().
const std::vector<Table>& tables();
enum TableId { kLeadPleasantry, kPleasantry, kRedundant, kSynonym, kHedging, kConnective, kPrefixDrop,
               kFiller, kFillerUltra, kArticlesMid };

// The keywords that gate the rules: a rule can only match a text in which its keyword starts a
// run of letters (letters folded as the case-insensitive matcher folds them).
const std::vector<std::string>& keywords();

// Which keywords start a letter run somewhere in `text`, as one flag per keyword.
std::vector<bool> keywords_present(std::u32string_view text);

}  // namespace vavedov
