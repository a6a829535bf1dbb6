// Arrays between the host and vemora_sift's core: NumPy arrays while NumPy imports, else
// memoryviews and nested lists, so that the module works without it.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "vemora_sift/npy.h"
#include "vemora_sift/scoring.h"

namespace sift_host {

namespace nb = nanobind;

// _numpy(): the array library, imported by name and cached in _np only once the import works.
nb::object numpy_module();
bool numpy_importable();

// A new, uninitialised host array of float32 or float64 and a pointer to its elements: a NumPy
// array when NumPy is importable, else a memoryview of the same shape and format.
template <typename T>
struct HostArray {
  nb::object object;
  T* data = nullptr;

  explicit HostArray(std::initializer_list<size_t> shape) {
    if (numpy_importable()) {
      nb::list dims;
      for (size_t d : shape) dims.append(d);
      nb::object np = numpy_module();
      object = np.attr("empty")(nb::tuple(dims), np.attr(std::is_same_v<T, float> ? "float32" : "float64"));
      Py_buffer view;
      if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
      data = static_cast<T*>(view.buf);  // stays valid while the array lives
      PyBuffer_Release(&view);
      return;
    }
    size_t count = 1;
    for (size_t d : shape) count *= d;
    data = new T[std::max<size_t>(count, 1)];
    nb::capsule owner(data, [](void* p) noexcept { delete[] static_cast<T*>(p); });
    object = nb::ndarray<nb::memview, T>(data, shape, owner).cast();
  }
};

nb::object probability_array(const sift::Probabilities& p);

using FloatRows = nb::ndarray<const float, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using DoubleRows = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// A feature matrix in single precision when the host's array holds float32, else in double.
struct MatrixInput {
  FloatRows floats;
  DoubleRows doubles;
  std::vector<double> copied;  // rows read element by element, when no array library helps
  sift::FeatureMatrix view;
};

// The host's feature matrix: an array viewed in place, converted by NumPy, or nested sequences
// of numbers read with the host's float().
void read_matrix(nb::handle x, MatrixInput& in);

// A stored array as the host sees it: a NumPy array of its element type and shape when NumPy
// is importable, else nested lists. A member that is no array at all comes back as bytes.
nb::object array_object(const sift::NpyArray& a, bool numpy);

}  // namespace sift_host
