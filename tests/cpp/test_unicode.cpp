// text::lower and text::casefold against str.lower and str.casefold of the interpreter the
// Unicode tables came from: case_oracle.py writes what it makes of every code point a mapping
// changes and of strings around the final-sigma rule; the build runs it.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "fixtures/fixture_text.h"
#include "text/unicode.h"

namespace {

TEST(UnicodeOracle, LowerAndCasefoldFollowTheHost) {
  std::ifstream oracle(CASE_ORACLE);
  ASSERT_TRUE(oracle) << CASE_ORACLE;
  std::set<char32_t> changed;
  int mismatches = 0;
  for (std::string kind, text, lower, fold; oracle >> kind >> text >> lower >> fold && mismatches < 10;) {
    const std::u32string s = fixtures::decode_codepoints(text);
    if (kind == "char") changed.insert(s.at(0));
    if (text::lower(s) != fixtures::decode_codepoints(lower) ||
        text::casefold(s) != fixtures::decode_codepoints(fold)) {
      ADD_FAILURE() << kind << " " << text;
      ++mismatches;
    }
  }
  ASSERT_FALSE(changed.empty());
  // Every other code point maps to itself.
  for (char32_t c = 0; c <= text::kMaxCodePoint && mismatches < 10; ++c) {
    const std::u32string s(1, c);
    if (!changed.contains(c) && (text::lower(s) != s || text::casefold(s) != s)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      ++mismatches;
    }
  }
}

}  // namespace
