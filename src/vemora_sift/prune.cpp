#include "vemora_sift/prune.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "text/unicode.h"
#include "vemora_sift/features.h"
#include "vemora_sift/gates.h"
#include "vemora_sift/tokenizer.h"

namespace sift {
namespace {

using TextSet = std::unordered_set<std::u32string>;

bool has_decimal(std::u32string_view t) {
  return std::any_of(t.begin(), t.end(), [](char32_t c) { return text::is_decimal(c); });
}

// The safety rules: placeholders, the caller's tokens, line feeds, negations, anything with a
// decimal digit or a code character, and punctuation are always kept. The token's feature row
// already answers most of them; a decimal digit is one of the digits it counts.
bool is_forced(const Token& tok, const float* row, const TextSet& forced) {
  return row[kIsProtected] != 0 || (!forced.empty() && forced.contains(std::u32string(tok.text))) ||
         tok.text == U"\n" || (tok.kind == Kind::Word && row[kIsNeg] != 0) || row[kHasCodeChar] != 0 ||
         row[kIsPunct] != 0 || (row[kHasDigit] != 0 && has_decimal(tok.text));
}

// Indices sorted by descending probability, equal probabilities in ascending index order.
void sort_by_probability(std::vector<size_t>& idx, const std::vector<double>& p) {
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return p[a] > p[b]; });
}

std::u32string join(std::u32string_view text, const std::vector<Token>& tokens, const std::vector<char>& keep) {
  std::u32string out;
  out.reserve(text.size());  // about as long as the text the tokens come from
  bool first = true;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!keep[i]) continue;
    if (!first && tokens[i].kind != Kind::Punct && tokens[i].text != U"\n") out.push_back(U' ');
    out += tokens[i].text;
    first = false;
  }
  // Token texts hold no whitespace, so the joined text has no run of blanks, no blank before a
  // mark, no blank after a line feed and none at either end: the clean-up has nothing to do.
  return out;
}

// What a collection known by membership only holds of the words, each asked about once.
TextSet asked_texts(const ForcedTokens& forced, const std::vector<Token>& tokens) {
  std::vector<std::u32string_view> words;
  std::unordered_set<std::u32string_view> seen;
  for (const Token& t : tokens)
    if (t.kind == Kind::Word && seen.insert(t.text).second) words.push_back(t.text);
  return forced.ask(words);
}

// The pruned text of an already masked text, its placeholders still in place; nullopt when the
// text is left as it is (too few words, or too dense in code).
std::optional<std::u32string> prune_masked(std::u32string_view masked, std::optional<double> requested,
                                           const ForcedTokens& forced_tokens, ScoringSource& scoring) {
  const std::vector<Token> tokens = tokenize(masked);
  const size_t words = std::count_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == Kind::Word; });
  if (words < kMinTokens || too_code_dense(tokens)) return std::nullopt;
  const double ratio = clamp_ratio(requested ? *requested : scoring.default_ratio());
  const Model& model = scoring.model();
  const TextSet asked = forced_tokens.ask ? asked_texts(forced_tokens, tokens) : TextSet{};
  const TextSet& forced = forced_tokens.ask ? asked : forced_tokens.texts;

  const size_t n = tokens.size();
  const auto features = std::make_unique_for_overwrite<float[]>(n * kFeatureCount);
  extract_features(tokens, scoring.freq(), features.get());
  std::vector<char> keep(n, 0);
  std::vector<size_t> prunable;
  for (size_t i = 0; i < n; ++i) {
    keep[i] = is_forced(tokens[i], &features[i * kFeatureCount], forced);
    if (!keep[i]) prunable.push_back(i);
  }

  // Only prunable tokens are ever ranked, so only their rows are scored: they move to the front,
  // in order (a row never moves back past one still to be read).
  for (size_t k = 0; k < prunable.size(); ++k)
    if (prunable[k] != k)
      std::copy_n(&features[prunable[k] * kFeatureCount], kFeatureCount, &features[k * kFeatureCount]);
  const Probabilities scored = model.score(
      {std::span<const float>(features.get(), prunable.size() * kFeatureCount), prunable.size(), kFeatureCount});
  std::vector<double> p(n, 0.0);
  for (size_t k = 0; k < prunable.size(); ++k) p[prunable[k]] = scored.values[k];

  const auto k_total = static_cast<size_t>(std::nearbyint(ratio * static_cast<double>(prunable.size())));
  std::vector<size_t> order = prunable;
  sort_by_probability(order, p);
  for (size_t k = 0; k < k_total && k < order.size(); ++k) keep[order[k]] = 1;

  // Drop cap: at most MAX_DROP_FRAC of all tokens may go.
  std::vector<size_t> dropped;
  for (size_t i = 0; i < n; ++i)
    if (!keep[i]) dropped.push_back(i);
  const double cap = kMaxDropFrac * static_cast<double>(n);
  if (static_cast<double>(dropped.size()) > cap) {
    const auto allowed = static_cast<size_t>(cap);
    sort_by_probability(dropped, p);
    for (size_t k = 0; k < dropped.size() - allowed; ++k) keep[dropped[k]] = 1;
  }

  // Per-sentence floor: about a third of each sentence's words stay.
  for (const auto& [a, b] : sentence_bounds(tokens)) {
    std::vector<size_t> dropped_words;
    size_t sent_words = 0, kept_words = 0;
    for (size_t i = a; i < b; ++i) {
      if (tokens[i].kind != Kind::Word) continue;
      ++sent_words;
      if (keep[i])
        ++kept_words;
      else
        dropped_words.push_back(i);
    }
    if (!sent_words) continue;
    const auto floor = std::max<size_t>(1, static_cast<size_t>(std::nearbyint(static_cast<double>(sent_words) * 0.34)));
    if (kept_words >= floor) continue;
    sort_by_probability(dropped_words, p);
    for (size_t k = 0; k < floor - kept_words; ++k) keep[dropped_words[k]] = 1;
  }
  return join(masked, tokens, keep);
}

}  // namespace

double clamp_ratio(double ratio) {
  if (!(ratio > 0.2)) ratio = 0.2;
  if (!(ratio < 0.95)) ratio = 0.95;
  return ratio;
}

std::optional<std::u32string> prune_text(std::u32string_view text, std::optional<double> ratio,
                                         const ForcedTokens& forced, ScoringSource& scoring, Masker& masker) {
  if (text::strip(text).empty() || !scoring.available() || non_english(std::span(text))) return std::nullopt;
  const std::optional<std::u32string> masked = masker.mask(text);
  std::optional<std::u32string> out =
      prune_masked(masked ? std::u32string_view(*masked) : text, ratio, forced, scoring);
  if (!out) return std::nullopt;
  // Unmasking is asked even of a text that was not masked: the caller's masker decides.
  if (std::optional<std::u32string> restored = masker.unmask(*out)) out = std::move(restored);
  if (out->size() > text.size()) return std::nullopt;
  return out;
}

}  // namespace sift
