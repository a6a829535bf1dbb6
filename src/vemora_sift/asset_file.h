// Reads an asset file whole: the one place where the pruner touches the file system.
#pragma once

#include <optional>
#include <string>

namespace sift {

// The whole content of the file at `path`; nullopt when it cannot be read (missing, a directory,
// an I/O error). Both asset files are read this way, once.
std::optional<std::string> read_file_bytes(const std::string& path);

}  // namespace sift
