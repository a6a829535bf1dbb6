#include "text/float_format.h"

#include <clocale>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace text {
namespace {

// Beyond this many decimals every double is already exact, and the host hands
// x back unchanged.
constexpr int kMaxRoundPlaces = static_cast<int>((DBL_MANT_DIG - DBL_MIN_EXP) * 0.30103);

// Shortest round-trip digits of a finite x, split into sign, digits and the
// decimal exponent of the first digit.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ShortestDigits shortest_digits(double x) {
  std::array<char, 32> buf;
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
  ShortestDigits out;
  if (sci.front() == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  for (const char c : sci.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exponent = sci.substr(e + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
  return out;
}

// Appending piecewise also keeps g++ 12 -O3 from a false -Wrestrict alarm
// on `"literal" + std::string` chains.
void append_positional(std::string& out, const std::string& digits, int point) {
  const auto n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
}

void append_exponential(std::string& out, const std::string& digits, int exponent) {
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out.push_back('0');
  out += std::to_string(magnitude);
}

}  // namespace

std::string float_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  const ShortestDigits d = shortest_digits(x);
  // `point`: digits before the decimal point, as the host counts it.
  const int point = d.exponent + 1;
  std::string out = d.negative ? "-" : "";
  if (point <= -4 || point > 16) {
    append_exponential(out, d.digits, d.exponent);
  } else {
    append_positional(out, d.digits, point);
  }
  return out;
}

double parse_float(std::string_view literal) {
  // strtod is exact and saturates like the host; a fixed "C" locale keeps a
  // host locale with a decimal comma from changing the result.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string terminated(literal);
  return strtod_l(terminated.c_str(), nullptr, c_locale);
}

double round_half_even(double x, int places) {
  if (!std::isfinite(x) || places > kMaxRoundPlaces) return x;
  // Fixed notation with a precision is exact and rounds ties to even; the
  // largest double has 309 integer digits.
  std::array<char, 16 + 309 + kMaxRoundPlaces> buf;
  const auto written = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, places);
  return parse_float(std::string_view(buf.data(), static_cast<std::size_t>(written.ptr - buf.data())));
}

}  // namespace text
