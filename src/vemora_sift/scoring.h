// Keep-probabilities from the loaded model: a gradient-boosted tree ensemble or a
// one-hidden-layer perceptron, both ending in the logistic function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vemora_sift/npy.h"

namespace sift {

// Row-major feature rows, in single or double precision.
struct FeatureMatrix {
  std::variant<std::span<const float>, std::span<const double>> values;
  size_t rows = 0;
  size_t cols = 0;
};

struct Probabilities {
  std::vector<double> values;  // one per row
  bool single = false;         // computed in single precision throughout
};

// A model whose arrays cannot be evaluated. `index` marks an index outside its array (the
// host's IndexError); otherwise the arrays' types or shapes do not fit (its ValueError).
struct ModelError : std::runtime_error {
  ModelError(const std::string& what, bool index) : std::runtime_error(what), index(index) {}
  bool index;
};

struct TreeArrays {
  const NpyArray& feature;
  const NpyArray& threshold;
  const NpyArray& left;
  const NpyArray& right;
  const NpyArray& is_leaf;
  const NpyArray& value;
  const NpyArray& offsets;
};

struct PerceptronArrays {
  const NpyArray& w1;
  const NpyArray& b1;
  const NpyArray& w2;
  const NpyArray& b2;
  const NpyArray& mu;
  const NpyArray& sd;
};

// Every tree walked in the same flat node array: children as absolute indices, leaves looping
// on themselves so that a walk may run a fixed number of moves.
class TreeEnsemble {
 public:
  // Throws ModelError when a node the walk can reach lies outside the arrays.
  TreeEnsemble(const TreeArrays& arrays, double baseline);
  // Throws ModelError when a reachable split reads a column beyond x.cols.
  std::vector<double> raw_scores(const FeatureMatrix& x) const;

 private:
  struct Node {
    float threshold;  // the largest float not above the stored threshold: same decisions for floats
    uint32_t feature;
    uint32_t left;     // byte offset of the left child in the node array
    int32_t to_right;  // right minus left, in bytes: the walk adds it or not, without a branch
  };
  struct Tree {
    uint32_t root;
    uint32_t moves;  // moves after which no row can still change node
  };

  // Adds the leaf values of every tree to raw[0 .. rows); FixedCols is cols when known, else 0.
  template <size_t FixedCols, typename T>
  void add_trees(const T* x, size_t cols, size_t rows, double* raw) const;
  // Walks Lanes consecutive rows, starting at row x, through one tree together.
  template <size_t Lanes, size_t FixedCols, typename T>
  void walk(const Tree& tree, const T* x, size_t cols, double* raw) const;

  std::vector<Node> nodes_;
  std::vector<double> thresholds_;  // exact, for double-precision rows
  std::vector<double> values_;
  std::vector<Tree> trees_;
  int64_t max_feature_ = -1;
  double baseline_;
};

class Perceptron {
 public:
  // Throws ModelError when the shapes do not chain.
  explicit Perceptron(const PerceptronArrays& arrays);
  Probabilities probabilities(const FeatureMatrix& x) const;

 private:
  // Each step runs in single precision only while every operand so far was single.
  enum Step { kCenter, kScale, kHidden, kHiddenBias, kOutput, kOutputBias, kSteps };

  template <typename T>
  void hidden_sums(const std::vector<double>& z, const std::vector<T>& w1, std::vector<T>& sums,
                   std::vector<double>& out) const;

  size_t inputs_ = 0;
  size_t hidden_ = 0;
  std::vector<double> mu_, sd_, w1_, b1_, w2_;  // mu_, sd_, b1_ hold one value when broadcast
  std::vector<float> w1_single_;                // W1 for a product in single precision
  double b2_ = 0;
  bool single_[kSteps] = {};
};

// The evaluable form of a loaded model record, built once; or the error evaluating it raises.
class Model {
 public:
  static Model trees(const TreeArrays& arrays, double baseline);
  static Model perceptron(const PerceptronArrays& arrays);

  bool is_perceptron() const { return perceptron_; }
  // One keep-probability per row; throws ModelError when the arrays do not fit.
  Probabilities score(const FeatureMatrix& x) const;

 private:
  bool perceptron_ = false;
  std::variant<TreeEnsemble, Perceptron, ModelError> impl_;

  Model(bool perceptron, std::variant<TreeEnsemble, Perceptron, ModelError> impl)
      : perceptron_(perceptron), impl_(std::move(impl)) {}
};

}  // namespace sift
