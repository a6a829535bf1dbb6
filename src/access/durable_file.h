// Replacing a file so that a crash at any moment leaves the complete old content or the
// complete new one, and so that every replacement is seen as a change of modification time.
#pragma once

#include <string_view>

namespace vemora::access {

// Writes `content` to `path` + ".tmp", flushes it to stable storage and renames it over
// `path`. If the new file's time would not read as later than the current file's (two saves
// within the file system's timestamp resolution), it is set just past it first. Throws OsError
// (naming the temporary file, or both files for the rename) and BadPath; on failure `path` is
// untouched and the temporary file may remain.
void replace_file(std::u32string_view path, std::string_view content);

// Flushes the directory entry of `path` (after a rename). A file system that cannot sync
// directories is no error.
void sync_parent_directory(std::u32string_view path);

}  // namespace vemora::access
