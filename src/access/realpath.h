// The host's os.path.realpath (non-strict), reproduced step for step: links resolved one
// component at a time, missing components kept as written, a link loop returning the resolved
// part followed by the rest unchanged.
#pragma once

#include <string>
#include <string_view>

namespace vemora::access {

// Throws BadPath when a component that has to be looked up cannot be given to the operating
// system (NUL, unencodable surrogate), OsError when a link cannot be read or the working
// directory is gone, and std::length_error for a chain of links nested deeper than the host
// could recurse.
std::u32string realpath(std::u32string_view path);

}  // namespace vemora::access
