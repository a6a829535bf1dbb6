// The host's os.path.realpath (non-strict), reproduced step for step: links resolved one
// component at a time, missing components kept as written, a link loop returning the resolved
// part followed by the rest unchanged.
#pragma once

#include <string>
#include <string_view>

#include "access/folder_identity.h"

namespace vemora::access {

// Throws BadPath when a component that has to be looked up cannot be given to the operating
// system (NUL, unencodable surrogate), OsError when a link cannot be read or the working
// directory is gone, and std::length_error for a chain of links nested deeper than the host
// could recurse.
// `sighting`, when given, is filled where the kernel found the whole path in one walk.
std::u32string realpath(std::u32string_view path, FolderSighting* sighting = nullptr);

}  // namespace vemora::access
