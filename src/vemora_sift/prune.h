// A whole prune: gates, masking, scores, safety rules, re-joining, unmasking, the length guard.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vemora_sift/assets.h"
#include "vemora_sift/masker.h"

namespace sift {

constexpr size_t kMinTokens = 40;
constexpr double kMaxDropFrac = 0.6;

// The forced tokens of a caller who names none. Each is kept anyway (a line feed is never a token,
// the marks are punctuation), so ForcedTokens{} stands for them and no token is looked up.
inline constexpr std::u32string_view kDefaultForcedTokens[] = {U"\n", U"?", U".", U"!"};

// Token texts the caller wants kept whatever their score, tested by exact equality.
struct ForcedTokens {
  std::unordered_set<std::u32string> texts;
  // For a collection that answers membership only: of the distinct words of the masked text, in
  // order, those it holds. Asked once, when the text has passed the gates.
  std::function<std::unordered_set<std::u32string>(const std::vector<std::u32string_view>& words)> ask;
};

// The keep-ratio in force, the caller's or else the model record's default: `ratio` clamped to
// [0.2, 0.95] (NaN becomes 0.2).
double clamp_ratio(double ratio);

// The pruned text, or nullopt when `text` stays as it is: blank, no usable model, mostly
// non-Latin, too few words, too dense in code, or pruned to something longer. `ratio` nullopt
// takes the source's default. A text the masker cannot mask is pruned unmasked; a text it cannot
// unmask keeps its placeholders. Throws sift::ModelError when the model's arrays do not fit, and
// whatever the masker or `forced.ask` throw. The text is taken over, so that each copy of it
// goes as soon as the next step has what it needs.
std::optional<std::u32string> prune_text(std::u32string text, std::optional<double> ratio, const ForcedTokens& forced,
                                         ScoringSource& scoring, Masker& masker);

}  // namespace sift
