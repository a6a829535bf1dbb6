/*
 * Reads one NPY file in stages. It checks the magic and version, decodes the header text, and
 * parses it as a Python literal dict with exactly the keys descr, fortran_order and shape. It then
 * checks the element count against the bytes that follow and converts the elements into NpyArray's
 * f64, i64 or strings vectors, reordering Fortran-ordered data into C order. array_from_memory
 * reuses the same numeric converter after packing a strided buffer into one contiguous row-major
 * block. Failures inside read_npy are caught by parse_npy as NpyError and become nullopt with the
 * reason.
 */
#include "vemora_sift/npy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "text/newlines.h"
#include "text/utf8.h"
#include "vemora_sift/npy_dtype.h"
#include "vemora_sift/npy_error.h"
#include "vemora_sift/py_literal.h"

namespace sift {
namespace {

// NumPy refuses longer headers when pickles are disallowed.
constexpr std::size_t kMaxHeaderChars = 10000;
// The host's tokenizer gives up at this many open brackets.
constexpr std::size_t kMaxDims = 64;
// Cap on elements of a zero-width string type, whose count the data length cannot bound.
constexpr std::size_t kMaxZeroWidthElements = 4096;
constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// ---------------------------------------------------------------------------
// Element data.

std::uint64_t load_uint(const unsigned char* p, std::size_t size, bool big_endian) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < size; ++k) {
    // Takes bytes from the most significant end first: little-endian {0x01, 0x02} reads 0x02 and
    // then 0x01, giving 0x0201. size must be at most 8.
    const unsigned char byte = big_endian ? p[k] : p[size - 1 - k];
    value = (value << 8) | byte;
  }
  return value;
}

double half_to_double(std::uint16_t bits) {
  // IEEE binary16 layout: a sign bit, 5 exponent bits with bias 15, and 10 mantissa bits.
  const int exponent = (bits >> 10) & 0x1F;
  const int mantissa = bits & 0x3FF;
  double magnitude;
  if (exponent == 0) {
    // Subnormal: 2^(1-15) times mantissa/1024 is mantissa * 2^-24, and mantissa 0 gives zero.
    magnitude = std::ldexp(mantissa, -24);
  } else if (exponent == 0x1F) {
    magnitude = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else {
    // Normal: the implicit leading 1 is added as 0x400 and scaled by 2^(exponent-15-10), so
    // exponent 15 with mantissa 0 gives 1024 * 2^-10 = 1.0.
    magnitude = std::ldexp(mantissa | 0x400, exponent - 25);
  }
  return (bits & 0x8000) ? -magnitude : magnitude;
}

void read_numbers(const ElementType& type, const unsigned char* data, std::size_t count, NpyArray& array) {
  // Bool and integer dtypes fill both i64 and f64; float dtypes fill only f64.
  const bool integer = array.is_integer();
  array.f64.reserve(count);
  if (integer) array.i64.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint64_t raw = load_uint(data + n * type.itemsize, type.itemsize, type.big_endian);
    // Used for sign extension: the value is moved to the top of 64 bits and shifted back
    // arithmetically. An int8 byte 0xFF with shift 56 gives -1.
    const unsigned shift = 64 - 8 * static_cast<unsigned>(type.itemsize);
    switch (type.dtype) {
      case DType::Bool:
        array.i64.push_back(raw != 0);
        break;
      case DType::I8:
      case DType::I16:
      case DType::I32:
      case DType::I64:
        array.i64.push_back(static_cast<std::int64_t>(raw << shift) >> shift);
        break;
      case DType::U8:
      case DType::U16:
      case DType::U32:
      case DType::U64:
        // i64 saturates, while f64 takes the raw value rounded to double. The continue skips the
        // push below, which would copy the saturated value.
        array.i64.push_back(static_cast<std::int64_t>(std::min(raw, kInt64Max)));
        array.f64.push_back(static_cast<double>(raw));
        continue;
      case DType::F16:
        array.f64.push_back(half_to_double(static_cast<std::uint16_t>(raw)));
        continue;
      case DType::F32:
        array.f64.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
        continue;
      default:
        array.f64.push_back(std::bit_cast<double>(raw));
        continue;
    }
    // Reached only by the Bool and signed cases, which leave the loop with break; their f64 value
    // is the exact i64 converted.
    array.f64.push_back(static_cast<double>(array.i64.back()));
  }
}

