#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vavedov {

enum class Level { Lite, Balanced, Ultra, Max, Other };

// The level named by `name`; every unknown name is Level::Other.
Level level_named(std::u32string_view name);

// The rule-based stage of compression. nullopt means the input is returned as it is (empty or
// not prose). `drop_articles` unset follows the level. Throws std::out_of_range when the input
// holds a placeholder naming a region that was never stashed. The text is taken over, so that
// each step can let go of what the one before it read.
std::optional<std::u32string> compress(std::u32string text, Level level, std::optional<bool> drop_articles);

// Whitespace and punctuation tidying and sentence capitals, run after the rules.
std::u32string tidy(std::u32string s);

}  // namespace vavedov
