#include "bindings/sift_model_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vemora_sift/assets.h"
#include "vemora_sift/npy.h"

namespace host {
namespace {

// NumPy's limit, which also bounds the walk of a list that contains itself.
constexpr size_t kMaxDims = 64;

// Text has a length and items, and bytes a buffer, but neither is an array of numbers.
bool is_text(PyObject* o) {
  return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o);
}

bool is_nested(PyObject* o) {
  return PySequence_Check(o) && !is_text(o);
}

// A number entry of the record: anything float() takes without parsing text.
double real_number(nb::handle v) {
  if (is_text(v.ptr())) throw nb::type_error("expected a real number");
  const double d = PyFloat_AsDouble(v.ptr());
  if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
  return d;
}

nb::object entry(nb::handle record, const char* key) {
  PyObject* v = PyObject_GetItem(record.ptr(), nb::str(key).ptr());
  if (!v) throw nb::python_error();
  return nb::steal(v);
}

// An exporter's buffer of bool, integer or float elements, in any layout; nullopt for any other
// object or element type.
std::optional<sift::NpyArray> from_buffer(nb::handle value) {
  if (!PyObject_CheckBuffer(value.ptr()) || is_text(value.ptr())) return std::nullopt;
  Py_buffer view;
  if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();  // an exporter that cannot describe its layout: read as a sequence
    return std::nullopt;
  }
  const std::vector<int64_t> shape(view.shape, view.shape + view.ndim);
  const std::vector<int64_t> strides(view.strides, view.strides + view.ndim);
  std::optional<sift::NpyArray> array = sift::array_from_memory(
      view.format ? view.format : "B", static_cast<size_t>(view.itemsize), view.buf, shape, strides);
  PyBuffer_Release(&view);
  return array;
}

// Nested sequences of numbers, shaped and typed as the host's array constructor shapes and types
// them: every branch as long as the first at its depth, numbers only at the deepest level; bool
// when every number is a bool, int64 when every one is an integer, else float64.
class Nested {
 public:
  void visit(nb::handle v, size_t depth) {
    if (!is_nested(v.ptr())) {
      if (!leaf_depth_) leaf_depth_ = depth;
      if (depth != *leaf_depth_) throw nb::value_error("the nested sequences are not rectangular");
      add(v);
      return;
    }
    if (leaf_depth_ && depth >= *leaf_depth_) throw nb::value_error("the nested sequences are not rectangular");
    if (depth == kMaxDims) throw nb::value_error("too many dimensions");
    PyObject* seq = PySequence_Fast(v.ptr(), "expected a sequence");
    if (!seq) throw nb::python_error();
    const nb::object items = nb::steal(seq);
    const int64_t n = PySequence_Fast_GET_SIZE(seq);
    if (depth == dims_)
      shape_[dims_++] = n;
    else if (shape_[depth] != n)
      throw nb::value_error("the nested sequences are not rectangular");
    for (int64_t i = 0; i < n; ++i) visit(PySequence_Fast_GET_ITEM(seq, i), depth + 1);
  }

  sift::NpyArray array() const {
    const std::span<const int64_t> shape(shape_.data(), dims_);
    std::vector<int64_t> strides(dims_);
    const bool bools = all_bool_ && !ints_.empty();
    const size_t width = bools ? 1 : 8;
    for (size_t k = dims_, step = width; k-- > 0; step *= static_cast<size_t>(shape[k]))
      strides[k] = static_cast<int64_t>(step);
    std::optional<sift::NpyArray> out;
    if (bools) {
      const std::vector<uint8_t> flags(ints_.begin(), ints_.end());
      out = sift::array_from_memory("?", width, flags.data(), shape, strides);
    } else if (all_int_ && !ints_.empty()) {
      out = sift::array_from_memory("q", width, ints_.data(), shape, strides);
    } else {
      out = sift::array_from_memory("d", width, floats_.data(), shape, strides);
    }
    return std::move(*out);
  }

 private:
  void add(nb::handle v) {
    if (PyBool_Check(v.ptr())) {
      ints_.push_back(v.ptr() == Py_True);
      floats_.push_back(v.ptr() == Py_True);
      return;
    }
    all_bool_ = false;
    if (PyIndex_Check(v.ptr())) {
      const nb::object index = nb::steal(PyNumber_Index(v.ptr()));
      if (!index) throw nb::python_error();
      const long long i = PyLong_AsLongLong(index.ptr());
      if (i == -1 && PyErr_Occurred()) throw nb::python_error();
      ints_.push_back(i);
      floats_.push_back(static_cast<double>(i));
      return;
    }
    all_int_ = false;
    floats_.push_back(real_number(v));
  }

  std::array<int64_t, kMaxDims> shape_{};
  size_t dims_ = 0;
  std::optional<size_t> leaf_depth_;
  std::vector<int64_t> ints_;
  std::vector<double> floats_;
  bool all_bool_ = true;
  bool all_int_ = true;
};

// An array of numbers: a buffer, nested sequences, or a single number (zero dimensions).
sift::NpyArray read_array(nb::handle value) {
  if (std::optional<sift::NpyArray> array = from_buffer(value)) return std::move(*array);
  Nested nested;
  nested.visit(value, 0);
  return nested.array();
}

}  // namespace

sift::Model read_model_record(nb::handle record, ModelArrays arrays) {
  bool perceptron = arrays == ModelArrays::Perceptron;
  if (arrays == ModelArrays::ByKind) {
    const nb::object kind = entry(record, "kind");
    perceptron = PyUnicode_Check(kind.ptr()) && PyUnicode_CompareWithASCIIString(kind.ptr(), "mlp") == 0;
  }
  std::vector<std::pair<std::string, sift::NpyArray>> named;
  for (std::string_view name : sift::model_array_names(perceptron)) {
    const std::string key(name);
    named.emplace_back(key, read_array(entry(record, key.c_str())));
  }
  const double baseline = perceptron ? 0.0 : real_number(entry(record, "baseline"));
  return sift::build_model(perceptron, named, baseline);
}

double record_default_ratio(nb::handle record) {
  PyObject* v = PyObject_GetItem(record.ptr(), nb::str("default_ratio").ptr());
  if (v) return real_number(nb::steal(v));
  if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw nb::python_error();
  PyErr_Clear();
  return sift::kDefaultRatio;
}

}  // namespace host
