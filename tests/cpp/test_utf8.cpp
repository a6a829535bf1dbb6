/*
 * Checks the UTF-8 codecs in text/utf8.h against the host's own codecs in two ways. Fixed tables
 * pin the strict, replace, surrogateescape and surrogatepass results for chosen edge cases. Two
 * oracle tests run a generated script through ORACLE_LINES and compare each printed line field by
 * field. Strict decoding yields no value on any invalid input. Replace decoding puts U+FFFD in
 * place of each invalid piece. Surrogateescape decoding keeps every bad byte as a surrogate, so
 * its encoder gives back the original bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "oracle/python_oracle.h"
#include "text/utf8.h"

namespace {

using text::decode_utf8_replace;
using text::decode_utf8_strict;
using text::decode_utf8_surrogateescape;
using text::encode_utf8_surrogateescape;
using text::encode_utf8_surrogatepass;

// Expected values as the host's bytes.decode gives them. Lone surrogates are
// written as \x escapes: the language forbids them as \u names.
struct DecodeCase {
  // Raw input bytes; strict is nullopt exactly where the host's strict decode raises, and replaced
  // is the host's "replace" result.
  std::string bytes;
  std::optional<std::u32string> strict;
  std::u32string replaced;
};

// gtest finds this overload by argument lookup to name a failing parameter. The cast through
// unsigned char keeps bytes from 0x80 up printing as 80..ff rather than as sign-extended
// negatives.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << "bytes";
  for (const char byte : c.bytes) *os << ' ' << std::hex << static_cast<int>(static_cast<unsigned char>(byte));
}

class Utf8DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8DecodeTable, StrictAndReplace) {
  const DecodeCase& c = GetParam();
  // An optional compares equal to nullopt only when empty, so a strict decoder that accepts a bad
  // case, or rejects a good one, fails here.
  EXPECT_EQ(decode_utf8_strict(c.bytes), c.strict);
  EXPECT_EQ(decode_utf8_replace(c.bytes), c.replaced);
}

// This must hold even for the cases strict decoding rejects, since every byte that is not part of
// a valid sequence becomes its own surrogate and is written back unchanged.
TEST_P(Utf8DecodeTable, SurrogateescapeRoundTripsEveryByte) {
  const std::string& bytes = GetParam().bytes;
  EXPECT_EQ(encode_utf8_surrogateescape(decode_utf8_surrogateescape(bytes)), bytes);
}

// Each DecodeCase runs both TEST_Ps above; the last case mixes a truncated sequence, lone
// continuation bytes and ASCII, so the count of U+FFFD between letters shows where each invalid
// piece ends.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8DecodeTable,
    testing::Values(DecodeCase{"", U"", U""},
                    DecodeCase{"plain ascii text, longer than one word", U"plain ascii text, longer than one word",
                               U"plain ascii text, longer than one word"},
                    DecodeCase{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"\u00e9\u20ac\U0001F600",
                               U"\u00e9\u20ac\U0001F600"},
                    DecodeCase{"\xed\x9f\xbf\xf4\x8f\xbf\xbf", U"\ud7ff\U0010ffff", U"\ud7ff\U0010ffff"},
                    // overlong forms: every byte is its own invalid subpart
                    DecodeCase{"\xc0\xaf", std::nullopt, U"\ufffd\ufffd"},
                    DecodeCase{"\xe0\x80\xaf", std::nullopt, U"\ufffd\ufffd\ufffd"},
                    DecodeCase{"\xf0\x8f\xbf\xbf", std::nullopt, U"\ufffd\ufffd\ufffd\ufffd"},
                    // an encoded surrogate and a value above U+10FFFF
                    DecodeCase{"\xed\xa0\x80", std::nullopt, U"\ufffd\ufffd\ufffd"},
                    DecodeCase{"\xf4\x90\x80\x80", std::nullopt, U"\ufffd\ufffd\ufffd\ufffd"},
                    // truncated sequences count once
                    DecodeCase{"\xf0\x9f\x98", std::nullopt, U"\ufffd"},
                    DecodeCase{"a\xe2\x82", std::nullopt, U"a\ufffd"},
                    DecodeCase{"\xe2\x82"
                               "a",
                               std::nullopt, U"\ufffda"},
                    DecodeCase{"\x80", std::nullopt, U"\ufffd"}, DecodeCase{"\xff", std::nullopt, U"\ufffd"},
                    DecodeCase{"\xf8\x88\x80\x80\x80", std::nullopt, U"\ufffd\ufffd\ufffd\ufffd\ufffd"},
                    DecodeCase{"a\xf1\x80\x80\xe1\x80\xc2"
                               "b\x80"
                               "c\x80\xbf"
                               "d",
                               std::nullopt, U"a\ufffd\ufffd\ufffdb\ufffdc\ufffd\ufffdd"}));

// Unlike replace mode, which folds a truncated prefix into one U+FFFD, surrogateescape keeps one
// code point per bad byte: 0xe2 becomes U+DCE2 and 0x82 becomes U+DC82, so the two-byte prefix
// yields two surrogates.
TEST(Utf8, SurrogateescapeMapsEachBadByteToItsSurrogate) {
  EXPECT_EQ(decode_utf8_surrogateescape("a\xe2\x82"
                                        "b\xff"),
            U"a\xdce2\xdc82"
            U"b\xdcff");
  EXPECT_EQ(decode_utf8_surrogateescape("\xed\xa0\x80"), U"\xdced\xdca0\xdc80");
}

// escaped is nullopt where the host raises UnicodeEncodeError under surrogateescape; passed is
// always a byte string, since surrogatepass produces output in every case here.
struct EncodeCase {
  std::u32string text;
  std::optional<std::string> escaped;
  std::string passed;
};

class Utf8EncodeTable : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8EncodeTable, SurrogateescapeAndSurrogatepass) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(encode_utf8_surrogateescape(c.text), c.escaped);
  EXPECT_EQ(encode_utf8_surrogatepass(c.text), c.passed);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8EncodeTable,
    testing::Values(EncodeCase{U"", "", ""},
                    EncodeCase{U"caf\u00e9 \u20ac\U0001F600", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80",
                               "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"},
                    EncodeCase{U"\xdc80"
                               U"x\xdcff",
                               "\x80x\xff", "\xed\xb2\x80x\xed\xb3\xbf"},
                    // only U+DC80..U+DCFF stand for bytes
                    EncodeCase{U"a\xdc7f", std::nullopt, "a\xed\xb1\xbf"},
                    EncodeCase{U"\xd800", std::nullopt, "\xed\xa0\x80"},
                    // a split pair stays two lone surrogates
                    EncodeCase{U"\xd83d\xde00", std::nullopt, "\xed\xa0\xbd\xed\xb8\x80"},
                    EncodeCase{std::u32string(1, char32_t{0x110000}), std::nullopt, "\xef\xbf\xbd"}));

// ASCII runs of 1000 sit before, between and after a valid two-byte sequence and an invalid byte,
// and a 7-byte tail ends the input, so each piece must decode at its own offset through to the
// end. The second check dereferences the strict result, which is valid only because that input has
// no bad byte.
TEST(Utf8, LongAsciiRunsAroundMultibyteText) {
  const std::string ascii(1000, 'x');
  const std::string bytes = ascii + "\xc3\xa9" + ascii + "\xff" + ascii.substr(0, 7);
  const std::u32string wide(1000, U'x');
  EXPECT_EQ(decode_utf8_replace(bytes), wide + U"\u00e9" + wide + U"\ufffd" + wide.substr(0, 7));
  EXPECT_EQ(encode_utf8_surrogatepass(*decode_utf8_strict(ascii + "\xc3\xa9" + ascii)), ascii + "\xc3\xa9" + ascii);
}

// Random byte strings built from valid, truncated and broken sequences,
// decoded by the host in all three modes.
TEST(Utf8Oracle, DecodingMatchesHost) {
  // The fixed seed gives the same 5000 inputs on every run. The pieces join valid encodings, lone
  // lead and continuation bytes and truncated prefixes, and about a fifth of the inputs are fully
  // random bytes. Each line holds the hex input, then the strict result or "-", then the replace
  // result, then the surrogateescape result.
  const std::string script = std::string(oracle::kPythonHexHelpers) + R"(
import random
rng = random.Random(20240601)
pieces = [b"a", b" ", b"\x7f", "é".encode(), "€".encode(), "😀".encode(), "\U0010ffff".encode(),
          b"\x80", b"\xbf", b"\xc0", b"\xc1", b"\xc2", b"\xdf", b"\xe0", b"\xe0\xa0", b"\xe0\x9f", b"\xed",
          b"\xed\x9f", b"\xed\xa0", b"\xef\xbf", b"\xf0", b"\xf0\x90", b"\xf0\x8f", b"\xf0\x90\x80", b"\xf4",
          b"\xf4\x8f", b"\xf4\x90", b"\xf5", b"\xf8", b"\xfe", b"\xff"]
for _ in range(5000):
    data = b"".join(rng.choice(pieces) for _ in range(rng.randint(0, 12)))
    if rng.random() < 0.2:
        data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 10)))
    try:
        strict = cp_hex(data.decode("utf-8"))
    except UnicodeDecodeError:
        strict = "-"
    print(data.hex(), strict, cp_hex(data.decode("utf-8", "replace")),
          cp_hex(data.decode("utf-8", "surrogateescape")))
)";
  ORACLE_LINES(lines, script);
  // The loop prints exactly 5000 lines, so any other count stops the test before comparing
  // misaligned fields.
  ASSERT_EQ(lines.size(), 5000u);
  for (const std::string& line : lines) {
    const auto f = oracle::fields(line);
    ASSERT_EQ(f.size(), 4u) << line;
    const std::string bytes = oracle::bytes_from_hex(f[0]);
    const auto strict = decode_utf8_strict(bytes);
    // The script prints "-" only when the host's strict decode raised UnicodeDecodeError.
    if (f[1] == "-") {
      EXPECT_FALSE(strict.has_value()) << line;
    } else {
      EXPECT_EQ(strict, oracle::code_points_from_hex(f[1])) << line;
    }
    EXPECT_EQ(decode_utf8_replace(bytes), oracle::code_points_from_hex(f[2])) << line;
    EXPECT_EQ(decode_utf8_surrogateescape(bytes), oracle::code_points_from_hex(f[3])) << line;
  }
}

// Random strings with lone surrogates, encoded by the host in both modes.
TEST(Utf8Oracle, EncodingMatchesHost) {
  // The alphabet covers the edges of each encoded length, lone surrogates just inside and just
  // outside U+DC80..U+DCFF, and high and low halves that may land side by side, which stay two
  // separate code points in the host string.
  const std::string script = std::string(oracle::kPythonHexHelpers) + R"(
import random
rng = random.Random(7)
alphabet = ["a", "\x00", "\x7f", "\x80", "é", "\u07ff", "\u0800", "\ud7ff", "\ud800", "\udbff", "\udc00",
            "\udc7f", "\udc80", "\udcff", "\udd00", "\udfff", "\ue000", "\uffff", "\U00010000", "\U0010ffff"]
for _ in range(3000):
    s = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 8)))
    try:
        escaped = s.encode("utf-8", "surrogateescape").hex()
    except UnicodeEncodeError:
        escaped = "-"
    print(cp_hex(s), escaped, s.encode("utf-8", "surrogatepass").hex())
)";
  ORACLE_LINES(lines, script);
  ASSERT_EQ(lines.size(), 3000u);
  for (const std::string& line : lines) {
    const auto f = oracle::fields(line);
    ASSERT_EQ(f.size(), 3u) << line;
    const std::u32string text = oracle::code_points_from_hex(f[0]);
    const auto escaped = encode_utf8_surrogateescape(text);
    // "-" marks a string the host refused under surrogateescape, matching a nullopt here.
    if (f[1] == "-") {
      EXPECT_FALSE(escaped.has_value()) << line;
    } else {
      EXPECT_EQ(escaped, oracle::bytes_from_hex(f[1])) << line;
    }
    EXPECT_EQ(encode_utf8_surrogatepass(text), oracle::bytes_from_hex(f[2])) << line;
  }
}

}  // namespace
