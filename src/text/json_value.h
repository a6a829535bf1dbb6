#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/float_format.h"

namespace text {

// A decoded JSON document, shaped like the host objects json.loads builds, so
// that the modules can apply the host's rules (truth value, int/float
// comparison) to configuration and model metadata.
struct JsonValue {
  enum class Kind { Null, False, True, Int, Float, String, Array, Object };
  using Member = std::pair<std::u32string, JsonValue>;

  Kind kind = Kind::Null;
  // Float: the value. Int: the value as the host's float(int) converts it,
  // except that an int too large for a double holds +-inf where the host
  // would raise OverflowError.
  double number = 0;
  // Int: the exact value in canonical decimal ("0", "-42"), so ints of any
  // size compare exactly and are written back unchanged.
  std::string digits;
  std::u32string string;
  std::vector<JsonValue> array;
  // In insertion order, keys unique, like a host dict.
  std::vector<Member> object;

  static JsonValue make_null() { return {}; }
  static JsonValue make_bool(bool value);
  static JsonValue make_int(std::int64_t value);
  // `decimal` must be canonical: an optional "-", then "0" or digits without
  // a leading zero, and never "-0".
  static JsonValue make_int(std::string decimal);
  static JsonValue make_float(double value);
  static JsonValue make_string(std::u32string value);
  static JsonValue make_array(std::vector<JsonValue> elements = {});
  // Later members replace the value of an earlier equal key in its place.
  static JsonValue make_object(std::vector<Member> members = {});

  // Dict assignment: replaces the value of an existing key in its place, or
  // appends the member.
  void set(std::u32string key, JsonValue value);
  // nullptr when absent (also when this is not an object).
  const JsonValue* find(std::u32string_view key) const;
  // The host's truth value of the decoded object.
  bool truthy() const;
  // The host's `value == n`: true for an equal Int or Float, and for
  // true/false against 1/0.
  bool equals_int(std::int64_t n) const;
  // The exact value of an Int that fits 64 bits; nullopt otherwise.
  std::optional<std::int64_t> as_int64() const;

  // Same kinds and contents; floats compare by value (-0.0 == 0.0, NaN never
  // equal), members in order.
  bool operator==(const JsonValue&) const = default;
};

inline JsonValue JsonValue::make_bool(bool value) {
  JsonValue v;
  v.kind = value ? Kind::True : Kind::False;
  return v;
}

inline JsonValue JsonValue::make_int(std::int64_t value) {
  JsonValue v;
  v.kind = Kind::Int;
  v.digits = std::to_string(value);
  v.number = static_cast<double>(value);
  return v;
}

inline JsonValue JsonValue::make_int(std::string decimal) {
  JsonValue v;
  v.kind = Kind::Int;
  v.number = parse_float(decimal);
  v.digits = std::move(decimal);
  return v;
}

inline JsonValue JsonValue::make_float(double value) {
  JsonValue v;
  v.kind = Kind::Float;
  v.number = value;
  return v;
}

inline JsonValue JsonValue::make_string(std::u32string value) {
  JsonValue v;
  v.kind = Kind::String;
  v.string = std::move(value);
  return v;
}

inline JsonValue JsonValue::make_array(std::vector<JsonValue> elements) {
  JsonValue v;
  v.kind = Kind::Array;
  v.array = std::move(elements);
  return v;
}

inline JsonValue JsonValue::make_object(std::vector<Member> members) {
  JsonValue v;
  v.kind = Kind::Object;
  for (auto& [key, value] : members) v.set(std::move(key), std::move(value));
  return v;
}

inline void JsonValue::set(std::u32string key, JsonValue value) {
  for (auto& member : object) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  object.emplace_back(std::move(key), std::move(value));
}

inline const JsonValue* JsonValue::find(std::u32string_view key) const {
  for (const auto& member : object) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

inline bool JsonValue::truthy() const {
  switch (kind) {
    case Kind::Null:
    case Kind::False:
      return false;
    case Kind::True:
      return true;
    case Kind::Int:
      return digits != "0";
    case Kind::Float:
      return number != 0;  // NaN is true, as in the host
    case Kind::String:
      return !string.empty();
    case Kind::Array:
      return !array.empty();
    case Kind::Object:
      return !object.empty();
  }
  return false;
}

inline bool JsonValue::equals_int(std::int64_t n) const {
  switch (kind) {
    case Kind::False:
      return n == 0;
    case Kind::True:
      return n == 1;
    case Kind::Int:
      return digits == std::to_string(n);
    case Kind::Float:
      // Exact comparison: converting n to double could round it.
      return std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63 &&
             static_cast<std::int64_t>(number) == n;
    default:
      return false;
  }
}

inline std::optional<std::int64_t> JsonValue::as_int64() const {
  if (kind != Kind::Int) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The host's json.loads on an already decoded text, or nullopt where it
// raises: whitespace is only space, tab, LF, CR; NaN, Infinity and -Infinity
// are accepted; control characters inside strings are rejected; \u escapes
// pair surrogates and keep lone ones; a leading U+FEFF and trailing text are
// errors; ints longer than the host's 4300-digit limit are errors. Nesting
// deeper than 1000 containers fails, where the host hits its recursion limit.
std::optional<JsonValue> parse_json(std::u32string_view text);

// The host's json.dumps(value, indent=1) with ensure_ascii: one member or
// element per line, one space of indent per level, "[]" and "{}" when empty,
// pure ASCII with \u escapes, floats as their repr (NaN, Infinity,
// -Infinity), no trailing newline.
std::string write_json(const JsonValue& value);

}  // namespace text
