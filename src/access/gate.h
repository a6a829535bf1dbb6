// The decision itself, on canonical paths: deny wins, personal mode permits the rest, work
// mode permits only what lies inside an allowed root.
#pragma once

#include <string_view>

#include "access/config.h"

namespace vemora::access {

// `path_nc` is `root_nc` or lies inside it. The root's trailing separators are dropped and one
// "/" required after it, so "/home/al" does not cover "/home/alice", and the root "/" covers
// every absolute path. Exact characters: letter case counts.
bool under(std::u32string_view path_nc, std::u32string_view root_nc);

// The gate for a path already in canonical form: refused inside a deny root by name, or when
// it or an existing folder above it is a denied folder under another name (see DeniedFolders);
// otherwise permitted in personal mode, and in work mode inside an allow root by name only,
// so that an alias never widens what is allowed.
// `sighting` is what finding `path_nc` saw of its folders, if anything (see norm).
bool scannable(const Config& cfg, std::u32string_view path_nc, const FolderSighting& sighting = {});

// The gate for any path text: canonicalised (see norm), then judged as above.
bool path_scannable(const Config& cfg, std::u32string_view path);

// Work mode, or any denied root: the display's "protected".
bool is_protected(const Config& cfg);

}  // namespace vemora::access
