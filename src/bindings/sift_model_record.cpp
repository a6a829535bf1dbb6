#include "bindings/sift_model_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vemora_sift/assets.h"
#include "vemora_sift/nested_numbers.h"
#include "vemora_sift/npy.h"

namespace host {
namespace {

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

// Nested sequences of numbers, walked as the host iterates them.
void walk(nb::handle v, size_t depth, sift::NestedNumbers& out) {
  PyObject* o = v.ptr();
  if (is_nested(o)) {
    PyObject* seq = PySequence_Fast(o, "expected a sequence");
    if (!seq) throw nb::python_error();
    const nb::object items = nb::steal(seq);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    out.sequence(depth, n);
    for (Py_ssize_t i = 0; i < n; ++i) walk(PySequence_Fast_GET_ITEM(seq, i), depth + 1, out);
  } else if (PyBool_Check(o)) {
    out.boolean(depth, o == Py_True);
  } else if (PyIndex_Check(o)) {
    const nb::object index = nb::steal(PyNumber_Index(o));
    if (!index) throw nb::python_error();
    const long long i = PyLong_AsLongLong(index.ptr());
    if (i == -1 && PyErr_Occurred()) throw nb::python_error();
    out.integer(depth, i);
  } else {
    out.real(depth, real_number(v));
  }
}

// An array of numbers: a buffer, nested sequences, or a single number (zero dimensions).
sift::NpyArray read_array(nb::handle value) {
  if (std::optional<sift::NpyArray> array = from_buffer(value)) return std::move(*array);
  sift::NestedNumbers nested;
  walk(value, 0, nested);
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
