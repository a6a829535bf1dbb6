// The frequency-table reader against Python: make_fixtures.py records the
// table Python's loader builds from each gzip fixture, what int(field)/255.0
// gives for single count fields, and Python's non-ASCII spaces and digits.

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "fixtures/fixture_text.h"
#include "fixtures/gzip_bytes.h"
#include "text/utf8.h"
#include "vemora_sift/freq_table.h"

namespace {

using Fields = std::vector<std::string>;

std::u32string utf32(std::string_view utf8) {
  return text::decode_utf8_strict(utf8).value();
}

// Same value, bit for bit (so -0.0 differs from 0.0).
void expect_same_value(const std::optional<double>& expected, const std::optional<double>& got) {
  ASSERT_EQ(expected.has_value(), got.has_value());
  if (expected) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*expected), std::bit_cast<std::uint64_t>(*got)) << *got;
  }
}

TEST(FreqTableOracle, FilesReadAsPythonReadsThem) {
  const auto cases = fixtures::records("freq_cases.txt", "freq");
  ASSERT_FALSE(cases.empty()) << "fixtures not found under " << FIXTURE_DIR;
  for (const Fields& fields : cases) {
    SCOPED_TRACE(fields[1]);
    const sift::FreqTable table = sift::parse_freq_table(fixtures::decode_hex(fields[2]));
    ASSERT_EQ(table.size(), std::stoul(fields[3]));
    for (std::size_t i = 4; i < fields.size(); ++i) {
      const std::size_t eq = fields[i].find('=');
      const std::u32string word = fixtures::decode_codepoints(fields[i].substr(0, eq));
      expect_same_value(fixtures::decode_float(fields[i].substr(eq + 1)), table.find(word));
    }
  }
}

TEST(FreqTableOracle, CountFieldsFollowPythonInt) {
  const auto cases = fixtures::records("freq_cases.txt", "count");
  ASSERT_FALSE(cases.empty()) << "fixtures not found under " << FIXTURE_DIR;
  for (const Fields& fields : cases) {
    SCOPED_TRACE(fields[1]);
    const std::optional<double> expected =
        fields[2] == "error" ? std::nullopt : std::optional<double>(fixtures::decode_float(fields[2]));
    expect_same_value(expected, sift::parse_count_value(utf32(fixtures::decode_pct(fields[1]))));
  }
}

// Every non-ASCII code point against Python's own tables: a space may pad a
// count, a decimal digit of any script counts as its value, anything else
// makes the field invalid. Code points the oracle's Unicode version leaves
// unassigned are skipped (the building Python may know them).
TEST(FreqTableOracle, NonAsciiSpacesAndDigitsFollowPython) {
  std::map<char32_t, char32_t> assigned;  // first code point of a run -> last
  for (const Fields& fields : fixtures::records("freq_cases.txt", "assigned"))
    assigned.emplace(std::stoul(fields[1], nullptr, 16), std::stoul(fields[2], nullptr, 16));
  std::set<char32_t> spaces;
  for (const Fields& fields : fixtures::records("freq_cases.txt", "space"))
    spaces.insert(std::stoul(fields[1], nullptr, 16));
  std::set<char32_t> zeros;
  for (const Fields& fields : fixtures::records("freq_cases.txt", "digits"))
    zeros.insert(std::stoul(fields[1], nullptr, 16));
  ASSERT_FALSE(assigned.empty()) << "fixtures not found under " << FIXTURE_DIR;
  ASSERT_FALSE(spaces.empty());
  ASSERT_FALSE(zeros.empty());

  int mismatches = 0;
  for (char32_t c = 0x7F; c <= 0x10FFFF && mismatches < 10; ++c) {
    const auto run = assigned.upper_bound(c);
    if (run == assigned.begin() || c > std::prev(run)->second) continue;
    const auto zero = zeros.upper_bound(c);
    const bool space = spaces.contains(c);
    const bool digit = zero != zeros.begin() && c - *std::prev(zero) < 10;
    const std::optional<double> got = sift::parse_count_value(space ? std::u32string{c, U'5', c} : std::u32string{c});
    const bool valid = space || digit;
    const double expected = space ? 5 / 255.0 : digit ? (c - *std::prev(zero)) / 255.0 : 0.0;
    if (got.has_value() != valid || (valid && *got != expected)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      ++mismatches;
    }
  }
}

TEST(FreqTable, LoadsAFileAndTreatsAMissingOneAsEmpty) {
  const std::string path = testing::TempDir() + "freq_table_test.bin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::string bytes = fixtures::gzip("the\t255\nrare\t3\n");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  const sift::FreqTable table = sift::load_freq_table(path);
  std::remove(path.c_str());
  EXPECT_EQ(table.size(), 2u);
  expect_same_value(1.0, table.find(U"the"));
  expect_same_value(3 / 255.0, table.find(U"rare"));

  EXPECT_TRUE(sift::load_freq_table(path).empty());
  EXPECT_TRUE(sift::load_freq_table(testing::TempDir()).empty());
}

// Enough words to grow the table many times, some sharing prefixes, all
// overwritten once: every word keeps its last value and nothing else appears.
TEST(FreqTable, KeepsEveryWordThroughGrowthAndLaterValuesWin) {
  sift::FreqTable table;
  const auto word = [](int n) {
    std::u32string w(1 + n % 7, U'\u00e9');
    w.front() = U'w';
    return w + utf32(std::to_string(n));
  };
  constexpr int kWords = 50000;
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 0; n < kWords; ++n) ASSERT_TRUE(table.insert_or_assign(word(n), n + pass));
  }
  table.shrink_to_fit();
  EXPECT_EQ(table.size(), static_cast<std::size_t>(kWords));
  for (int n = 0; n < kWords; ++n) ASSERT_EQ(table.find(word(n)), n + 1.0) << n;
  for (const std::u32string& absent : {std::u32string(), std::u32string(U"w"), word(kWords), word(3) + U"x"}) {
    EXPECT_FALSE(table.find(absent));
  }
}

TEST(FreqTable, EmptyTableFindsNothing) {
  const sift::FreqTable table;
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.find(U""));
  EXPECT_FALSE(table.find(U"the"));
}

}  // namespace