void read_strings(const ElementType& type, const unsigned char* data, std::size_t count, NpyArray& array) {
  // Unicode elements are 4-byte UTF-32 units and Bytes elements single bytes, so a Unicode
  // itemsize of 12 gives 3 code points.
  const std::size_t unit = type.dtype == DType::Unicode ? 4 : 1;
  const std::size_t length = type.itemsize / unit;
  array.strings.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    std::u32string element(length, U'\0');
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint64_t c = load_uint(data + n * type.itemsize + k * unit, unit, type.big_endian);
      if (c > 0x10FFFF) fail("string element beyond U+10FFFF");
      element[k] = static_cast<char32_t>(c);
    }
    // Only trailing NULs go; interior ones stay. For an all-NUL element, npos + 1 wraps to 0 and
    // the whole string is erased.
    element.erase(element.find_last_not_of(U'\0') + 1);
    array.strings.push_back(std::move(element));
  }
}

// Fortran-ordered data is the transpose of C-ordered data: walk the C index
// space and pick each element from its column-major offset.
template <class T>
void fortran_to_c_order(std::vector<T>& values, const std::vector<std::int64_t>& shape) {
  // With fewer than two axes both orders coincide. Empty vectors return at once, so the vectors a
  // dtype leaves unfilled pass through untouched.
  if (shape.size() < 2 || values.empty()) return;
  const std::size_t ndim = shape.size();
  std::vector<std::size_t> stride(ndim, 1);
  // Column-major strides in elements: shape {2,3} gives {1,2}.
  for (std::size_t k = 1; k < ndim; ++k) stride[k] = stride[k - 1] * static_cast<std::size_t>(shape[k - 1]);
  std::vector<std::size_t> index(ndim, 0);
  std::vector<T> out;
  out.reserve(values.size());
  std::size_t offset = 0;
  // index walks C order with the last axis fastest, and offset tracks that index's column-major
  // position. For shape {2,3} the offsets read are 0, 2, 4, 1, 3, 5.
  for (std::size_t n = 0; n < values.size(); ++n) {
    out.push_back(std::move(values[offset]));
    for (std::size_t k = ndim; k-- > 0;) {
      if (++index[k] < static_cast<std::size_t>(shape[k])) {
        offset += stride[k];
        break;
      }
      // The axis wrapped, so its stride steps (index[k] - 1 of them) are taken back before
      // carrying into the next outer axis.
      offset -= stride[k] * (index[k] - 1);
      index[k] = 0;
    }
  }
  values = std::move(out);
}

// ---------------------------------------------------------------------------

struct Header {
  ElementType type;
  // Product of the descr's subarray dimensions, 1 for a plain type string.
  std::uint64_t subarray_elements = 1;
  bool fortran_order = false;
  std::vector<std::int64_t> shape;
};

std::u32string decode_header(std::string_view bytes, bool utf8) {
  std::u32string text;
  if (utf8) {
    auto decoded = text::decode_utf8_strict(bytes);
    if (!decoded) fail("header is not UTF-8");
    text = std::move(*decoded);
  } else {
    for (const char byte : bytes) text.push_back(static_cast<unsigned char>(byte));  // latin-1
  }
  // The length limit counts decoded characters, not bytes.
  if (text.size() > kMaxHeaderChars) fail("header too long");
  if (text.find(U'\0') != std::u32string::npos) fail("NUL in header");
  // The host's tokenizer reads CR LF and lone CR as LF; literal_eval strips leading spaces and
  // tabs before parsing.
  std::u32string translated = text::universal_newlines(text);
  // An all-blank header gives npos here, and erase(0, npos) leaves the text empty.
  translated.erase(0, translated.find_first_not_of(U" \t"));
  return translated;
}

