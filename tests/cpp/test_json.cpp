/*
 * Checks the JSON reader and writer against the host Python's json module. The writer must give
 * the same bytes as json.dumps(indent=1), including ASCII-only escapes and the NaN and Infinity
 * spellings. The reader must accept and refuse exactly the texts json.loads does. Fixed tables pin
 * the layout, escapes, accepted and refused inputs, truthiness and integer equality. A seeded
 * Python script run through the oracle adds thousands of random and mangled documents. Readable
 * inputs are written as UTF-8 and decoded strictly to code points, because parse_json reads code
 * points rather than bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "oracle/python_oracle.h"
#include "text/json_value.h"
#include "text/utf8.h"

namespace {

using text::JsonValue;
using text::parse_json;
using text::write_json;
using Kind = JsonValue::Kind;

// Parses an ASCII or UTF-8 literal; our tests keep inputs readable that way.
std::optional<JsonValue> parse(std::string_view utf8) {
  // The decoded optional is dereferenced without a check, so every literal passed through parse
  // must be valid UTF-8.
  return parse_json(*text::decode_utf8_strict(utf8));
}

// Parses, then writes. A refused parse comes back as nullopt, so a table row whose input is
// refused fails against its expected string instead of crashing.
std::optional<std::string> reformat(std::string_view utf8) {
  const auto value = parse(utf8);
  if (!value) return std::nullopt;
  return write_json(*value);
}

// Shows the writer's layout: one space of indent per level, items separated by ",\n", ": " between
// key and value, and no trailing newline. Floats keep a ".0", so 1.0 and 0.0 are told apart from
// the ints 5 and 0.
TEST(JsonWrite, StatisticsRecordLayout) {
  const JsonValue record = JsonValue::make_object({
      {U"input_chars", JsonValue::make_int(5)},
      {U"output_chars", JsonValue::make_int(5)},
      {U"saved", JsonValue::make_int(0)},
      {U"ratio", JsonValue::make_float(1.0)},
      {U"savings_ratio", JsonValue::make_float(0.0)},
      {U"approx_tokens_saved", JsonValue::make_int(0)},
  });
  EXPECT_EQ(write_json(record),
            "{\n \"input_chars\": 5,\n \"output_chars\": 5,\n \"saved\": 0,\n \"ratio\": 1.0,\n"
            " \"savings_ratio\": 0.0,\n \"approx_tokens_saved\": 0\n}");
}

// Each nested level adds one more space of indent. An empty array stays "[]" on one line and does
// not open a block.
TEST(JsonWrite, ConfigurationLayout) {
  const JsonValue config = JsonValue::make_object({
      {U"mode", JsonValue::make_string(U"work")},
      {U"allow", JsonValue::make_array({JsonValue::make_string(U"/a"), JsonValue::make_string(U"/b")})},
      {U"deny", JsonValue::make_array()},
  });
  EXPECT_EQ(write_json(config), "{\n \"mode\": \"work\",\n \"allow\": [\n  \"/a\",\n  \"/b\"\n ],\n \"deny\": []\n}");
}

// Floats are spelled as Python's repr spells them: 1e16 becomes "1e+16" and -0.0 keeps its sign.
// Non-finite values come out as NaN, Infinity and -Infinity. An int built from a digit string is
// written with those digits unchanged, even past 64 bits.
TEST(JsonWrite, NestingScalarsAndSpecialFloats) {
  const JsonValue value = JsonValue::make_array({
      JsonValue::make_array(),
      JsonValue::make_object(),
      JsonValue::make_array({JsonValue::make_array({JsonValue::make_int(1)})}),
      JsonValue::make_object({{U"a", JsonValue::make_object({{U"b", JsonValue::make_null()}})}}),
      JsonValue::make_bool(true),
      JsonValue::make_bool(false),
      JsonValue::make_float(1e16),
      JsonValue::make_float(-0.0),
      JsonValue::make_float(std::nan("")),
      JsonValue::make_float(HUGE_VAL),
      JsonValue::make_float(-HUGE_VAL),
      JsonValue::make_int("1000000000000000000000000000000"),
      JsonValue::make_int(INT64_MIN),
  });
  EXPECT_EQ(write_json(value),
            "[\n [],\n {},\n [\n  [\n   1\n  ]\n ],\n {\n  \"a\": {\n   \"b\": null\n  }\n },\n true,\n false,\n"
            " 1e+16,\n -0.0,\n NaN,\n Infinity,\n -Infinity,\n 1000000000000000000000000000000,\n"
            " -9223372036854775808\n]");
}

// The text is held as code points, so a row can carry lone surrogates that UTF-8 could not hold.
struct EscapeCase {
  std::u32string text;
  std::string written;
};

class JsonEscapeTable : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTable, WritesPureAscii) {
  EXPECT_EQ(write_json(JsonValue::make_string(GetParam().text)), GetParam().written);
}

// Expected strings are the host's json.dumps of the same text.
INSTANTIATE_TEST_SUITE_P(
    JsonWrite, JsonEscapeTable,
    testing::Values(EscapeCase{U"", "\"\""}, EscapeCase{U"a/b \"q\" \\ \n\r\t\b\f", R"("a/b \"q\" \\ \n\r\t\b\f")"},
                    EscapeCase{std::u32string(U"\0\x1f\x7f\x80", 4), R"("\u0000\u001f\u007f\u0080")"},
                    EscapeCase{U"\u00e9\u20ac", R"("\u00e9\u20ac")"},
                    EscapeCase{U"\U0001F600\U0010FFFF", R"("\ud83d\ude00\udbff\udfff")"},
                    // lone surrogates are written as themselves
                    EscapeCase{U"\xd800x\xdfff", R"("\ud800x\udfff")"}));

// Texts the host's json.loads accepts, with json.dumps(indent=1) of the result.
struct ParseCase {
  // UTF-8 text handed to parse.
  std::string input;
  // The exact bytes write_json must give for the parsed value.
  std::string written;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print a failing
// parameter. Only the input is shown.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.input;
}

class JsonParseTable : public testing::TestWithParam<ParseCase> {};

// The rows keep ints and floats apart: "-0" is an int and writes as 0, while "1E2" is a float and
// writes as 100.0. Out-of-range floats follow the host: -1e400 becomes -Infinity and 1e-400
// becomes 0.0.
TEST_P(JsonParseTable, ReadsLikeHost) {
  EXPECT_EQ(reformat(GetParam().input), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    JsonRead, JsonParseTable,
    testing::Values(ParseCase{" \t\n\r[1, 2.50, -0, 1E2, \"x\"] \r\n", "[\n 1,\n 2.5,\n 0,\n 100.0,\n \"x\"\n]"},
                    ParseCase{"-0.0", "-0.0"}, ParseCase{"1e5", "100000.0"}, ParseCase{"0.5e-3", "0.0005"},
                    ParseCase{"123456789012345678901234567890", "123456789012345678901234567890"},
                    ParseCase{"[NaN, Infinity, -Infinity]", "[\n NaN,\n Infinity,\n -Infinity\n]"},
                    ParseCase{"-1e400", "-Infinity"}, ParseCase{"1e-400", "0.0"},
                    // a repeated key keeps its first place and takes the last value
                    ParseCase{R"({"a": 1, "b": 2, "a": 3})", "{\n \"a\": 3,\n \"b\": 2\n}"},
                    ParseCase{R"({"":{}})", "{\n \"\": {}\n}"},
                    // surrogate escapes pair up when they can and stay lone otherwise
                    ParseCase{R"("\ud83d\ude00\ud800\u0041\udc00")", R"("\ud83d\ude00\ud800A\udc00")"},
                    ParseCase{R"("\ud800\ud800\udc00")", R"("\ud800\ud800\udc00")"},
                    ParseCase{R"("\/\"\\\b\f\n\r\t\u00E9")", R"("/\"\\\b\f\n\r\t\u00e9")"},
                    ParseCase{"\"caf\xc3\xa9 \x7f\"", R"("caf\u00e9 \u007f")"}));

// Each parameter is a UTF-8 text that parse must refuse by returning nullopt.
class JsonRejectTable : public testing::TestWithParam<std::string> {};

// The list covers leading form feed, no-break space, byte order mark and fullwidth digits, none of
// which count as whitespace or digits. It also covers raw control characters inside strings, and
// NaN or Infinity in any other case or with a sign the host does not accept.
TEST_P(JsonRejectTable, FailsLikeHost) {
  EXPECT_EQ(parse(GetParam()), std::nullopt);
}

// Each raises in the host's json.loads.
INSTANTIATE_TEST_SUITE_P(JsonRead, JsonRejectTable,
                         testing::Values("", " ", "1.", "01", "-", "1e", "1e+", ".5", "+1", "[1,]", "{\"a\":1,}",
                                         "[1 2]", "{\"a\" 1}", "{1: 2}", "{'a': 1}", "nan", "-NaN", "infinity",
                                         "Infinity1", "tru", "nulll", "\f1",
                                         "\xc2\xa0"
                                         "1",
                                         "\xef\xbb\xbf"
                                         "1",
                                         "1 2", "[", "]", "\"abc", "\"\\x41\"", "\"\\U0041\"", "\"\\u00zz\"",
                                         "\"\\u00e\"", "\"a\x1f\"", "\"tab\there\"", std::string("\"\0\"", 3),
                                         "\xef\xbc\x91" /* fullwidth digit one */));

