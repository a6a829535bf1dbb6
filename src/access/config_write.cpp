/*
 * Builds the record a save writes and turns a record into its JSON object and its file text.
 * output_record passes each root list through canonical_set, config_json lays the record out as
 * mode, allow, deny, and config_text writes that object out with text::write_json.
 */
#include <algorithm>

#include "access/canonical.h"
#include "access/config.h"

namespace vemora::access {
namespace {

using text::JsonValue;

std::vector<std::u32string> canonical_set(const std::vector<std::u32string>& entries) {
  std::vector<std::u32string> roots;
  roots.reserve(entries.size());
  for (const std::u32string& entry : entries) roots.push_back(norm(entry));
  std::sort(roots.begin(), roots.end());
  // Each entry is canonicalised before sorting, so order and duplicates are judged on norm forms;
  // unique drops only adjacent equals, which is why the sort must come first, and two entries
  // whose forms match leave one.
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

JsonValue string_list(const std::vector<std::u32string>& items) {
  std::vector<JsonValue> elements;
  elements.reserve(items.size());
  for (const std::u32string& item : items) elements.push_back(JsonValue::make_string(item));
  return JsonValue::make_array(std::move(elements));
}

}  // namespace

Config output_record(bool work, const std::vector<std::u32string>& allow, const std::vector<std::u32string>& deny) {
  Config record;
  record.mode = work ? Mode::Work : Mode::Personal;
  record.allow = canonical_set(allow);
  record.deny = canonical_set(deny);
  return record;
}

JsonValue config_json(const Config& cfg) {
  return JsonValue::make_object({{U"mode", JsonValue::make_string(cfg.mode == Mode::Work ? U"work" : U"personal")},
                                 {U"allow", string_list(cfg.allow)},
                                 {U"deny", string_list(cfg.deny)}});
}

std::string config_text(const Config& cfg) {
  return text::write_json(config_json(cfg));
}

}  // namespace vemora::access
