#include <new>
#include <optional>

#include "access/canonical.h"
#include "access/config.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vemora::access {
namespace {

using text::JsonValue;

// The roots under one key, or nullopt when the step fails.
std::optional<std::vector<std::u32string>> read_roots(const JsonValue* value) {
  std::vector<std::u32string> roots;
  if (!value) return roots;
  // Iterating a string would turn "/home" into the root "/" and some relative letters.
  if (value->kind != JsonValue::Kind::Array) return std::nullopt;
  for (const JsonValue& element : value->array) {
    if (!element.truthy()) continue;
    if (element.kind != JsonValue::Kind::String) return std::nullopt;
    roots.push_back(norm(element.string));
  }
  return roots;
}

void read_fields(const JsonValue& doc, Config& cfg) {
  if (doc.kind != JsonValue::Kind::Object) return;
  const JsonValue* mode = doc.find(U"mode");
  if (mode && mode->kind == JsonValue::Kind::String && text::lower(mode->string) == U"work") cfg.mode = Mode::Work;
  std::optional<std::vector<std::u32string>> allow = read_roots(doc.find(U"allow"));
  if (!allow) return;
  cfg.allow = std::move(*allow);
  std::optional<std::vector<std::u32string>> deny = read_roots(doc.find(U"deny"));
  if (!deny) return;
  cfg.deny = std::move(*deny);
}

}  // namespace

Config read_config(std::string_view bytes) {
  Config cfg;
  const std::optional<std::u32string> decoded = text::decode_utf8_strict(bytes);
  if (!decoded) return cfg;
  const std::optional<JsonValue> doc = text::parse_json(*decoded);
  if (!doc) return cfg;
  try {
    read_fields(*doc, cfg);
  } catch (const std::bad_alloc&) {
    throw;  // says nothing about the file: the caller must not take a partial record for it
  } catch (const std::exception&) {
    // A root that cannot be canonicalised (working directory gone): keep what was read.
  }
  cfg.denied_folders = DeniedFolders::of(cfg.deny);
  return cfg;
}

}  // namespace vemora::access