// The input is built directly as code points, so raw surrogates reach the parser without a UTF-8
// step.
TEST(JsonRead, LoneSurrogateCodePointsInTheInputAreKept) {
  const auto value = parse_json(U"[\"a\xdc80\", \"\\ud800\xdc00\"]");
  ASSERT_TRUE(value);
  // The raw lone low surrogate is kept as it is.
  EXPECT_EQ(value->array[0].string, U"a\xdc80");
  // a raw low surrogate does not join an escaped high one
  EXPECT_EQ(value->array[1].string, std::u32string(U"\xd800\xdc00"));
}

// Nesting up to 1000 levels is accepted and 1001 is refused, for both arrays and objects. The last
// two checks require that 100000 unclosed or fully closed levels come back as a plain refusal.
TEST(JsonRead, NestingDepthIsBounded) {
  const auto nested = [](int depth, char open, std::string_view inner, char close) {
    std::string s;
    // For objects each level also opens a key. With depth 2 and inner "1", this builds
    // {"k":{"k":1}}.
    for (int i = 0; i < depth; ++i) s.append(1, open).append(open == '{' ? "\"k\":" : "");
    s.append(inner);
    return s.append(static_cast<std::size_t>(depth), close);
  };
  EXPECT_TRUE(parse(nested(1000, '[', "", ']')));
  EXPECT_FALSE(parse(nested(1001, '[', "", ']')));
  EXPECT_TRUE(parse(nested(1000, '{', "1", '}')));
  EXPECT_FALSE(parse(nested(1001, '{', "1", '}')));
  EXPECT_FALSE(parse(std::string(100000, '[')));
  EXPECT_FALSE(parse(nested(100000, '[', "", ']')));
}

