/*
 * Checks the float helpers against the host Python: float_repr against repr(), round_half_even
 * against round(x, places) and parse_float against float(). It uses fixed tables of edge cases,
 * then 25000 random cases printed by a Python script. Results are compared as bit patterns
 * wherever a zero's sign matters. A decimal-comma locale test checks that parsing and rounding
 * ignore the process locale.
 */
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "oracle/python_oracle.h"
#include "text/float_format.h"

namespace {

using text::float_repr;
using text::parse_float;
using text::round_half_even;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads the hex that struct.pack(">d", x).hex() prints: the big-endian bytes, read as one integer,
// give back the double's bit pattern.
double from_bits_hex(const std::string& hex) {
  return std::bit_cast<double>(std::stoull(hex, nullptr, 16));
}

// EXPECT_EQ calls 0.0 and -0.0 equal; comparing bits tells them apart.
std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

struct ReprCase {
  double x;
  const char* repr;
};

void PrintTo(const ReprCase& c, std::ostream* os) {
  *os << c.repr;
}

class FloatReprTable : public testing::TestWithParam<ReprCase> {};

// The cases pin where the form switches: 9999999999999998.0 stays positional while 1e16 turns to
// exponent form, and 0.0001 stays positional while 0.00001 becomes 1e-05.
TEST_P(FloatReprTable, MatchesHostRepr) {
  EXPECT_EQ(float_repr(GetParam().x), GetParam().repr);
}

// Expected strings are the host's repr() of the same doubles.
INSTANTIATE_TEST_SUITE_P(
    FloatRepr, FloatReprTable,
    testing::Values(ReprCase{0.0, "0.0"}, ReprCase{-0.0, "-0.0"}, ReprCase{1.0, "1.0"}, ReprCase{-1.5, "-1.5"},
                    ReprCase{100.0, "100.0"}, ReprCase{0.1, "0.1"}, ReprCase{0.3, "0.3"}, ReprCase{0.6667, "0.6667"},
                    ReprCase{2.0 / 3.0, "0.6666666666666666"}, ReprCase{12345.678, "12345.678"},
                    // the switch between positional and exponent form
                    ReprCase{1e15, "1000000000000000.0"}, ReprCase{9999999999999998.0, "9999999999999998.0"},
                    ReprCase{1e16, "1e+16"}, ReprCase{123456789012345678.0, "1.2345678901234568e+17"},
                    ReprCase{1e22, "1e+22"}, ReprCase{0.0001, "0.0001"}, ReprCase{-0.00012, "-0.00012"},
                    ReprCase{0.00001, "1e-05"}, ReprCase{1.5e-05, "1.5e-05"},
                    // extremes and non-finite values
                    ReprCase{5e-324, "5e-324"}, ReprCase{2.2250738585072014e-308, "2.2250738585072014e-308"},
                    ReprCase{1.7976931348623157e308, "1.7976931348623157e+308"}, ReprCase{std::nan(""), "nan"},
                    ReprCase{kInf, "inf"}, ReprCase{-kInf, "-inf"}));

struct RoundCase {
  double x;
  int places;
  double expected;
};

void PrintTo(const RoundCase& c, std::ostream* os) {
  *os << "round(" << float_repr(c.x) << ", " << c.places << ")";
}

class FloatRoundTable : public testing::TestWithParam<RoundCase> {};

TEST_P(FloatRoundTable, MatchesHostRound) {
  // 2.675 is stored slightly below 2.675, so it rounds to 2.67; 0.125 is exact, so its tie goes to
  // the even 0.12.
  const RoundCase& c = GetParam();
  // Bits, not values: the sign of a zero result matters.
  EXPECT_EQ(bits(round_half_even(c.x, c.places)), bits(c.expected)) << float_repr(c.x) << " " << c.places;
}

// Expected values are the host's round(x, places).
INSTANTIATE_TEST_SUITE_P(RoundHalfEven, FloatRoundTable,
                         testing::Values(
                             // exact ties go to the even digit
                             RoundCase{2.5, 0, 2.0}, RoundCase{3.5, 0, 4.0}, RoundCase{-2.5, 0, -2.0},
                             RoundCase{0.5, 0, 0.0}, RoundCase{1.5, 0, 2.0}, RoundCase{0.125, 2, 0.12},
                             RoundCase{0.375, 2, 0.38},
                             // decimal-looking ties are decided by the exact binary value
                             RoundCase{2.675, 2, 2.67}, RoundCase{0.00005, 4, 0.0001}, RoundCase{0.00015, 4, 0.0001},
                             RoundCase{2.5e-5, 5, 3e-05},
                             // the ratios of the statistics records
                             RoundCase{1.0 / 3.0, 4, 0.3333}, RoundCase{2.0 / 3.0, 4, 0.6667},
                             RoundCase{1.0 - 2.0 / 3.0, 4, 0.3333}, RoundCase{0.6, 4, 0.6},
                             // signed zero, tiny and huge values, many places
                             RoundCase{-0.001, 2, -0.0}, RoundCase{5e-324, 4, 0.0}, RoundCase{1e300, 4, 1e300},
                             RoundCase{1.7976931348623157e308, 2, 1.7976931348623157e308}, RoundCase{0.1, 20, 0.1},
                             RoundCase{0.1, 323, 0.1}, RoundCase{123.456, 400, 123.456}, RoundCase{kInf, 2, kInf},
                             RoundCase{-kInf, 0, -kInf}));

// Kept apart because NaN results need not share one bit pattern, so only isnan is checked.
TEST(RoundHalfEven, NanStaysNan) {
  EXPECT_TRUE(std::isnan(round_half_even(std::nan(""), 3)));
}

struct ParseCase {
  const char* literal;
  double expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.literal;
}

class FloatParseTable : public testing::TestWithParam<ParseCase> {};

// The smallest subnormal 5e-324 is about 4.94e-324, so 2.5e-324 lies above half of it and rounds
// up to it, while 2.4e-324 lies below and gives 0.
TEST_P(FloatParseTable, MatchesHostFloat) {
  EXPECT_EQ(bits(parse_float(GetParam().literal)), bits(GetParam().expected)) << GetParam().literal;
}

INSTANTIATE_TEST_SUITE_P(FloatParse, FloatParseTable,
                         testing::Values(ParseCase{"0", 0.0}, ParseCase{"-0.0", -0.0}, ParseCase{"1e5", 100000.0},
                                         ParseCase{"2.5E-3", 0.0025}, ParseCase{"1e400", kInf},
                                         ParseCase{"-1e400", -kInf}, ParseCase{"1e-400", 0.0},
                                         ParseCase{"-1e-400", -0.0}, ParseCase{"2.5e-324", 5e-324},
                                         ParseCase{"2.4e-324", 0.0},
                                         ParseCase{"0.1000000000000000055511151231257827", 0.1}));

TEST(FloatParse, IgnoresTheProcessLocale) {
  // A locale with a decimal comma, when the machine has one.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale installed";
  // Both calls run under the comma locale, which is put back to "C" before the checks.
  const double parsed = parse_float("1.5");
  const double rounded = round_half_even(2.675, 2);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(parsed, 1.5);
  EXPECT_EQ(rounded, 2.67);
}

// Random bit patterns and decimal-looking values, with the host's repr and
// round() of each, and random literals through the host's float().
TEST(FloatOracle, MatchesHostOnRandomDoubles) {
  // The fixed seed gives the same cases on each run. Kind 0 uses raw bit patterns, which can be
  // NaN or infinite, and kind 3 moves up to three steps from the points where repr changes form.
  // Each r line holds a tag, bits, repr, places and the rounded bits; each p line holds a tag, a
  // literal and its bits.
  const std::string script = R"(
import math, random, struct
rng = random.Random(1234)
def bits(x):
    return struct.pack(">d", x).hex()
def sample():
    kind = rng.randrange(5)
    if kind == 0:
        return struct.unpack(">d", rng.randbytes(8))[0]
    if kind == 1:
        return rng.randrange(-10**6, 10**6) / 10 ** rng.randrange(0, 9)
    if kind == 2:
        return rng.randrange(0, 5000) / rng.randrange(1, 5000)
    if kind == 3:  # around the points where repr changes form
        x = rng.choice([1e16, 1e-4, 1e15, 1e-5])
        for _ in range(rng.randrange(4)):
            x = math.nextafter(x, rng.choice([0.0, math.inf]))
        return x
    return rng.uniform(-1, 1) * 10 ** rng.randrange(-30, 30)
for _ in range(20000):
    x = sample()
    p = rng.randrange(0, 9)
    print("r", bits(x), repr(x), p, bits(round(x, p)))
for _ in range(5000):
    mantissa = str(rng.randrange(10 ** rng.randrange(1, 30)))
    point = rng.randrange(len(mantissa) + 1)
    literal = (rng.choice(["", "-"]) + (mantissa[:point] or "0") + "." + (mantissa[point:] or "0")
               + "e" + str(rng.randrange(-400, 400)))
    print("p", literal, bits(float(literal)))
)";
  ORACLE_LINES(lines, script);
  // That is 20000 r lines and 5000 p lines; stderr is merged into the output, so a stray line also
  // changes the count.
  ASSERT_EQ(lines.size(), 25000u);
  for (const std::string& line : lines) {
    const auto f = oracle::fields(line);
    if (f[0] == "r") {
      ASSERT_EQ(f.size(), 5u) << line;
      const double x = from_bits_hex(f[1]);
      EXPECT_EQ(float_repr(x), f[2]) << line;
      const double rounded = round_half_even(x, std::stoi(f[3]));
      // A NaN's repr is still compared above; its rounded value is checked only for being NaN.
      if (std::isnan(x)) {
        EXPECT_TRUE(std::isnan(rounded)) << line;
      } else {
        EXPECT_EQ(bits(rounded), bits(from_bits_hex(f[4]))) << line;
      }
    } else {
      ASSERT_EQ(f.size(), 3u) << line;
      // Exponents run from -400 to 399, so the literals cover overflow to infinity and underflow
      // to zero.
      EXPECT_EQ(bits(parse_float(f[1])), bits(from_bits_hex(f[2]))) << line;
    }
  }
}

}  // namespace