Dialect dialect_for(int major, std::string_view header_bytes) {
  // Version 3 gets the default Dialect. Versions 1 and 2 get one whose second field is true when
  // the header's last line break is a LF, or when it has none.
  if (major == 3) return {};
  const std::size_t last_break = header_bytes.find_last_of("\r\n");
  return {true, last_break == std::string_view::npos || header_bytes[last_break] == '\n'};
}

Header read_header_literal(std::u32string text, Dialect dialect) {
  const Literal root = read_py_literal(std::move(text), dialect);
  if (root.kind != Literal::Kind::Dict) fail("header is not a dict");
  const Literal* descr = nullptr;
  const Literal* fortran_order = nullptr;
  const Literal* shape = nullptr;
  // Items alternate key and value. A repeated key overwrites the earlier pointer, so the last
  // value wins here.
  for (std::size_t i = 0; i < root.items.size(); i += 2) {
    const Literal& key = root.items[i];
    const Literal* value = &root.items[i + 1];
    if (key.kind != Literal::Kind::Str) fail("unexpected header key");
    if (key.str == U"descr") {
      descr = value;
    } else if (key.str == U"fortran_order") {
      fortran_order = value;
    } else if (key.str == U"shape") {
      shape = value;
    } else {
      fail("unexpected header key");
    }
  }
  if (!descr || !fortran_order || !shape) fail("header key missing");
  if (shape->kind != Literal::Kind::Tuple) fail("shape is not a tuple");
  if (fortran_order->kind != Literal::Kind::Bool) fail("fortran_order is not a bool");

  Header header;
  header.type = parse_descr(*descr, header.subarray_elements);
  header.fortran_order = fortran_order->truth;
  for (const Literal& dim : shape->items) {
    if (dim.kind != Literal::Kind::Int) fail("shape is not a tuple of integers");
    // -0 passes as a dimension of 0, because only a non-zero magnitude with a minus sign is
    // refused.
    if (dim.negative && dim.magnitude != 0) fail("negative dimension");
    if (dim.magnitude > kInt64Max) fail("dimension too large");
    header.shape.push_back(static_cast<std::int64_t>(dim.magnitude));
  }
  // The limit is checked after every dimension has been read and validated.
  if (header.shape.size() > kMaxDims) fail("too many dimensions");
  return header;
}

// Element count, refusing what NumPy refuses: a product of the non-zero
// dimensions or a byte size that overflows a signed 64-bit integer.
std::size_t element_count(const Header& header) {
  // Zero dimensions stay out of the product so that the overflow check still covers the rest.
  // Shape (0, 2^62, 4) fails although it holds no elements.
  std::uint64_t product = 1;
  bool empty = false;
  for (const std::int64_t dim : header.shape) {
    if (dim == 0) {
      empty = true;
    } else if (product > kInt64Max / static_cast<std::uint64_t>(dim)) {
      fail("array too big");
    } else {
      product *= static_cast<std::uint64_t>(dim);
    }
  }
  // The byte-size check; a zero itemsize skips it.
  if (header.type.itemsize > 0 && product > kInt64Max / header.type.itemsize) fail("array too big");
  return empty ? 0 : static_cast<std::size_t>(product);
}