// A bare int of 4300 digits, signed or not, is accepted, and one more digit is refused, even
// inside an array. The same 4301 digits followed by ".0" form a float and are accepted.
TEST(JsonRead, IntsAreLimitedToTheHostsDigitCount) {
  const std::string digits(4300, '7');
  EXPECT_TRUE(parse(digits));
  EXPECT_TRUE(parse("-" + digits));
  EXPECT_FALSE(parse(digits + "7"));
  EXPECT_FALSE(parse("[-" + digits + "7]"));
  // the limit is on ints only
  EXPECT_TRUE(parse(digits + "7.0"));
}

// An Int keeps its exact decimal digits in digits and its nearest double in number. Negative zero
// is normalised to the digits "0". as_int64 answers only for an Int that fits in 64 bits, so a
// 30-digit value or the float 2.0 gives nullopt.
TEST(JsonValue, IntKeepsExactDigitsAndTheHostsFloat) {
  const auto big = parse("-123456789012345678901234567890");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->kind, Kind::Int);
  EXPECT_EQ(big->digits, "-123456789012345678901234567890");
  EXPECT_EQ(big->number, -1.2345678901234568e+29);
  EXPECT_EQ(big->as_int64(), std::nullopt);
  EXPECT_EQ(parse("-0")->digits, "0");
  EXPECT_EQ(parse("-9223372036854775808")->as_int64(), INT64_MIN);
  EXPECT_EQ(parse("2.0")->as_int64(), std::nullopt);
  // The host's float(int) rounds half to even and overflows from 2**1024 - 2**970 up.
  const std::string below =
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416"
      "692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959"
      "622842914819860834936475292719074168444365510704342711559699508093042880177904174497791";
  // Changing the final digit 1 to 2 adds exactly one. The test expects that single step to move
  // number from the largest finite double to HUGE_VAL.
  EXPECT_EQ(JsonValue::make_int(below).number, 1.7976931348623157e308);
  EXPECT_EQ(JsonValue::make_int(below.substr(0, below.size() - 1) + "2").number, HUGE_VAL);
}

// set on an existing key replaces the value in place, so "b" stays first. A new key is appended at
// the end. find returns nullptr for an absent key, and also when the value is not an object, as
// with the array "[1]".
TEST(JsonValue, FindAndSetFollowDictOrder) {
  JsonValue object = *parse(R"({"b": 1, "a": 2})");
  object.set(U"b", JsonValue::make_int(3));
  object.set(U"c", JsonValue::make_null());
  EXPECT_EQ(write_json(object), "{\n \"b\": 3,\n \"a\": 2,\n \"c\": null\n}");
  ASSERT_NE(object.find(U"a"), nullptr);
  EXPECT_TRUE(object.find(U"a")->equals_int(2));
  EXPECT_EQ(object.find(U"missing"), nullptr);
  EXPECT_EQ(parse("[1]")->find(U"0"), nullptr);
}

