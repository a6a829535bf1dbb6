/*
 * Turns the access command's positional arguments into an AccessRequest, taking the directory
 * whatever the form and requiring a path only for check.
 */
#include "commands/access_command.h"

#include <stdexcept>

namespace commands {

AccessRequest parse_access_args(const std::vector<std::u32string>& args) {
  AccessRequest req;
  if (args.size() >= 2) req.data_dir = args[1];
  req.check = !args.empty() && args[0] == U"check";
  if (req.check) {
    if (args.size() < 3) throw std::out_of_range("list index out of range");
    req.path = args[2];
  }
  return req;
}

}  // namespace commands
