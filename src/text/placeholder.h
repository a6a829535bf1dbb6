// The placeholder that stands for a protected region in masked text: "__CMP_", the region's index
// in its stash in decimal digits, "__". Both text modules read it as one indivisible token.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr std::u32string_view kPlaceholderOpen = U"__CMP_";
inline constexpr std::u32string_view kPlaceholderClose = U"__";

// The placeholder of stash entry `index`.
std::u32string placeholder(size_t index);

// The pattern of any placeholder, with the index as group 1 when `capture`; our regular
// expressions and the host's read it alike.
std::u32string placeholder_pattern(bool capture);

// The end of the placeholder that starts at `pos` in `s`, or `pos` when none starts there.
size_t placeholder_end(std::u32string_view s, size_t pos);

}  // namespace text
