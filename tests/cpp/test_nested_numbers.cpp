// Model arrays given as nested lists: shaped and typed as NumPy's array constructor does it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vemora_sift/nested_numbers.h"

namespace {

using sift::DType;

// The items of the list that starts at s[0], as text: "[1,[2,3]]" -> {"1", "[2,3]"}.
std::vector<std::string_view> items_of(std::string_view s) {
  // level counts brackets opened after the first one. A comma or ']' at level 0 ends an item, and
  // the check runs before ']' lowers level, so an inner list's closing bracket never splits.
  // Tracing "[1,[2,3]]": the comma gives "1", and the bracket at the end, reached at level 0,
  // gives "[2,3]" and stops the scan. Empty spans are skipped, so "[]" yields no items.
  std::vector<std::string_view> items;
  size_t level = 0, start = 1;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '[') ++level;
    if ((s[i] == ',' || s[i] == ']') && level == 0) {
      if (i > start) items.push_back(s.substr(start, i - start));
      if (s[i] == ']') break;
      start = i + 1;
    }
    if (s[i] == ']') --level;
  }
  return items;
}

// Walks a list literal of bools (T, F), integers and reals (with a '.') into `out`.
void walk(std::string_view s, size_t depth, sift::NestedNumbers& out) {
  // sequence reports a list's length at its depth before its items are walked, so the shape is
  // announced from the outside in.
  if (s[0] == '[') {
    const std::vector<std::string_view> items = items_of(s);
    out.sequence(depth, static_cast<int64_t>(items.size()));
    for (std::string_view item : items) walk(item, depth + 1, out);
  } else if (s == "T" || s == "F") {
    out.boolean(depth, s == "T");
  } else if (s.find('.') == std::string_view::npos) {
    out.integer(depth, std::stoll(std::string(s)));
  } else {
    out.real(depth, std::stod(std::string(s)));
  }
}

sift::NpyArray array_of(std::string_view literal) {
  sift::NestedNumbers nested;
  walk(literal, 0, nested);
  return nested.array();
}

// Types combine as NumPy combines them: bools with ints give I64, and any real gives F64. A list
// with no leaves is F64. A bare scalar has an empty shape. Every value, whatever the dtype, is
// compared through f64, with bools as 1 and 0.
TEST(NestedNumbers, ShapedAndTypedAsNumPyMakesThem) {
  struct Case {
    std::string_view literal;
    DType dtype;
    std::vector<int64_t> shape;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"[[1,2],[3,4]]", DType::I64, {2, 2}, {1, 2, 3, 4}},
      {"[T,F,T]", DType::Bool, {3}, {1, 0, 1}},
      {"[T,2]", DType::I64, {2}, {1, 2}},
      {"[[1,2.5]]", DType::F64, {1, 2}, {1, 2.5}},
      {"[T,0.5]", DType::F64, {2}, {1, 0.5}},
      {"[]", DType::F64, {0}, {}},
      {"[[],[]]", DType::F64, {2, 0}, {}},
      {"7", DType::I64, {}, {7}},
      {"0.25", DType::F64, {}, {0.25}},
  };
  for (const Case& c : cases) {
    const sift::NpyArray a = array_of(c.literal);
    EXPECT_EQ(a.dtype, c.dtype) << c.literal;
    EXPECT_EQ(a.shape, c.shape) << c.literal;
    EXPECT_EQ(a.f64, c.values) << c.literal;
  }
}

// Sibling lists must match in length and depth, and a scalar may not sit beside a list. Each
// mismatch throws std::invalid_argument.
TEST(NestedNumbers, RefusesWhatIsNotRectangular) {
  for (std::string_view literal : {"[[1,2],[3]]", "[1,[2]]", "[[1],2]", "[[1,[2]],[3,4]]", "[[],[1]]"})
    EXPECT_THROW(array_of(literal), std::invalid_argument) << literal;
}

TEST(NestedNumbers, RefusesMoreDimensionsThanNumPyAllows) {
  const auto nested = [](size_t dims) { return std::string(dims, '[') + "1" + std::string(dims, ']'); };
  // Exactly kMaxDims levels give that many dimensions. One level more throws.
  EXPECT_EQ(array_of(nested(sift::NestedNumbers::kMaxDims)).shape.size(), sift::NestedNumbers::kMaxDims);
  EXPECT_THROW(array_of(nested(sift::NestedNumbers::kMaxDims + 1)), std::invalid_argument);
}

}  // namespace
