// The configuration record, its file's location, and how the file is read and written.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/denied_folders.h"
#include "text/json_value.h"

namespace vemora::access {

enum class Mode { Personal, Work };

// Roots are in canonical form. The default record (personal, no roots) permits every path.
struct Config {
  Mode mode = Mode::Personal;
  std::vector<std::u32string> allow;
  std::vector<std::u32string> deny;
  // The deny roots that were folders when the record was read, by identity; null for none.
  std::shared_ptr<const DeniedFolders> denied_folders;

  bool operator==(const Config& other) const {
    return mode == other.mode && allow == other.allow && deny == other.deny;
  }
};

inline constexpr std::u32string_view kConfigName = U"vemora_access.json";
inline constexpr std::u32string_view kTempSuffix = U".tmp";

// The configuration file of a data directory: joined with a "/" unless the directory is empty
// or already ends in one.
std::u32string config_path(std::u32string_view data_dir);

// A tolerant reading of the file's bytes: anything unreadable yields the default record.
// Parsing, mode, allow and deny are read in that order and the first failure keeps the
// defaults for the field that failed and all later ones. Entries keep the file's order and
// duplicates and are canonicalised (relative ones against the working directory now), and the
// deny roots that are folders are known by identity from then on. A
// "mode" counts as work in any letter case; an allow or deny value that is not an array, or
// holds an element that is neither false-valued nor a string, fails its step. Running out of
// memory is no failure of the file: std::bad_alloc is thrown.
Config read_config(std::string_view bytes);

// The record a save writes: work only for exactly "work"; entries canonicalised, duplicates
// removed, sorted by code point.
Config output_record(bool work, const std::vector<std::u32string>& allow, const std::vector<std::u32string>& deny);

// The record as an object with the keys mode, allow, deny in that order.
text::JsonValue config_json(const Config& cfg);

// The file's exact text: one space of indent per level, ASCII only, no final line feed.
std::string config_text(const Config& cfg);

}  // namespace vemora::access
