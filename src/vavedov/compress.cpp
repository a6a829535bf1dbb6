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
using text::u32;

std::u32string apply_table(std::u32string s, TableId id, const std::vector<bool>& present) {
  for (const Rule& rule : tables()[id].rules) {
    if (rule.keyword >= 0 && !present[static_cast<size_t>(rule.keyword)]) continue;
    if (rule.is_template) {
      s = rule.pattern.replace(s, std::u32string_view(rule.replacement));
    } else {
      s = rule.pattern.replace(s, [&](std::u32string& out, std::u32string_view, const Regex::Match&) {
        out += rule.replacement;
      });
    }
  }
  return s;
}

struct TidyPatterns {
  Regex blanks{u32(R"([ \t]+)")};
  Regex newline_pad{u32(R"( ?\n ?)")};
  Regex newline_runs{u32(R"(\n{3,})")};
  Regex space_before_punct{u32(R"(\s+([,.;:!?]))")};
  Regex doubled_punct{u32(R"(([.,;:!?])[ \t]*([,;:]))")};
  Regex comma_period{u32(R"(,\s*\.)")};
  Regex sentence_start{u32(R"((^|\.\s+)([a-z]))")};
};

const TidyPatterns& tidy_patterns() {
  static const TidyPatterns p;
  return p;
}

}  // namespace

Level level_named(std::u32string_view name) {
  if (name == U"lite") return Level::Lite;
  if (name == U"balanced") return Level::Balanced;
  if (name == U"ultra") return Level::Ultra;
  if (name == U"max") return Level::Max;
  return Level::Other;
}

std::u32string tidy(std::u32string_view input) {
  const TidyPatterns& p = tidy_patterns();
  std::u32string s = p.blanks.replace(input, std::u32string_view(U" "));
  s = p.newline_pad.replace(s, std::u32string_view(U"\n"));
  s = p.newline_runs.replace(s, std::u32string_view(U"\n\n"));
  s = std::u32string(text::strip(s));
  s = p.space_before_punct.replace(s, std::u32string_view(U"\\1"));
  s = p.doubled_punct.replace(s, std::u32string_view(U"\\1"));
  s = p.comma_period.replace(s, std::u32string_view(U"."));
  return p.sentence_start.replace(s, [](std::u32string& out, std::u32string_view subject, const Regex::Match& m) {
    out += m.group(subject, 1);
    out.push_back(m.group(subject, 2)[0] - 32);
  });
}

std::optional<std::u32string> compress(std::u32string_view input, Level level, std::optional<bool> drop_articles) {
  if (input.empty() || is_nonprose(input)) return std::nullopt;
  const bool articles = drop_articles.value_or(level == Level::Balanced || level == Level::Ultra || level == Level::Max);
  Masked masked = mask_protected(input);
  const std::vector<bool> present = keywords_present(masked.text);
  std::u32string s = std::move(masked.text);
  for (TableId id : {kLeadPleasantry, kPleasantry, kRedundant, kSynonym}) s = apply_table(std::move(s), id, present);
  if (level != Level::Lite)
    for (TableId id : {kHedging, kConnective, kPrefixDrop, kFiller}) s = apply_table(std::move(s), id, present);
  if (level == Level::Ultra || level == Level::Max) s = apply_table(std::move(s), kFillerUltra, present);
  if (articles) {
    s = apply_table(std::move(s), kArticlesMid, present);
    s = apply_table(std::move(s), kArticlesMid, present);
  }
  return unmask(tidy(s), masked.stash);
}

}  // namespace vavedov
