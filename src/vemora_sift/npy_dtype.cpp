/*
 * Turns a header's descr value, or a struct-module format, into an ElementType of dtype, byte
 * width and byte order. parse_type_string tries, in order: a lone one-character code, then a kind
 * letter followed by a byte count, and last a whole NumPy type name. parse_descr recurses through
 * (dtype, shape) subarray tuples and multiplies their dimensions into a running count. Anything
 * unrecognised ends in fail() with "unsupported dtype".
 */
#include "vemora_sift/npy_dtype.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "vemora_sift/npy_error.h"

namespace sift {
namespace {

// The default gives 8 for I64, U64 and F64, and also for any non-numeric dtype passed in.
std::size_t numeric_size(DType dtype) {
  switch (dtype) {
    case DType::Bool:
    case DType::I8:
    case DType::U8:
      return 1;
    case DType::I16:
    case DType::U16:
    case DType::F16:
      return 2;
    case DType::I32:
    case DType::U32:
    case DType::F32:
      return 4;
    default:
      return 8;
  }
}

std::optional<ElementType> from_code(char code) {
  // The l/L, p/P and n/N codes map to 8-byte types here whatever the platform.
  static constexpr std::array<std::pair<char, DType>, 18> kCodes = {{
      {'?', DType::Bool},
      {'b', DType::I8},
      {'B', DType::U8},
      {'h', DType::I16},
      {'H', DType::U16},
      {'i', DType::I32},
      {'I', DType::U32},
      {'l', DType::I64},
      {'L', DType::U64},
      {'q', DType::I64},
      {'Q', DType::U64},
      {'p', DType::I64},
      {'P', DType::U64},
      {'n', DType::I64},
      {'N', DType::U64},
      {'e', DType::F16},
      {'f', DType::F32},
      {'d', DType::F64},
  }};
  switch (code) {
    case 'U':
      // Lone string codes carry no length: 'U' and 'S' give width 0, and 'c' gives a one-byte
      // Bytes element.
      return ElementType{DType::Unicode, 0};
    case 'S':
    case 'a':
      return ElementType{DType::Bytes, 0};
    case 'c':
      return ElementType{DType::Bytes, 1};
    default:
      break;
  }
  for (const auto& [c, dtype] : kCodes) {
    if (c == code) return ElementType{dtype, numeric_size(dtype)};
  }
  return std::nullopt;
}

// NumPy reads the size with strtol: leading C whitespace and a sign pass.
std::optional<long long> parse_size(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A sign with no digits, or empty text, gives nullopt, as does any non-digit after the digits.
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Refusing above INT_MAX digit by digit keeps value from overflowing long long.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<ElementType> from_kind_and_size(char kind, long long size) {
  constexpr std::array<DType, 4> kSigned = {DType::I8, DType::I16, DType::I32, DType::I64};
  constexpr std::array<DType, 4> kUnsigned = {DType::U8, DType::U16, DType::U32, DType::U64};
  // log2 of a power-of-two size, else -1. Size 8 gives 3, which picks I64 or U64; size 3 gives -1
  // and is refused.
  const int log2 = size > 0 && std::has_single_bit(static_cast<unsigned long long>(size))
                       ? std::countr_zero(static_cast<unsigned long long>(size))
                       : -1;
  switch (kind) {
    case 'b':
      if (size == 1) return ElementType{DType::Bool, 1};
      break;
    case 'i':
    case 'u':
      if (log2 >= 0 && log2 <= 3)
        return ElementType{(kind == 'i' ? kSigned : kUnsigned)[log2], static_cast<std::size_t>(size)};
      break;
    case 'f':
      if (size == 2) return ElementType{DType::F16, 2};
      if (size == 4) return ElementType{DType::F32, 4};
      if (size == 8) return ElementType{DType::F64, 8};
      break;
    case 'U':
      // The count is in characters of 4 bytes each, and the bound keeps the byte width within
      // INT_MAX.
      if (size >= 0 && size <= std::numeric_limits<int>::max() / 4)
        return ElementType{DType::Unicode, static_cast<std::size_t>(size) * 4};
      break;
    case 'S':
    case 'a':
      // A Bytes width may be any non-negative count, including 0.
      if (size >= 0) return ElementType{DType::Bytes, static_cast<std::size_t>(size)};
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<ElementType> from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, DType>, 37> kNames = {{
      {"bool", DType::Bool},     {"bool_", DType::Bool},   {"byte", DType::I8},         {"ubyte", DType::U8},
      {"short", DType::I16},     {"ushort", DType::U16},   {"intc", DType::I32},        {"uintc", DType::U32},
      {"int", DType::I64},       {"int_", DType::I64},     {"intp", DType::I64},        {"long", DType::I64},
      {"longlong", DType::I64},  {"uint", DType::U64},     {"uintp", DType::U64},       {"ulong", DType::U64},
      {"ulonglong", DType::U64}, {"int8", DType::I8},      {"int16", DType::I16},       {"int32", DType::I32},
      {"int64", DType::I64},     {"uint8", DType::U8},     {"uint16", DType::U16},      {"uint32", DType::U32},
      {"uint64", DType::U64},    {"half", DType::F16},     {"float16", DType::F16},     {"single", DType::F32},
      {"float32", DType::F32},   {"double", DType::F64},   {"float", DType::F64},       {"float64", DType::F64},
      {"str", DType::Unicode},   {"str_", DType::Unicode}, {"unicode", DType::Unicode}, {"bytes", DType::Bytes},
      {"bytes_", DType::Bytes},
  }};
  for (const auto& [n, dtype] : kNames) {
    if (n != name) continue;
    const bool text = dtype == DType::Unicode || dtype == DType::Bytes;
    // Names carry no width for 'str' or 'bytes', so those give width 0.
    return ElementType{dtype, text ? 0 : numeric_size(dtype)};
  }
  return std::nullopt;
}

ElementType parse_type_string(std::u32string_view descr) {
  std::string ascii;
  for (char32_t c : descr) {
    // Non-ASCII characters cannot name a dtype.
    if (c >= 0x80) fail("unsupported dtype");
    ascii.push_back(static_cast<char>(c));
  }
  std::string_view rest = ascii;
  bool big_endian = false;
  // Only '>' marks big-endian; '<', '=' and '|' all leave little-endian.
  if (!rest.empty() && std::string_view("<>=|").find(rest.front()) != std::string_view::npos) {
    big_endian = rest.front() == '>';
    rest.remove_prefix(1);
  }
  std::optional<ElementType> type;
  // One remaining character is a code: '<f' gives F32. Longer text splits into kind and size:
  // '<f8' is kind 'f' with size 8, giving F64.
  if (rest.size() == 1) {
    type = from_code(rest.front());
  } else if (rest.size() > 1) {
    if (const auto size = parse_size(rest.substr(1))) type = from_kind_and_size(rest.front(), *size);
  }
  // Names are matched against the whole string, prefix included. 'float64' fails the kind/size
  // path, since "loat64" is no number, and then matches here; '<float64' matches nothing.
  if (!type) type = from_name(ascii);
  if (!type) fail("unsupported dtype");
  type->big_endian = big_endian;
  return *type;
}

}  // namespace

// A type string, or a (dtype, shape) tuple for a subarray dtype, whose
// element count is multiplied into `subarray_elements`. NumPy folds the
// subarray axes into the array's, which reads back only when the subarray
// holds one element or the array none. (A list would be a structured dtype.)
ElementType parse_descr(const Literal& descr, std::uint64_t& subarray_elements) {
  // A nested tuple recurses on its base first, so (('<f4', 2), 3) accumulates 2 * 3 = 6.
  if (descr.kind == Literal::Kind::Str) return parse_type_string(descr.str);
  if (descr.kind != Literal::Kind::Tuple || descr.items.size() < 2) fail("unsupported dtype");
  const ElementType base = parse_descr(descr.items[0], subarray_elements);
  const Literal& shape = descr.items[1];
  const std::vector<Literal> single_dim = {shape};
  // A bare integer shape counts as one dimension: ('<f4', 3) reads like ('<f4', (3,)).
  const std::vector<Literal>& dims = shape.kind == Literal::Kind::Tuple ? shape.items : single_dim;
  constexpr std::uint64_t kMaxBytes = std::numeric_limits<int>::max();
  for (const Literal& dim : dims) {
    // Each dimension must be an integer from 0 to INT_MAX; -0 passes as 0.
    if (dim.kind != Literal::Kind::Int || (dim.negative && dim.magnitude != 0) || dim.magnitude > kMaxBytes) {
      fail("invalid subarray shape");
    }
    // Clamped at INT_MAX + 1: each factor is at most INT_MAX, so the product stays far inside 64
    // bits and still trips the size check below. A zero dimension makes the count 0 for good.
    subarray_elements = std::min(subarray_elements * dim.magnitude, kMaxBytes + 1);
  }
  // A base of width 0, such as plain 'U', passes whatever the count.
  if (subarray_elements * base.itemsize > kMaxBytes) fail("subarray dtype too large");
  return base;
}

// The element type a struct-module format names, or nullopt. The byte-order mark also fixes the
// code's width, so the kind comes from the code and the width from the exporter's item size.
std::optional<ElementType> from_format(std::string_view format, std::size_t itemsize) {
  // No mark, '@' or '=' keeps native order; '<' sets little-endian, and '>' and '!' set
  // big-endian.
  bool big_endian = std::endian::native == std::endian::big;
  if (!format.empty() && std::string_view("@=<>!").find(format.front()) != std::string_view::npos) {
    if (format.front() == '<' || format.front() == '>' || format.front() == '!') big_endian = format.front() != '<';
    format.remove_prefix(1);
  }
  // Exactly one code must remain, so repeat counts such as "2d" are refused.
  if (format.size() != 1) return std::nullopt;
  const char code = format.front();
  char kind;
  if (code == '?')
    kind = 'b';
  else if (std::string_view("bhilqn").find(code) != std::string_view::npos)
    kind = 'i';
  else if (std::string_view("BHILQN").find(code) != std::string_view::npos)
    kind = 'u';
  else if (std::string_view("efd").find(code) != std::string_view::npos)
    kind = 'f';
  else
    return std::nullopt;
  // The width comes from itemsize, not from the code. 'l' with itemsize 4 gives int32, 'd' with
  // itemsize 4 gives F32, and a width from_kind_and_size refuses gives nullopt.
  std::optional<ElementType> type = from_kind_and_size(kind, static_cast<long long>(itemsize));
  if (type) type->big_endian = big_endian;
  return type;
}

std::string_view dtype_name(DType t) {
  // Every dtype not listed, the string and Raw dtypes among them, falls to the default and reads
  // "float64".
  switch (t) {
    case DType::Bool:
      return "bool";
    case DType::I8:
      return "int8";
    case DType::I16:
      return "int16";
    case DType::I32:
      return "int32";
    case DType::I64:
      return "int64";
    case DType::U8:
      return "uint8";
    case DType::U16:
      return "uint16";
    case DType::U32:
      return "uint32";
    case DType::U64:
      return "uint64";
    case DType::F16:
      return "float16";
    case DType::F32:
      return "float32";
    default:
      return "float64";
  }
}

}  // namespace sift