// A JSON text and the truth value Python's bool gives for its parsed value.
struct TruthCase {
  std::string json;
  bool truthy;
};

class JsonTruthTable : public testing::TestWithParam<TruthCase> {};

// truthy treats null, false, zero of either kind, and empty strings, arrays and objects as false.
// NaN is true. 1e-400 parses to 0.0 and so is false.
TEST_P(JsonTruthTable, MatchesHostBool) {
  EXPECT_EQ(parse(GetParam().json)->truthy(), GetParam().truthy);
}

// Expected values are the host's bool(json.loads(text)).
INSTANTIATE_TEST_SUITE_P(JsonValue, JsonTruthTable,
                         testing::Values(TruthCase{"null", false}, TruthCase{"false", false}, TruthCase{"true", true},
                                         TruthCase{"0", false}, TruthCase{"-0", false}, TruthCase{"7", true},
                                         TruthCase{"100000000000000000000000", true}, TruthCase{"0.0", false},
                                         TruthCase{"-0.0", false}, TruthCase{"1e-400", false}, TruthCase{"NaN", true},
                                         TruthCase{"\"\"", false}, TruthCase{"\" \"", true}, TruthCase{"[]", false},
                                         TruthCase{"[0]", true}, TruthCase{"{}", false},
                                         TruthCase{"{\"a\":null}", true}));

// A JSON text, a 64-bit integer, and whether Python's == holds between them.
struct EqualsCase {
  std::string json;
  std::int64_t n;
  bool equal;
};

class JsonEqualsTable : public testing::TestWithParam<EqualsCase> {};

// equals_int compares as Python does. true and false equal 1 and 0, while strings and null never
// match. Floats compare exactly, so 9007199254740992.0 is not 2^53+1. The float 2^63 does not
// equal INT64_MIN, but -2^63 does.
TEST_P(JsonEqualsTable, MatchesHostEquality) {
  EXPECT_EQ(parse(GetParam().json)->equals_int(GetParam().n), GetParam().equal);
}

// Expected values are the host's json.loads(text) == n.
INSTANTIATE_TEST_SUITE_P(JsonValue, JsonEqualsTable,
                         testing::Values(EqualsCase{"2", 2, true}, EqualsCase{"2.0", 2, true},
                                         EqualsCase{"2.5", 2, false}, EqualsCase{"\"2\"", 2, false},
                                         EqualsCase{"null", 0, false}, EqualsCase{"true", 1, true},
                                         EqualsCase{"false", 0, true}, EqualsCase{"true", 2, false},
                                         EqualsCase{"9007199254740993", 9007199254740993, true},
                                         EqualsCase{"9007199254740992.0", 9007199254740993, false},
                                         EqualsCase{"9223372036854775807", INT64_MAX, true},
                                         EqualsCase{"9223372036854775808.0", INT64_MIN, false},
                                         EqualsCase{"-9223372036854775808.0", INT64_MIN, true},
                                         EqualsCase{"18446744073709551616", 0, false}, EqualsCase{"NaN", 0, false}));

