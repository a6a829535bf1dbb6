// The pruning algorithm over an already masked text: gates, scores, safety rules, re-joining.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "vemora_sift/assets.h"

namespace sift {

constexpr size_t kMinTokens = 40;
constexpr double kMaxDropFrac = 0.6;

// Token texts the caller wants kept whatever their score, tested by exact equality.
struct ForcedTokens {
  std::unordered_set<std::u32string> texts;
  bool contains(std::u32string_view t) const { return !texts.empty() && texts.count(std::u32string(t)); }
};

// The keep-ratio in force, the caller's or else the model record's default: `ratio` clamped to
// [0.2, 0.95] (NaN becomes 0.2).
double clamp_ratio(double ratio);

// The pruned text with its placeholders still in place, or nullopt when the text is left as it
// is (too few words, or too dense in code). Throws sift::ModelError when the model's arrays do
// not fit.
std::optional<std::u32string> prune_masked(std::u32string_view masked, double ratio, const ForcedTokens& forced,
                                           const Model& model, const FreqTable& freq);

}  // namespace sift
