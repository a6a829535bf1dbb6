#pragma once

#include <string>
#include <string_view>

namespace text {

// The host's repr of a float: the shortest digits that read back to the same
// double; positional for 1e-4 <= |x| < 1e16 (whole numbers end in ".0"),
// exponent form otherwise ("1e+16", "1.5e-05"); "nan", "inf", "-inf", "-0.0".
std::string float_repr(double x);

// The host's float() of a decimal literal (digits, optional point and
// exponent, optional sign): correctly rounded, +-inf on overflow, zero or a
// subnormal on underflow, whatever the process locale.
double parse_float(std::string_view literal);

// The host's round(x, places) for places >= 0: the exact binary value of x
// rounded half to even at `places` decimals, as the nearest double.
double round_half_even(double x, int places);

}  // namespace text
