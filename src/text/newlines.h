// Line ends as the host reads text in text mode.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Each CR LF and each lone CR becomes LF.
std::u32string universal_newlines(std::u32string_view s);

}  // namespace text
