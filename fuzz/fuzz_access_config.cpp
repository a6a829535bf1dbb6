// Arbitrary bytes as the access configuration file, through the tolerant reader: it must never
// crash, and whatever it yields must be a whole record that writes out as mode, allow, deny.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "access/config.h"
#include "text/json_value.h"
#include "text/utf8.h"

namespace {

namespace core = vemora::access;
using text::JsonValue;

bool is_list_of(const JsonValue* value, std::size_t size) {
  return value && value->kind == JsonValue::Kind::Array && value->array.size() == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const core::Config cfg = core::read_config(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string written = core::config_text(cfg);
  const auto decoded = text::decode_utf8_strict(written);
  if (!decoded) __builtin_trap();
  const auto doc = text::parse_json(*decoded);
  if (!doc || doc->kind != JsonValue::Kind::Object || doc->object.size() != 3) __builtin_trap();
  const JsonValue* mode = doc->find(U"mode");
  if (!mode || (mode->string != U"work" && mode->string != U"personal")) __builtin_trap();
  if (!is_list_of(doc->find(U"allow"), cfg.allow.size()) || !is_list_of(doc->find(U"deny"), cfg.deny.size()))
    __builtin_trap();
  return 0;
}
