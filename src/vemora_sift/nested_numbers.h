// Numbers nested in sequences, shaped and typed as NumPy's array constructor shapes and types
// them, for a model record given as plain lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vemora_sift/npy.h"

namespace sift {

// Told the walk of nested sequences one step at a time: every branch must be as long as the
// first at its depth, with numbers only at the deepest level. The array is bool when every number
// is a bool, int64 when every one is an integer, else float64. A step that breaks the shape
// throws std::invalid_argument.
class NestedNumbers {
 public:
  // NumPy's limit, which also bounds the walk of a sequence that contains itself.
  static constexpr std::size_t kMaxDims = 64;

  // A sequence of `length` items at `depth` (the outermost is at 0), before its items.
  void sequence(std::size_t depth, std::int64_t length);
  void boolean(std::size_t depth, bool value);
  void integer(std::size_t depth, std::int64_t value);
  void real(std::size_t depth, double value);

  NpyArray array() const;

 private:
  void leaf(std::size_t depth);

  std::array<std::int64_t, kMaxDims> shape_{};
  std::size_t dims_ = 0;
  std::optional<std::size_t> leaf_depth_;
  std::vector<std::int64_t> ints_;
  std::vector<double> floats_;
  bool all_bool_ = true;
  bool all_int_ = true;
};

}  // namespace sift
