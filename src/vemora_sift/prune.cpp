#include "vemora_sift/prune.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

#include "text/unicode.h"
#include "vemora_sift/features.h"
#include "vemora_sift/gates.h"
#include "vemora_sift/tables.h"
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

// A prunable token and its keep-probability.
struct Ranked {
  double p;
  size_t token;
};
using RankedIt = std::vector<Ranked>::iterator;

// Sorts ranked tokens given in token order by descending probability; equal probabilities stay
// in token order.
void sort_by_probability(RankedIt first, RankedIt last) {
  std::stable_sort(first, last, [](const Ranked& a, const Ranked& b) { return a.p > b.p; });
}

// Features are worked out and scored this many tokens at a time: a long text never holds more.
constexpr size_t kBlockTokens = 2048;

enum TokenBit : uint8_t { kWordBit = 1, kEndsSentenceBit = 2, kKeepBit = 4 };

// All that the steps after scoring need of each token. Forced tokens are never ranked, so only
// the prunable ones have a probability.
struct TokenStates {
  std::vector<uint8_t> bits;
  std::vector<Ranked> prunable;  // in token order
};

// The first pass: the document's words, the gates, the words a collection is asked about.
struct FirstPass {
  DocumentWords words;
  CodeDensity density;
  std::vector<std::u32string_view> distinct;  // the distinct word texts, when they are to be asked

  FirstPass(std::u32string_view masked, const FreqTable& table, bool collect) : words(table) {
    std::unordered_set<std::u32string_view> seen;
    TokenCursor cursor(masked);
    for (Token t; cursor.next(t);) {
      words.add(t);
      density.add(t);
      if (collect && t.kind == Kind::Word && seen.insert(t.text).second) distinct.push_back(t.text);
    }
  }
};

