// Decodes NPY arrays, the members of the model archive, as NumPy's loader does: the header's
// fields, then the element data in either order; and buffers of the host laid out in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sift {

// The first bytes of every NPY file.
inline constexpr std::string_view kNpyMagic = "\x93NUMPY";

// Element types of the arrays we read. `Raw` is an archive member that is not
// an NPY array at all: NumPy's loader hands such a member out as plain bytes,
// so it is a value of its own rather than a read error.
enum class DType { Bool, I8, I16, I32, I64, U8, U16, U32, U64, F16, F32, F64, Unicode, Bytes, Raw };

// One array, converted once into row-major (C) order whatever its stored order.
//  - Bool, integer and float dtypes fill `f64` (integers beyond 2^53 rounded as
//    NumPy's float64 conversion rounds them).
//  - Bool and integer dtypes also fill `i64` exactly; uint64 values above
//    INT64_MAX saturate to INT64_MAX, which is out of range for any index the
//    model can hold, just as the true value is.
//  - Unicode and Bytes fill `strings`, one per element, trailing NULs stripped
//    as NumPy strips them; Bytes elements hold code points 0..255.
//  - Raw has the shape {0} and no values.
struct NpyArray {
  DType dtype = DType::F64;
  std::vector<std::int64_t> shape;
  std::vector<double> f64;
  std::vector<std::int64_t> i64;
  std::vector<std::u32string> strings;

  // Number of elements: the product of `shape` (1 for a 0-d array).
  std::size_t size() const;
  bool is_numeric() const;
  bool is_integer() const;  // Bool counts as integer: NumPy does arithmetic on it as 0/1
  // Float16 and float32 values: arithmetic on them must stay in single precision.
  bool single_precision() const;
};

// NumPy's name of a numeric element type, as its dtype argument takes it.
std::string_view dtype_name(DType t);

// Parses one NPY file (format versions 1.0, 2.0 and 3.0) the way NumPy's
// loader does with pickles disallowed: anything NumPy refuses is refused,
// with a reason in `error` (a header it could not parse, data shorter than
// the header claims, object dtype). Bytes after the data are ignored, as
// NumPy ignores them. We also refuse some arrays NumPy would load:
//  - structured, complex, datetime and extended-precision dtypes, and type
//    strings in NumPy's comma/repeat notation ("1f4", "f4,i4");
//  - a Unicode element above U+10FFFF (NumPy loads it but cannot turn it
//    into a string later);
//  - a zero-width string array of more than a few thousand elements (NumPy
//    stores none of them; we would have to materialise every empty string).
std::optional<NpyArray> parse_npy(std::string_view bytes, std::string* error = nullptr);

// The elements a buffer exporter lays out in memory, read into the same form as a stored array
// (row-major order, the same element types). `format` is one struct-module code of a bool,
// integer or float, after an optional byte-order mark ("d", "<f", ">q", "?"); `itemsize` is its
// width in bytes, and `strides` the bytes (of either sign) from one element to the next along
// each axis. nullopt for any other format.
std::optional<NpyArray> array_from_memory(std::string_view format, std::size_t itemsize, const void* data,
                                          std::span<const std::int64_t> shape, std::span<const std::int64_t> strides);

}  // namespace sift
