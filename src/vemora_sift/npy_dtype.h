// Reads NumPy's dtype descriptors: type strings ("<f8", "|b1", ">U5"), one-letter codes such as
// "d", plain names such as "float64", subarray tuples, and the struct-module formats of buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vemora_sift/npy.h"
#include "vemora_sift/py_literal.h"

namespace sift {

struct ElementType {
  DType dtype;
  std::size_t itemsize;
  bool big_endian = false;
  ElementType(DType d = DType::F64, std::size_t size = 0) : dtype(d), itemsize(size) {}
};

// A header's descr: a type string, or a (dtype, shape) tuple for a subarray dtype, whose element
// count is multiplied into `subarray_elements`. Throws NpyError for anything else.
ElementType parse_descr(const Literal& descr, std::uint64_t& subarray_elements);

// The element type a struct-module format names, or nullopt. The byte-order mark also fixes the
// code's width, so the kind comes from the code and the width from the exporter's item size.
std::optional<ElementType> from_format(std::string_view format, std::size_t itemsize);

}  // namespace sift
