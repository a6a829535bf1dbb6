// Protected regions (code, URLs, paths) are cut out before rewriting and put back afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace vavedov {

struct Masked {
  std::optional<std::u32string> text;  // nullopt when there was no region: the text stays as it is
  std::vector<std::u32string> stash;
};

// The text is read in place and copied only once a region turns up.
Masked mask_protected(std::u32string_view text);

// Puts every stashed region back in one pass; nullopt when `text` holds no placeholder. Throws
// std::out_of_range for an index beyond `stash`.
std::optional<std::u32string> unmask(std::u32string_view text, const std::vector<std::u32string>& stash);

}  // namespace vavedov