// Features and scores block by block; only the prunable rows of a block are scored, since only
// they are ever ranked.
TokenStates score_tokens(std::u32string_view masked, const DocumentWords& words, const TextSet& forced,
                         const Model& model) {
  const size_t n = words.tokens();
  TokenStates states{std::vector<uint8_t>(n, 0), {}};
  states.prunable.reserve(n);  // never outgrown, so never held twice while it grows
  FeatureRows rows(words);
  std::vector<Token> block;
  block.reserve(kBlockTokens + 1);
  const auto features = std::make_unique_for_overwrite<float[]>((kBlockTokens + 1) * kFeatureCount);
  TokenCursor cursor(masked);
  Token t;
  if (cursor.next(t)) block.push_back(t);
  for (size_t first = 0; !block.empty();) {
    while (block.size() <= kBlockTokens && cursor.next(t)) block.push_back(t);
    const size_t count = std::min(block.size(), kBlockTokens);
    rows.write(block, count, features.get());
    const size_t ranked_before = states.prunable.size();
    for (size_t k = 0; k < count; ++k) {
      const size_t i = first + k;
      const float* row = &features[k * kFeatureCount];
      const bool keep = is_forced(block[k], row, forced);
      states.bits[i] = (block[k].kind == Kind::Word ? kWordBit : 0) |
                       (ends_sentence(block[k].text) ? kEndsSentenceBit : 0) | (keep ? kKeepBit : 0);
      if (keep) continue;
      // Prunable rows move to the front, in order (a row never moves back past one still to be read).
      const size_t to = states.prunable.size() - ranked_before;
      if (to != k) std::copy_n(row, kFeatureCount, &features[to * kFeatureCount]);
      states.prunable.push_back({0.0, i});
    }
    const size_t ranked = states.prunable.size() - ranked_before;
    const Probabilities scored =
        model.score({std::span<const float>(features.get(), ranked * kFeatureCount), ranked, kFeatureCount});
    for (size_t k = 0; k < ranked; ++k) states.prunable[ranked_before + k].p = scored.values[k];
    first += count;
    // The token after the block, if any, opens the next one.
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return states;
}

std::u32string join(std::u32string_view masked, const std::vector<uint8_t>& bits) {
  std::u32string out;
  out.reserve(masked.size());  // about as long as the text the tokens come from
  bool first = true;
  TokenCursor cursor(masked);
  size_t i = 0;
  for (Token t; cursor.next(t); ++i) {
    if (!(bits[i] & kKeepBit)) continue;
    if (!first && t.kind != Kind::Punct && t.text != U"\n") out.push_back(U' ');
    out += t.text;
    first = false;
  }
  // Token texts hold no whitespace, so the joined text has no run of blanks, no blank before a
  // mark, no blank after a line feed and none at either end: the clean-up has nothing to do.
  return out;
}

// Which tokens stay: the safety rules' tokens, the best `ratio` of the prunable ones, then more
// wherever too many would go, in the whole text or in a sentence. The scores go with the call;
// only the bits are kept.
std::vector<uint8_t> select(TokenStates states, double ratio) {
  std::vector<uint8_t>& bits = states.bits;
  std::vector<Ranked>& ranked = states.prunable;
  const size_t n = bits.size(), m = ranked.size();
  auto keep = [&](const Ranked& r) { bits[r.token] |= kKeepBit; };

  sort_by_probability(ranked.begin(), ranked.end());
  const size_t k_total = std::min(m, static_cast<size_t>(std::nearbyint(ratio * static_cast<double>(m))));
  // Drop cap: at most MAX_DROP_FRAC of all tokens may go. Those that would go are the rest of the
  // ranking, already in the order the cap takes them back in.
  size_t kept = k_total;
  const double cap = kMaxDropFrac * static_cast<double>(n);
  if (static_cast<double>(m - k_total) > cap) kept = m - static_cast<size_t>(cap);
  for (size_t k = 0; k < kept; ++k) keep(ranked[k]);

  // Per-sentence floor: about a third of each sentence's words stay. The rest of the ranking, put
  // back in token order, holds each sentence's words still going side by side.
  const RankedIt going = ranked.begin() + static_cast<std::ptrdiff_t>(kept);
  std::sort(going, ranked.end(), [](const Ranked& a, const Ranked& b) { return a.token < b.token; });
  RankedIt next = going;
  for (const auto& [a, b] : sentence_ranges(n, [&](size_t i) { return (bits[i] & kEndsSentenceBit) != 0; })) {
    const RankedIt first = next;
    while (next != ranked.end() && next->token < b) ++next;
    size_t sent_words = 0, kept_words = 0;
    for (size_t i = a; i < b; ++i) {
      sent_words += (bits[i] & kWordBit) != 0;
      kept_words += (bits[i] & (kWordBit | kKeepBit)) == (kWordBit | kKeepBit);
    }
    if (!sent_words) continue;
    const auto floor = std::max<size_t>(1, static_cast<size_t>(std::nearbyint(static_cast<double>(sent_words) * 0.34)));
    if (kept_words >= floor) continue;
    sort_by_probability(first, next);
    size_t needed = floor - kept_words;
    for (RankedIt r = first; r != next && needed > 0; ++r)
      if (bits[r->token] & kWordBit) {
        keep(*r);
        --needed;
      }
  }
  return std::move(bits);
}

// The pruned text of an already masked text, its placeholders still in place; nullopt when the
// text is left as it is (too few words, or too dense in code). The masked text goes with the call.
std::optional<std::u32string> prune_masked(std::u32string masked, std::optional<double> requested,
                                           const ForcedTokens& forced_tokens, ScoringSource& scoring) {
  TokenStates states;
  double ratio = 0;
  {
    FirstPass pass(masked, scoring.freq(), static_cast<bool>(forced_tokens.ask));
    if (pass.words.word_tokens() < kMinTokens || pass.density.too_dense()) return std::nullopt;
    pass.words.finish();
    ratio = clamp_ratio(requested ? *requested : scoring.default_ratio());
    const Model& model = scoring.model();
    const TextSet asked = forced_tokens.ask ? forced_tokens.ask(pass.distinct) : TextSet{};
    states = score_tokens(masked, pass.words, forced_tokens.ask ? asked : forced_tokens.texts, model);
  }
  const std::vector<uint8_t> bits = select(std::move(states), ratio);  // the scores are gone before the join
  return join(masked, bits);
}

}  // namespace

double clamp_ratio(double ratio) {
  if (!(ratio > 0.2)) ratio = 0.2;
  if (!(ratio < 0.95)) ratio = 0.95;
  return ratio;
}

std::optional<std::u32string> prune_text(std::u32string text, std::optional<double> ratio, const ForcedTokens& forced,
                                         ScoringSource& scoring, Masker& masker) {
  if (text::strip(text).empty() || !scoring.available() || non_english(std::span<const char32_t>(text)))
    return std::nullopt;
  const size_t length = text.size();
  std::optional<std::u32string> masked = masker.mask(text);
  if (masked) text.swap(*masked);
  masked.reset();  // the text as it was before masking, when it was copied, is not read again
  std::optional<std::u32string> out = prune_masked(std::move(text), ratio, forced, scoring);
  if (!out) return std::nullopt;
  // Unmasking is asked even of a text that was not masked: the caller's masker decides.
  if (std::optional<std::u32string> restored = masker.unmask(*out)) out = std::move(restored);
  if (out->size() > length) return std::nullopt;
  return out;
}

}  // namespace sift