NpyArray read_npy(std::string_view bytes) {
  if (bytes.size() < kNpyMagic.size() + 2 || bytes.substr(0, kNpyMagic.size()) != kNpyMagic) fail("not an NPY file");
  // The version bytes follow the six-byte magic.
  const int major = static_cast<unsigned char>(bytes[6]);
  const int minor = static_cast<unsigned char>(bytes[7]);
  if (minor != 0 || major < 1 || major > 3) fail("unsupported NPY version");
  // The header length is a little-endian field of 2 bytes in version 1 and 4 bytes in versions 2
  // and 3.
  const std::size_t length_size = major == 1 ? 2 : 4;
  if (bytes.size() < 8 + length_size) fail("truncated NPY header");
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t header_length = load_uint(raw + 8, length_size, false);
  const std::size_t data_start = 8 + length_size + header_length;
  if (bytes.size() < data_start) fail("truncated NPY header");

  const std::string_view header_bytes = bytes.substr(8 + length_size, header_length);
  // Version 3 headers are decoded as UTF-8, earlier ones byte for byte as latin-1.
  const Header header = read_header_literal(decode_header(header_bytes, major == 3), dialect_for(major, header_bytes));
  const std::size_t count = element_count(header);
  // A subarray holding more than one element is refused unless the array itself has no elements.
  if (header.subarray_elements != 1 && count != 0) fail("subarray dtype does not fold into the shape");
  // Dividing rather than multiplying keeps count * itemsize from overflowing. For example, 10 data
  // bytes with itemsize 4 allow at most 2 elements.
  if (header.type.itemsize == 0 ? count > kMaxZeroWidthElements
                                : count > (bytes.size() - data_start) / header.type.itemsize) {
    fail("array data shorter than its header claims");
  }

  NpyArray array;
  array.dtype = header.type.dtype;
  array.shape = header.shape;
  // Anything not numeric goes to read_strings.
  if (array.is_numeric()) {
    read_numbers(header.type, raw + data_start, count, array);
  } else {
    read_strings(header.type, raw + data_start, count, array);
  }
  // Each vector is reordered on its own.
  if (header.fortran_order) {
    fortran_to_c_order(array.f64, array.shape);
    fortran_to_c_order(array.i64, array.shape);
    fortran_to_c_order(array.strings, array.shape);
  }
  return array;
}

}  // namespace

std::size_t NpyArray::size() const {
  // An empty shape gives 1, the single element of a 0-d array; any zero dimension gives 0.
  std::size_t product = 1;
  for (const std::int64_t dim : shape) product *= static_cast<std::size_t>(dim);
  return product;
}

bool NpyArray::is_numeric() const {
  return dtype != DType::Unicode && dtype != DType::Bytes && dtype != DType::Raw;
}

bool NpyArray::is_integer() const {
  // True for Bool and the integer dtypes: numeric, but neither float16/32 nor float64.
  return is_numeric() && !single_precision() && dtype != DType::F64;
}

bool NpyArray::single_precision() const {
  return dtype == DType::F16 || dtype == DType::F32;
}

std::optional<NpyArray> array_from_memory(std::string_view format, std::size_t itemsize, const void* data,
                                          std::span<const std::int64_t> shape, std::span<const std::int64_t> strides) {
  const std::optional<ElementType> type = from_format(format, itemsize);
  // Also refused when strides and shape differ in length.
  if (!type || strides.size() != shape.size()) return std::nullopt;
  NpyArray array;
  array.dtype = type->dtype;
  array.shape.assign(shape.begin(), shape.end());
  const std::size_t count = array.size();
  // Gathered into one row-major block first, which the archive reader's conversion then reads.
  std::vector<unsigned char> packed(count * itemsize);
  std::vector<std::int64_t> index(shape.size(), 0);
  const auto* base = static_cast<const unsigned char*>(data);
  std::ptrdiff_t offset = 0;
  for (std::size_t n = 0; n < count; ++n) {
    std::copy_n(base + offset, itemsize, packed.data() + n * itemsize);
    for (std::size_t k = shape.size(); k-- > 0;) {
      // offset moves one stride per step, and strides may be negative. When an axis wraps,
      // index[k] equals shape[k], so subtracting strides[k] * index[k] returns to the axis start
      // before carrying outward. Any zero dimension makes count 0, and nothing is read.
      offset += strides[k];
      if (++index[k] < shape[k]) break;
      offset -= strides[k] * index[k];
      index[k] = 0;
    }
  }
  // Byte order comes from the format's mark, or from the native order when there is none.
  read_numbers(*type, packed.data(), count, array);
  return array;
}

std::optional<NpyArray> parse_npy(std::string_view bytes, std::string* error) {
  try {
    return read_npy(bytes);
  } catch (const NpyError& e) {
    // error is written only on failure, and only when a pointer was given.
    if (error) *error = e.reason;
    return std::nullopt;
  }
}

}  // namespace sift
