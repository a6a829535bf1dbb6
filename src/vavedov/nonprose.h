#pragma once

#include <string_view>

namespace vavedov {

// The 23 characters that count as code symbols when deciding whether a text is prose.
inline constexpr std::u32string_view kCodeSyms = U"#$%&()*+/:<=>@[\\]^`{|}~";

// True for text that does not read as prose: blank, letterless, a single token, shell-like
// operators, or dense in code symbols.
bool is_nonprose(std::u32string_view text);

}  // namespace vavedov
