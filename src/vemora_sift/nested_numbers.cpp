/*
 * Checks a walk of nested sequences for a rectangular shape while it collects the numbers at the
 * leaves, then builds a C-ordered array of the narrowest type that holds them all. sequence()
 * records each depth's length the first time that depth is reached and compares every later length
 * against it. leaf() fixes the depth of the first number and holds every later number to that
 * depth.
 */
#include "vemora_sift/nested_numbers.h"

#include <span>
#include <stdexcept>

namespace sift {
namespace {

[[noreturn]] void not_rectangular() {
  throw std::invalid_argument("the nested sequences are not rectangular");
}

}  // namespace

void NestedNumbers::sequence(std::size_t depth, std::int64_t length) {
  // A sequence at or below the leaf depth would put items where numbers already sit.
  if (leaf_depth_ && depth >= *leaf_depth_) not_rectangular();
  if (depth >= kMaxDims) throw std::invalid_argument("too many dimensions");
  if (depth == dims_)
    shape_[dims_++] = length;
  else if (shape_[depth] != length)
    not_rectangular();
}

void NestedNumbers::leaf(std::size_t depth) {
  if (!leaf_depth_) leaf_depth_ = depth;
  if (depth != *leaf_depth_) not_rectangular();
}

void NestedNumbers::boolean(std::size_t depth, bool value) {
  leaf(depth);
  ints_.push_back(value);
  floats_.push_back(value);
}

void NestedNumbers::integer(std::size_t depth, std::int64_t value) {
  leaf(depth);
  all_bool_ = false;
  ints_.push_back(value);
  floats_.push_back(static_cast<double>(value));
}

void NestedNumbers::real(std::size_t depth, double value) {
  leaf(depth);
  all_bool_ = all_int_ = false;
  floats_.push_back(value);
}

NpyArray NestedNumbers::array() const {
  const std::span<const std::int64_t> shape(shape_.data(), dims_);
  // With no numbers at all, for example an empty list, both flags stay false and the array is
  // float64.
  const bool bools = all_bool_ && !ints_.empty();
  const bool ints = all_int_ && !ints_.empty();
  const std::size_t width = bools ? 1 : 8;
  std::vector<std::int64_t> strides(dims_);
  // Strides are row-major bytes, built from the last axis outward: shape {2,3} of int64 gives
  // strides {24, 8}.
  for (std::size_t k = dims_, step = width; k-- > 0; step *= static_cast<std::size_t>(shape[k]))
    strides[k] = static_cast<std::int64_t>(step);
  if (bools) {
    // Narrows the 0/1 values to one byte each, to match the width of 1.
    const std::vector<std::uint8_t> flags(ints_.begin(), ints_.end());
    return *array_from_memory("?", width, flags.data(), shape, strides);
  }
  if (ints) return *array_from_memory("q", width, ints_.data(), shape, strides);
  return *array_from_memory("d", width, floats_.data(), shape, strides);
}

}  // namespace sift
