// Arbitrary bytes as the arrays of a small tree ensemble, scored over a few feature rows: an
// ensemble that does not fit must be an error, never a read outside its arrays, and one that
// scores must score exactly as a plain walk of each row, 64 moves at most per tree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vemora_sift/npy.h"
#include "vemora_sift/scoring.h"

namespace {

// Reads successive small values from the input; zeros once it runs out.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  int8_t next() { return at < size ? static_cast<int8_t>(data[at++]) : 0; }
};

sift::NpyArray array_of(sift::DType dtype, const std::vector<int64_t>& values) {
  sift::NpyArray a;
  a.dtype = dtype;
  a.shape = {static_cast<int64_t>(values.size())};
  a.i64 = values;
  a.f64.assign(values.begin(), values.end());
  return a;
}

// The raw score of one row by walking every tree from its root; the ensemble is known to fit.
double walk_row(const std::vector<int64_t>& feature, const std::vector<int64_t>& threshold,
                const std::vector<int64_t>& left, const std::vector<int64_t>& right, const std::vector<int64_t>& leaf,
                const std::vector<int64_t>& value, const std::vector<int64_t>& offsets, const float* row) {
  double raw = 0.0;
  for (size_t t = 0; t + 1 < offsets.size(); ++t) {
    const int64_t base = offsets[t];
    int64_t node = base;
    for (int move = 0; move < 64 && !leaf[node]; ++move)
      node = base + (row[feature[node]] <= static_cast<double>(threshold[node]) ? left[node] : right[node]);
    raw += static_cast<double>(value[node]);
  }
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const size_t nodes = static_cast<uint8_t>(in.next()) % 24;
  std::vector<int64_t> feature, threshold, left, right, leaf, value;
  for (size_t i = 0; i < nodes; ++i) {
    feature.push_back(in.next() % 40);
    threshold.push_back(in.next() % 4);
    left.push_back(in.next() % 30);
    right.push_back(in.next() % 30);
    leaf.push_back(in.next() % 3 == 0);
    value.push_back(in.next());
  }
  std::vector<int64_t> offsets;
  for (size_t i = 0, n = static_cast<uint8_t>(in.next()) % 6; i < n; ++i) offsets.push_back(in.next() % 30);

  const sift::NpyArray f = array_of(sift::DType::I64, feature), t = array_of(sift::DType::F64, threshold),
                       l = array_of(sift::DType::I64, left), r = array_of(sift::DType::I64, right),
                       z = array_of(sift::DType::Bool, leaf), v = array_of(sift::DType::F64, value),
                       o = array_of(sift::DType::I64, offsets);
  const sift::Model model = sift::Model::trees({f, t, l, r, z, v, o}, 0.0);

  const size_t rows = 17, cols = static_cast<uint8_t>(in.next()) % 2 ? 32 : 5;
  std::vector<float> x(rows * cols);
  for (float& e : x) e = static_cast<float>(in.next() % 4);
  sift::Probabilities p;
  try {
    p = model.score({std::span<const float>(x), rows, cols});
  } catch (const sift::ModelError&) {
    return 0;
  }
  if (p.values.size() != rows) __builtin_trap();
  for (size_t i = 0; i < rows; ++i) {
    const double raw = walk_row(feature, threshold, left, right, leaf, value, offsets, &x[i * cols]);
    if (p.values[i] != 1.0 / (1.0 + std::exp(-raw))) __builtin_trap();
  }
  return 0;
}
