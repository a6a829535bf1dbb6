#include "vemora_sift/gates.h"

#include <algorithm>

#include "text/unicode.h"
#include "vemora_sift/tables.h"

namespace sift {
namespace {

constexpr double kCodeShare = 0.18;

}  // namespace

bool too_code_dense(std::span<const Token> tokens) {
  if (std::none_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == Kind::Word; })) return true;
  const auto code_like = std::count_if(tokens.begin(), tokens.end(), [](const Token& t) {
    return std::any_of(t.text.begin(), t.text.end(), is_code_char);
  });
  return static_cast<double>(code_like) / static_cast<double>(std::max<size_t>(tokens.size(), 1)) > kCodeShare;
}

std::vector<SentenceRange> sentence_bounds(std::span<const Token> tokens) {
  std::vector<SentenceRange> ranges;
  size_t start = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!ends_sentence(tokens[i].text)) continue;
    ranges.emplace_back(start, i + 1);
    start = i + 1;
  }
  if (start < tokens.size()) ranges.emplace_back(start, tokens.size());
  return ranges;
}

}  // namespace sift
