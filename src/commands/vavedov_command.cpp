#include "commands/vavedov_command.h"

#include <algorithm>
#include <stdexcept>

namespace commands {
namespace {

// Removes every occurrence of `flag`; tells whether there was one.
bool take_flag(std::vector<std::u32string>& args, std::u32string_view flag) {
  const auto end = std::remove(args.begin(), args.end(), flag);
  const bool found = end != args.end();
  args.erase(end, args.end());
  return found;
}

}  // namespace

VavedovRequest parse_vavedov_args(std::vector<std::u32string> args) {
  VavedovRequest req;
  // Every level flag is looked at, so the latest level in this order wins.
  for (std::u32string_view word : {U"lite", U"balanced", U"ultra"})
    if (take_flag(args, U"--" + std::u32string(word))) req.level = word;
  req.stats = take_flag(args, U"--stats");
  if (!args.empty() && args[0] == U"--file") {
    if (args.size() < 2) throw std::out_of_range("list index out of range");
    req.from_file = true;
    req.source = args[1];
    return req;
  }
  for (size_t k = 0; k < args.size(); ++k) {
    if (k) req.source += U' ';
    req.source += args[k];
  }
  req.from_stdin = req.source.empty();
  return req;
}

}  // namespace commands
