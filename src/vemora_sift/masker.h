// Protected regions cut out before pruning and put back afterwards, by whatever the caller
// supplies: the pruner itself knows no masking rules, so that it works with its peer or without.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sift {

// Running out of memory is thrown, not answered with nullopt: a prune that cannot keep its
// protected regions intact gives up as a whole.
class Masker {
 public:
  virtual ~Masker() = default;
  // `text` with its protected regions replaced by placeholders, or nullopt to prune it unmasked.
  virtual std::optional<std::u32string> mask(std::u32string_view text) = 0;
  // `joined` with the regions the last mask() cut out put back (none when it gave nullopt), or
  // nullopt to leave the placeholders in place.
  virtual std::optional<std::u32string> unmask(std::u32string_view joined) = 0;
};

}  // namespace sift
