// The canonical form `_norm` in which every stored root and every queried path is compared.
#pragma once

#include <string>
#include <string_view>

#include "access/folder_identity.h"

namespace vemora::access {

// The real path of `path` (see realpath.h); when that cannot be had, the lexical absolute
// form. Letter case is kept: it is significant on POSIX hosts. Throws OsError only when the
// working directory is needed and gone.
// `sighting`: see realpath.
std::u32string norm(std::u32string_view path, FolderSighting* sighting = nullptr);

}  // namespace vemora::access
