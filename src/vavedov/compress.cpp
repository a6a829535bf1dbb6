#include "vavedov/compress.h"

#include <vector>

#include "text/regex.h"
#include "text/unicode.h"
#include "vavedov/mask.h"
#include "vavedov/nonprose.h"
#include "vavedov/rules.h"

namespace vavedov {
namespace {

using text::Regex;

// Runs a table's rules over `s`, each only over the stretch where its keyword can still be.
void apply_table(std::u32string& s, TableId id, const KeywordSpans& spans, size_t original_size) {
  for (const Rule& rule : tables()[id].rules) {
    size_t from = 0, limit = std::u32string::npos;
    if (rule.keyword >= 0) {
      const size_t first = spans.first[static_cast<size_t>(rule.keyword)];
      if (first == KeywordSpans::kAbsent) continue;
      const size_t slack = original_size - s.size() + rule.keyword_lead;
      from = first > slack ? first - slack : 0;
      limit = spans.last[static_cast<size_t>(rule.keyword)];
    }
    rule.pattern.replace(
        s, [&](std::u32string& out, std::u32string_view, const Regex::Match&) { out += rule.replacement; }, from,
        limit);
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
  const bool articles = drop_articles.value_or(level == Level::Balanced || level == Level::Ultra || level == Level::Max);
  Masked masked = mask_protected(input);
  const KeywordSpans spans = find_keywords(masked.text);
  const size_t size = masked.text.size();
  std::u32string s = std::move(masked.text);
  for (TableId id : {kLeadPleasantry, kPleasantry, kRedundant, kSynonym}) apply_table(s, id, spans, size);
  if (level != Level::Lite)
    for (TableId id : {kHedging, kConnective, kPrefixDrop, kFiller}) apply_table(s, id, spans, size);
  if (level == Level::Ultra || level == Level::Max) apply_table(s, kFillerUltra, spans, size);
  if (articles) {
    // A second pass catches an article whose left neighbour the first pass consumed.
    vavedov::drop_articles(s);
    vavedov::drop_articles(s);
  }
  return unmask(tidy(std::move(s)), masked.stash);
}

}  // namespace vavedov
