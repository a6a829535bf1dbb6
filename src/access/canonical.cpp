#include "access/canonical.h"

#include <stdexcept>

#include "access/os_error.h"
#include "access/os_path.h"
#include "access/realpath.h"

namespace vemora::access {

std::u32string norm(std::u32string_view path, FolderSighting* sighting) {
  // Whatever stops the walk (a name the system cannot take, a link that cannot be read, links
  // nested deeper than the host would follow) leaves the lexical form.
  try {
    return realpath(path, sighting);
  } catch (const BadPath&) {
  } catch (const OsError&) {
  } catch (const std::length_error&) {
  }
  return lexical_absolute(path);
}

}  // namespace vemora::access