// Random documents, valid and mangled, through the host's json.loads and
// json.dumps(indent=1); ours must accept and reject the same texts and write
// the same bytes, and writing must be stable through a second parse.
TEST(JsonOracle, MatchesHostOnRandomDocuments) {
  // The generator uses Random(99), so the same 6000 lines come out on every run. Each line is
  // cp_hex of the document, then either the hex of json.dumps(indent=1) bytes or "-" when loads
  // raises ValueError or RecursionError. Containers nest at most four deep. About 35% of documents
  // are mangled by deleting a character, inserting one from NASTY, or duplicating a slice.
  const std::string script = std::string(oracle::kPythonHexHelpers) + R"(
import json, random
rng = random.Random(99)
CHARS = ["a", "Z", " ", "/", '"', "\\", "\n", "\t", "\x00", "\x1f", "\x7f", "\x80", "\u00e9", "\u20ac",
         "\ud800", "\udbff", "\udc00", "\udfff", "\ufeff", "\U0001f600", "\U0010ffff"]
WS = [" ", "\t", "\n", "\r", ""]
def ws():
    return "".join(rng.choice(WS) for _ in range(rng.randrange(3)))
def string():
    out = ['"']
    for _ in range(rng.randrange(6)):
        c = rng.choice(CHARS)
        how = rng.randrange(3)
        if how == 0 and ord(c) >= 0x20 and c not in '"\\':
            out.append(c)
        elif how == 1 and c in '"\\/\b\f\n\r\t':
            out.append("\\" + {'"': '"', "\\": "\\", "/": "/", "\b": "b", "\f": "f", "\n": "n", "\r": "r",
                               "\t": "t"}[c])
        else:
            units = c.encode("utf-16-be", "surrogatepass")
            for i in range(0, len(units), 2):
                out.append("\\u" + rng.choice(["%04x", "%04X"]) % int.from_bytes(units[i:i + 2], "big"))
    return "".join(out) + '"'
def number():
    kind = rng.randrange(4)
    if kind == 0:
        return str(rng.randrange(-10**rng.randrange(1, 25), 10**rng.randrange(1, 25)))
    if kind == 1:
        return repr(rng.uniform(-1, 1) * 10 ** rng.randrange(-20, 20))
    if kind == 2:
        return rng.choice(["-0", "0", "-0.0", "1E2", "1e+2", "2.5e-3", "1e400", "-1e400", "1e-400", "NaN",
                           "Infinity", "-Infinity"])
    return "%s%d.%de%s%d" % (rng.choice(["", "-"]), rng.randrange(10), rng.randrange(1000),
                             rng.choice(["", "+", "-"]), rng.randrange(30))
def document(depth=0):
    kind = rng.randrange(8 if depth < 4 else 5)
    if kind == 0:
        return rng.choice(["null", "true", "false"])
    if kind in (1, 2):
        return number()
    if kind in (3, 4):
        return string()
    if kind == 5 or kind == 6:
        items = [ws() + document(depth + 1) + ws() for _ in range(rng.randrange(4))]
        return "[" + ",".join(items) + "]" if items else "[" + ws() + "]"
    keys = ['"a"', '"b"', '"\\u0061"', string()]
    items = [ws() + rng.choice(keys) + ws() + ":" + ws() + document(depth + 1) + ws() for _ in range(rng.randrange(4))]
    return "{" + ",".join(items) + "}" if items else "{" + ws() + "}"
NASTY = [",", "]", "}", "[", "{", '"', "\\", "0", "-", ".", "e", ":", " ", "\x00", "\ufeff", "\x0c", "\u00a0", "\ud800"]
def mangle(s):
    i = rng.randrange(len(s) + 1)
    how = rng.randrange(3)
    if how == 0:
        return s[:i] + s[i + 1:]
    if how == 1:
        return s[:i] + rng.choice(NASTY) + s[i:]
    j = rng.randrange(len(s) + 1)
    return s[:i] + s[min(i, j):max(i, j)] + s[i:]
for _ in range(6000):
    doc = ws() + document() + ws()
    if rng.random() < 0.35:
        doc = mangle(doc)
    try:
        expected = json.dumps(json.loads(doc), indent=1).encode().hex()
    except (ValueError, RecursionError):
        expected = "-"
    print(cp_hex(doc), expected)
)";
  // Fills lines from the script's output. One line per generated document is required next.
  ORACLE_LINES(lines, script);
  ASSERT_EQ(lines.size(), 6000u);
  int accepted = 0;
  for (const std::string& line : lines) {
    const auto f = oracle::fields(line);
    ASSERT_EQ(f.size(), 2u) << line;
    // The document comes back as code points, not UTF-8, because mangling can insert raw lone
    // surrogates. encode_utf8_surrogatepass keeps such documents printable in failure messages.
    const std::u32string doc = oracle::code_points_from_hex(f[0]);
    const auto value = parse_json(doc);
    if (f[1] == "-") {
      EXPECT_FALSE(value.has_value()) << text::encode_utf8_surrogatepass(doc);
      continue;
    }
    ASSERT_TRUE(value.has_value()) << text::encode_utf8_surrogatepass(doc);
    ++accepted;
    const std::string written = write_json(*value);
    EXPECT_EQ(written, oracle::bytes_from_hex(f[1])) << text::encode_utf8_surrogatepass(doc);
    // The written text is pure ASCII, so strict decoding succeeds. Parsing it again and writing
    // must reproduce the same bytes.
    const auto again = parse_json(*text::decode_utf8_strict(written));
    ASSERT_TRUE(again.has_value()) << written;
    EXPECT_EQ(write_json(*again), written);
  }
  // the generator must exercise both outcomes
  EXPECT_GT(accepted, 2000);
  // Both bounds keep the run meaningful: if nearly every document were accepted or nearly every
  // one refused, one side of the comparison would go almost untested.
  EXPECT_LT(accepted, 5500);
}

}  // namespace
