// The canonical form `_norm` in which every stored root and every queried path is compared.
#pragma once

#include <string>
#include <string_view>

namespace vemora::access {

// The real path of `path` (see realpath.h); when that cannot be had, the lexical absolute
// form. Letter case is kept: it is significant on POSIX hosts. Throws OsError only when the
// working directory is needed and gone.
std::u32string norm(std::u32string_view path);

}  // namespace vemora::access
