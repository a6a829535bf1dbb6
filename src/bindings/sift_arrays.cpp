/*
 * Moves arrays between the host and the sift core. read_matrix tries three ways in order. First it
 * views a C-contiguous 2-D float32 or float64 array in place. Next it converts the input with
 * NumPy when NumPy imports. Last it copies nested sequences element by element. MatrixInput holds
 * whatever backs its view, so it must outlive any use of that view.
 */
#include "bindings/sift_arrays.h"

#include "bindings/host.h"
#include "bindings/sift_assets.h"

namespace sift_host {
namespace {

using namespace nb::literals;

bool view_array(nb::handle x, MatrixInput& in) {
  // Passing false to try_cast means nothing is converted or copied.
  if (nb::try_cast(x, in.floats, false)) {
    in.view = {std::span<const float>(in.floats.data(), in.floats.size()), in.floats.shape(0), in.floats.shape(1)};
    return true;
  }
  if (nb::try_cast(x, in.doubles, false)) {
    in.view = {std::span<const double>(in.doubles.data(), in.doubles.size()), in.doubles.shape(0), in.doubles.shape(1)};
    return true;
  }
  return false;
}

// Nested sequences of numbers, read with the host's float().
void copy_rows(nb::handle x, MatrixInput& in) {
  size_t rows = 0, cols = 0;
  for (nb::handle row : x) {
    size_t c = 0;
    for (nb::handle v : row) {
      // On failure PyFloat_AsDouble returns -1 and sets an error. Checking PyErr_Occurred tells
      // that apart from a real -1.0.
      in.copied.push_back(PyFloat_AsDouble(v.ptr()));
      if (PyErr_Occurred()) throw nb::python_error();
      ++c;
    }
    // The first row fixes the column count. For rows [1, 2] and [3], the second row raises. Empty
    // input gives a 0 by 0 view.
    if (rows > 0 && c != cols) throw nb::value_error("the feature rows differ in length");
    cols = c;
    ++rows;
  }
  in.view = {std::span<const double>(in.copied), rows, cols};
}

// Element i of an array as a plain host value.
nb::object element(const sift::NpyArray& a, size_t i) {
  if (a.dtype == sift::DType::Unicode) return host::to_str(a.strings[i]);
  if (a.dtype == sift::DType::Bytes) {
    std::string bytes(a.strings[i].begin(), a.strings[i].end());
    return nb::bytes(bytes.data(), bytes.size());
  }
  if (a.dtype == sift::DType::Bool) return nb::bool_(a.i64[i] != 0);
  if (!a.is_integer()) return nb::float_(a.f64[i]);
  return nb::int_(a.i64[i]);
}

// Nested lists of the array's shape, as its tolist() would give.
nb::object nested_list(const sift::NpyArray& a, size_t dim, size_t& next) {
  // next counts leaves in row-major order across the recursion. For shape (2, 3) it reads elements
  // 0 to 5.
  if (dim == a.shape.size()) return element(a, next++);
  nb::list out;
  for (int64_t i = 0; i < a.shape[dim]; ++i) out.append(nested_list(a, dim + 1, next));
  return out;
}

}  // namespace

nb::object numpy_module() {
  // _np stays None until an import succeeds, so a failed import is tried again on the next call.
  nb::object np = module().attr("_np");
  if (!np.is_none()) return np;
  np = nb::module_::import_("numpy");
  module().attr("_np") = np;
  return np;
}

bool numpy_importable() {
  try {
    numpy_module();
    return true;
  } catch (nb::python_error& e) {
    // Only ImportError counts as NumPy being absent. Any other error raised during the import
    // propagates.
    if (!e.matches(PyExc_ImportError)) throw;
    return false;
  }
}

nb::object probability_array(const sift::Probabilities& p) {
  const size_t n = p.values.size();
  if (p.single) {
    HostArray<float> out({n});
    std::transform(p.values.begin(), p.values.end(), out.data, [](double v) { return static_cast<float>(v); });
    return out.object;
  }
  HostArray<double> out({n});
  std::copy(p.values.begin(), p.values.end(), out.data);
  return out.object;
}

void read_matrix(nb::handle x, MatrixInput& in) {
  if (view_array(x, in)) return;
  if (numpy_importable()) {
    nb::object np = numpy_module();
    nb::object arr = np.attr("asarray")(x);
    // float32 input keeps float32, and every other dtype becomes float64. A 1-D or 3-D input
    // raises.
    nb::object dtype = arr.attr("dtype").equal(np.attr("float32")) ? np.attr("float32") : np.attr("float64");
    if (nb::len(nb::object(arr.attr("shape"))) != 2)
      throw nb::value_error("the feature matrix must have two dimensions");
    if (view_array(np.attr("ascontiguousarray")(arr, "dtype"_a = dtype), in)) return;
  }
  copy_rows(x, in);
}

nb::object array_object(const sift::NpyArray& a, bool numpy) {
  if (a.dtype == sift::DType::Raw) return nb::bytes("", 0);
  size_t next = 0;
  nb::object list = nested_list(a, 0, next);
  if (!numpy) return list;
  nb::object np = numpy_module();
  // Non-numeric arrays let NumPy infer the dtype. Numeric arrays keep their stored element type.
  if (!a.is_numeric()) return np.attr("array")(list);
  return np.attr("array")(list, "dtype"_a = sift::dtype_name(a.dtype).data());
}

}  // namespace sift_host
