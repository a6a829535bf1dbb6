/*
 * Checks vavedov's rule tables, its keyword finder, the text::Regex wrapper it uses, and the
 * compress and unmask pair. tables() and table_sources() match index for index, so a compiled rule
 * is traced back to its source pattern for messages. Each rule carries a keyword index that gates
 * it, and patterns compile only on their first search.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "text/regex.h"
#include "vavedov/compress.h"
#include "vavedov/mask.h"
#include "vavedov/rules.h"

namespace {

// The source pattern is lowered byte by byte for ASCII only, then must contain the keyword text,
// so no rule hangs on a keyword its pattern never spells.
TEST(Rules, EveryRegexRuleIsGatedByAKeywordItSpells) {
  const auto& sources = vavedov::table_sources();
  const auto& tables = vavedov::tables();
  ASSERT_EQ(sources.size(), tables.size());
  EXPECT_TRUE(tables[vavedov::kArticlesMid].rules.empty());
  for (size_t t = 0; t < tables.size(); ++t) {
    for (size_t r = 0; r < tables[t].rules.size(); ++r) {
      const size_t kw = tables[t].rules[r].keyword;
      ASSERT_LT(kw, vavedov::keywords().size()) << sources[t].rules[r].pattern;
      std::string lower = sources[t].rules[r].pattern;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_NE(lower.find(vavedov::keywords()[kw]), std::string::npos);
    }
  }
}

// Patterns compile on their first search, which prefilters may put off indefinitely: each is
// searched once here so that a pattern that fails to compile cannot hide.
TEST(Rules, EveryRulePatternCompiles) {
  // Searching the empty string from offset 0 forces compilation; the result is ignored and only a
  // throw counts.
  const auto& sources = vavedov::table_sources();
  const auto& tables = vavedov::tables();
  text::Regex::Match m;
  for (size_t t = 0; t < tables.size(); ++t)
    for (size_t r = 0; r < tables[t].rules.size(); ++r)
      EXPECT_NO_THROW(tables[t].rules[r].pattern.search(U"", 0, m)) << sources[t].rules[r].pattern;
}

// Offsets are in code points: UTILIZED starts at 3, the Kelvin sign folds to k so its run at 16
// counts as kind, the long s folds to s for basically at 24, and plain kind sits at 35.
TEST(Rules, KeywordsAreFoundAtTheStartOfFoldedLetterRuns) {
  const auto positions = vavedov::find_keywords(U"we UTILIZED it, \u212Aind of ba\u017Fically, kind");
  auto at = [&](const std::string& w) {
    const auto& kws = vavedov::keywords();
    return positions.of(static_cast<size_t>(std::find(kws.begin(), kws.end(), w) - kws.begin()));
  };
  EXPECT_EQ(at("utilize"), std::vector<size_t>{3});
  EXPECT_EQ(at("kind"), (std::vector<size_t>{16, 35}));
  EXPECT_EQ(at("basically"), std::vector<size_t>{24});
  EXPECT_TRUE(at("just").empty());
}

// \s covers U+001C and the no-break space, giving the span 1..3; \b treats the Arabic-Indic digit
// as a word character and the combining mark as not one.
TEST(Regex, TranslatesClassesToExplicitRanges) {
  const text::Regex ws(text::u32(R"(\s+)"));
  text::Regex::Match m;
  ASSERT_TRUE(ws.search(U"a\x1c\u00a0b", 0, m));
  EXPECT_EQ(m.start(), 1u);
  EXPECT_EQ(m.end(), 3u);
  const text::Regex word(text::u32(R"(\bx\b)"));
  EXPECT_FALSE(word.search(U"x\u0663", 0, m));  // Arabic-Indic digit is a word character
  EXPECT_TRUE(word.search(U"x\u0301", 0, m));   // a combining mark is not
  EXPECT_THROW(text::Regex(text::u32("[z-a]")).search(U"", 0, m), std::invalid_argument);  // on first search
}

// The match of ab starts at 2: it is found with a limit of 2 but not with 1, so the limit bounds
// the start inclusively.
TEST(Regex, OffsetLimitBoundsTheMatchStart) {
  const text::Regex re(text::u32("ab"));
  text::Regex::Match m;
  EXPECT_FALSE(re.search(U"xxab", 0, m, 1));
  EXPECT_TRUE(re.search(U"xxab", 0, m, 2));
}

// For this input the Balanced level drops "the" and capitalizes the first word while keeping the
// placeholder. Unmask with one stored value throws for index 1. Lite on "Hello" returns no value.
TEST(Compress, RestoresPlaceholdersAndRejectsUnknownOnes) {
  EXPECT_EQ(vavedov::compress(U"see __CMP_0__ in the text here and there", vavedov::Level::Balanced, std::nullopt),
            U"See __CMP_0__ in text here and there");
  EXPECT_THROW(vavedov::unmask(U"__CMP_1__", {U"a"}), std::out_of_range);
  EXPECT_FALSE(vavedov::compress(U"Hello", vavedov::Level::Lite, std::nullopt).has_value());
}

}  // namespace
