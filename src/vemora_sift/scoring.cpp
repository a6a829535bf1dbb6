#include "vemora_sift/scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace sift {
namespace {

constexpr uint32_t kMaxMoves = 64;
// Rows walked together through one tree, to overlap their dependent loads.
constexpr size_t kLanes = 16;
static_assert(kLanes == 16, "the tail of a block is walked in groups of 8, 4, 2 and 1");
// Rows kept hot in cache while every tree passes over them.
constexpr size_t kRowBlock = 128;
constexpr size_t kFeatureColumns = 32;
// Nodes are addressed by 32-bit byte offsets.
constexpr size_t kMaxNodes = size_t{1} << 27;

bool is_numeric(const NpyArray& a) {
  return a.dtype != DType::Unicode && a.dtype != DType::Bytes && a.dtype != DType::Raw;
}

bool is_index_type(const NpyArray& a) {
  switch (a.dtype) {
    case DType::I8:
    case DType::I16:
    case DType::I32:
    case DType::I64:
    case DType::U8:
    case DType::U16:
    case DType::U32:
    case DType::U64:
      return true;
    default:
      return false;
  }
}

// Arithmetic with a float32 operand stays in float32 for these element types and widens to
// double for the others (the host array library's promotion rules).
bool keeps_single(const NpyArray& a) {
  switch (a.dtype) {
    case DType::Bool:
    case DType::I8:
    case DType::U8:
    case DType::I16:
    case DType::U16:
    case DType::F16:
    case DType::F32:
      return true;
    default:
      return false;
  }
}

size_t element_count(const NpyArray& a) {
  size_t n = 1;
  for (int64_t d : a.shape) n *= static_cast<size_t>(d);
  return n;
}

void require(bool ok, const char* what) {
  if (!ok) throw ModelError(what, false);
}

void require_vector(const NpyArray& a, const char* what) {
  require(is_numeric(a) && a.shape.size() == 1, what);
}

// The largest float that is not above t, so that for every float v, v <= t exactly when
// v <= float_floor(t) (NaN stays NaN: no value goes left).
float float_floor(double t) {
  float f = static_cast<float>(t);
  if (static_cast<double>(f) > t) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

// The host's int() of one element of the tree offsets.
int64_t offset_at(const NpyArray& offsets, size_t t) {
  if (offsets.dtype != DType::F16 && offsets.dtype != DType::F32 && offsets.dtype != DType::F64) return offsets.i64[t];
  const double v = offsets.f64[t];
  require(std::isfinite(v), "tree offset is not a finite number");
  const double whole = std::trunc(v);
  if (whole < -0x1p63 || whole >= 0x1p63) throw ModelError("tree offset out of range", true);
  return static_cast<int64_t>(whole);
}

// A one-value array, or one whose values line up with a trailing axis of `length`.
std::vector<double> broadcast_row(const NpyArray& a, size_t length, const char* what) {
  require(is_numeric(a), what);
  const size_t n = element_count(a);
  const bool single_value = n == 1 && a.shape.size() <= 2;
  const bool row = (a.shape.size() == 1 && n == length) ||
                   (a.shape.size() == 2 && a.shape[0] == 1 && static_cast<size_t>(a.shape[1]) == length);
  require(single_value || row, what);
  return a.f64;
}

double logistic(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}
float logistic(float z) {
  return 1.0f / (1.0f + std::exp(-z));
}

}  // namespace

// ---- tree ensemble ----

TreeEnsemble::TreeEnsemble(const TreeArrays& a, double baseline) : baseline_(baseline) {
  for (const NpyArray* arr : {&a.feature, &a.threshold, &a.left, &a.right, &a.is_leaf, &a.value, &a.offsets})
    require_vector(*arr, "tree arrays must be one-dimensional numeric arrays");
  require(is_index_type(a.feature) && is_index_type(a.left) && is_index_type(a.right),
          "node_feature, node_left and node_right must hold integers");
  const int64_t n = a.feature.shape[0];
  for (const NpyArray* arr : {&a.threshold, &a.left, &a.right, &a.is_leaf, &a.value})
    require(arr->shape[0] == n, "node arrays differ in length");

  const size_t tree_count = a.offsets.shape[0] > 0 ? static_cast<size_t>(a.offsets.shape[0]) - 1 : 0;
  std::vector<int32_t> flat_of(static_cast<size_t>(n), -1);  // this tree's global node -> flat index
  std::vector<std::pair<int64_t, uint32_t>> queue;           // global node, depth, in flat order
  // Trees with the same root are the same tree; trees that share nodes otherwise are laid out
  // once each, up to a bound that a model of disjoint trees never reaches.
  std::unordered_map<int64_t, Tree> tree_at;
  const size_t max_nodes = std::min<size_t>(16 * static_cast<size_t>(n) + 4096, kMaxNodes);
  for (size_t t = 0; t < tree_count; ++t) {
    const int64_t base = offset_at(a.offsets, t);
    if (base < 0 || base >= n) throw ModelError("tree root outside the node arrays", true);
    if (const auto seen = tree_at.find(base); seen != tree_at.end()) {
      trees_.push_back(seen->second);
      continue;
    }
    // Breadth first from the root, numbering the reachable nodes contiguously.
    const size_t first = nodes_.size();
    queue.clear();
    auto visit = [&](int64_t global, uint32_t depth) {
      require(nodes_.size() < max_nodes, "trees share too many nodes");
      flat_of[global] = static_cast<int32_t>(nodes_.size());
      queue.emplace_back(global, depth);
      nodes_.push_back({});
      thresholds_.push_back(0);
      values_.push_back(a.value.f64[global]);
    };
    visit(base, 0);
    bool shared = false;  // some node has two parents, or a path loops
    uint32_t deepest = 0;
    for (size_t q = 0; q < queue.size(); ++q) {
      const auto [global, depth] = queue[q];
      const uint32_t self = static_cast<uint32_t>(first + q);
      deepest = std::max(deepest, depth);
      if (a.is_leaf.f64[global] != 0 || depth == kMaxMoves) {
        nodes_[self] = {0, 0, static_cast<uint32_t>(self * sizeof(Node)), 0};
        continue;
      }
      const int64_t feature = a.feature.i64[global];
      if (feature < 0) throw ModelError("negative feature index", true);
      max_feature_ = std::max(max_feature_, feature);
      uint32_t child[2];
      const int64_t relative[2] = {a.left.i64[global], a.right.i64[global]};
      for (int side = 0; side < 2; ++side) {
        if (relative[side] < -base || relative[side] >= n - base)
          throw ModelError("child index outside the node arrays", true);
        const int64_t target = base + relative[side];
        if (flat_of[target] >= 0)
          shared = true;
        else
          visit(target, depth + 1);
        child[side] = static_cast<uint32_t>(flat_of[target]);
      }
      const double threshold = a.threshold.f64[global];
      const uint32_t left = child[0] * sizeof(Node), right = child[1] * sizeof(Node);
      nodes_[self] = {float_floor(threshold), static_cast<uint32_t>(std::min<int64_t>(feature, UINT32_MAX)), left,
                      static_cast<int32_t>(right - left)};
      thresholds_[self] = threshold;
    }
    for (const auto& [global, depth] : queue) flat_of[global] = -1;
    trees_.push_back({static_cast<uint32_t>(first), shared ? kMaxMoves : deepest});
    tree_at.emplace(base, trees_.back());
  }
}

template <size_t Lanes, size_t FixedCols, typename T>
void TreeEnsemble::walk(const Tree& tree, const T* x, size_t cols, double* raw) const {
  const size_t stride = FixedCols ? FixedCols : cols;
  // Nodes are addressed by byte offset, which saves the walk a multiplication per move.
  const char* base = reinterpret_cast<const char*>(nodes_.data());
  size_t at[Lanes];
  std::fill_n(at, Lanes, tree.root * sizeof(Node));
  // A fixed number of moves: leaves loop on themselves, so rows that arrive early wait.
  for (uint32_t move = 0; move < tree.moves; ++move) {
    for (size_t k = 0; k < Lanes; ++k) {
      const Node& node = *reinterpret_cast<const Node*>(base + at[k]);
      const T v = x[k * stride + node.feature];
      bool left;
      if constexpr (std::is_same_v<T, float>)
        left = v <= node.threshold;
      else
        left = v <= thresholds_[at[k] / sizeof(Node)];
      at[k] = node.left + static_cast<size_t>(static_cast<int64_t>(node.to_right) & -int64_t{!left});
    }
  }
  for (size_t k = 0; k < Lanes; ++k) raw[k] += values_[at[k] / sizeof(Node)];
}

template <size_t FixedCols, typename T>
void TreeEnsemble::add_trees(const T* x, size_t cols, size_t rows, double* raw) const {
  for (size_t block = 0; block < rows; block += kRowBlock) {
    const size_t end = std::min(rows, block + kRowBlock);
    for (const Tree& tree : trees_) {
      size_t row = block;
      for (; row + kLanes <= end; row += kLanes) walk<kLanes, FixedCols>(tree, x + row * cols, cols, raw + row);
      // The rest in halving groups: a lone row waits on every load of its walk.
      auto tail = [&]<size_t Lanes>() {
        if (row + Lanes > end) return;
        walk<Lanes, FixedCols>(tree, x + row * cols, cols, raw + row);
        row += Lanes;
      };
      tail.template operator()<8>();
      tail.template operator()<4>();
      tail.template operator()<2>();
      tail.template operator()<1>();
    }
  }
}

std::vector<double> TreeEnsemble::raw_scores(const FeatureMatrix& x) const {
  if (x.rows > 0 && max_feature_ >= static_cast<int64_t>(x.cols))
    throw ModelError("feature index outside the feature matrix", true);
  std::vector<double> raw(x.rows, baseline_);
  std::visit(
      [&](auto values) {
        // The usual width, known at compile time, lets each lane read its row at a fixed offset.
        if (x.cols == kFeatureColumns)
          add_trees<kFeatureColumns>(values.data(), x.cols, x.rows, raw.data());
        else
          add_trees<0>(values.data(), x.cols, x.rows, raw.data());
      },
      x.values);
  return raw;
}

// ---- perceptron ----

Perceptron::Perceptron(const PerceptronArrays& a) {
  require(is_numeric(a.w1) && a.w1.shape.size() == 2, "W1 must be a matrix");
  inputs_ = static_cast<size_t>(a.w1.shape[0]);
  hidden_ = static_cast<size_t>(a.w1.shape[1]);
  w1_ = a.w1.f64;
  w1_single_.assign(w1_.begin(), w1_.end());
  mu_ = broadcast_row(a.mu, inputs_, "mu does not fit the inputs of W1");
  sd_ = broadcast_row(a.sd, inputs_, "sd does not fit the inputs of W1");
  b1_ = broadcast_row(a.b1, hidden_, "b1 does not fit the hidden units of W1");
  require(is_numeric(a.w2) &&
              ((a.w2.shape.size() == 1 && static_cast<size_t>(a.w2.shape[0]) == hidden_) ||
               (a.w2.shape.size() == 2 && static_cast<size_t>(a.w2.shape[0]) == hidden_ && a.w2.shape[1] == 1)),
          "W2 does not fit the hidden units of W1");
  w2_ = a.w2.f64;
  require(is_numeric(a.b2) && element_count(a.b2) == 1 && a.b2.shape.size() <= 2, "b2 must hold one value");
  b2_ = a.b2.f64[0];
  const NpyArray* operand[kSteps] = {&a.mu, &a.sd, &a.w1, &a.b1, &a.w2, &a.b2};
  for (int step = 0; step < kSteps; ++step) single_[step] = keeps_single(*operand[step]);
}

// Z x W1 for one row, summed in T (rounded after every product and every sum when T is float)
// and handed over as doubles.
template <typename T>
void Perceptron::hidden_sums(const std::vector<double>& z, const std::vector<T>& w1, std::vector<T>& sums,
                             std::vector<double>& out) const {
  std::fill(sums.begin(), sums.end(), T{0});
  for (size_t j = 0; j < inputs_; ++j) {
    const T zj = static_cast<T>(z[j]);
    const T* w = w1.data() + j * hidden_;
    for (size_t k = 0; k < hidden_; ++k) sums[k] += zj * w[k];
  }
  std::copy(sums.begin(), sums.end(), out.begin());
}

Probabilities Perceptron::probabilities(const FeatureMatrix& x) const {
  require(x.cols == inputs_, "feature matrix does not fit the inputs of W1");
  // Once a step widens to double, every later step stays double.
  bool single[kSteps];
  bool so_far = std::holds_alternative<std::span<const float>>(x.values);
  for (int step = 0; step < kSteps; ++step) single[step] = so_far = so_far && single_[step];
  auto round = [](bool to_single, double v) { return to_single ? static_cast<double>(static_cast<float>(v)) : v; };
  auto at = [](const std::vector<double>& v, size_t i) { return v.size() == 1 ? v[0] : v[i]; };

  Probabilities out;
  out.single = single[kOutputBias];
  out.values.resize(x.rows);
  std::vector<double> z(inputs_), h(hidden_);
  std::vector<float> h_single(hidden_);
  for (size_t r = 0; r < x.rows; ++r) {
    std::visit(
        [&](auto values) {
          for (size_t j = 0; j < inputs_; ++j) z[j] = static_cast<double>(values[r * inputs_ + j]);
        },
        x.values);
    for (size_t j = 0; j < inputs_; ++j) {
      z[j] = round(single[kCenter], z[j] - at(mu_, j));
      z[j] = round(single[kScale], z[j] / at(sd_, j));
    }
    if (single[kHidden])
      hidden_sums(z, w1_single_, h_single, h);
    else
      hidden_sums(z, w1_, h, h);
    double o = 0;
    for (size_t k = 0; k < hidden_; ++k) {
      double v = round(single[kHiddenBias], h[k] + at(b1_, k));
      if (v < 0) v = 0;  // NaN stays NaN
      o = round(single[kOutput], o + round(single[kOutput], v * w2_[k]));
    }
    o = round(single[kOutputBias], o + b2_);
    out.values[r] = out.single ? static_cast<double>(logistic(static_cast<float>(o))) : logistic(o);
  }
  return out;
}

// ---- model ----

Model Model::trees(const TreeArrays& arrays, double baseline) {
  try {
    return Model(false, TreeEnsemble(arrays, baseline));
  } catch (const ModelError& e) {
    return Model(false, e);
  }
}

Model Model::perceptron(const PerceptronArrays& arrays) {
  try {
    return Model(true, Perceptron(arrays));
  } catch (const ModelError& e) {
    return Model(true, e);
  }
}

Probabilities Model::score(const FeatureMatrix& x) const {
  if (const auto* error = std::get_if<ModelError>(&impl_)) throw *error;
  if (const auto* mlp = std::get_if<Perceptron>(&impl_)) return mlp->probabilities(x);
  std::vector<double> raw = std::get<TreeEnsemble>(impl_).raw_scores(x);
  for (double& v : raw) v = logistic(v);
  return {std::move(raw), false};
}

}  // namespace sift
