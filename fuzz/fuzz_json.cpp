// Bytes -> the three UTF-8 decoders -> parse_json -> write_json -> parse_json.
// Nothing may crash; the decoders must agree with each other, and a parsed
// value must survive writing and reading back.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/json_value.h"
#include "text/utf8.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A high surrogate directly before a low one, both lone, is written as an
// escaped pair that reads back as one code point (the host does the same).
bool has_split_pair(const std::u32string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) return true;
  }
  return false;
}

// Values whose round trip is not an identity: NaN never equals itself.
bool changes_on_round_trip(const text::JsonValue& v) {
  using Kind = text::JsonValue::Kind;
  switch (v.kind) {
    case Kind::Float:
      return std::isnan(v.number);
    case Kind::String:
      return has_split_pair(v.string);
    case Kind::Array:
      for (const auto& element : v.array) {
        if (changes_on_round_trip(element)) return true;
      }
      return false;
    case Kind::Object:
      for (const auto& [key, value] : v.object) {
        if (has_split_pair(key) || changes_on_round_trip(value)) return true;
      }
      return false;
    default:
      return false;
  }
}

void round_trip(std::u32string_view document) {
  const auto value = text::parse_json(document);
  if (!value) return;
  const std::string written = text::write_json(*value);
  const auto decoded = text::decode_utf8_strict(written);
  check(decoded.has_value());
  const auto again = text::parse_json(*decoded);
  check(again.has_value());
  check(text::write_json(*again) == written);
  if (!changes_on_round_trip(*value)) check(*again == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u32string replaced = text::decode_utf8_replace(bytes);
  const auto strict = text::decode_utf8_strict(bytes);
  if (strict) check(*strict == replaced);
  // surrogateescape loses nothing, and surrogatepass re-encodes valid text as it was
  const std::u32string escaped = text::decode_utf8_surrogateescape(bytes);
  check(text::encode_utf8_surrogateescape(escaped) == std::string(bytes));
  if (strict) check(text::encode_utf8_surrogatepass(*strict) == bytes);

  round_trip(replaced);
  round_trip(escaped);
  return 0;
}
