// Replacing a file so that a crash at any moment leaves the complete old content or the
// complete new one, so that writers in several processes never share a temporary file, and so
// that every replacement is seen as a change of modification time.
#pragma once

#include <string_view>

namespace vemora::access {

// Writes `content` to a temporary file of its own beside `path` (`path` + ".tmp." + process id
// + "." + random hex, created exclusively, never through a link), flushes it to stable storage
// and renames it over `path`, then flushes the directory entry. The rename and what precedes
// it from reading the current file's time run under an exclusive lock on the directory, which
// every saving process takes: saves take turns, and each new file's time reads as later than
// the one it replaces (within the file system's timestamp resolution it is set just past it).
// Throws OsError (naming the temporary file, or both files for the rename) and BadPath; on
// failure `path` is untouched and the temporary file is gone. A failed flush of the directory
// after the rename is raised too, with the new file in place.
void replace_file(std::u32string_view path, std::string_view content);

}  // namespace vemora::access
