// Protected regions (code, URLs, paths) are cut out before rewriting and put back afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace vavedov {

struct Masked {
  std::u32string text;
  std::vector<std::u32string> stash;
};

Masked mask_protected(std::u32string_view text);

// Puts every stashed region back in one pass; throws std::out_of_range for an index beyond `stash`.
std::u32string unmask(std::u32string text, const std::vector<std::u32string>& stash);

}  // namespace vavedov
