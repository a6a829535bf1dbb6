// A whole prune through the core entry, without an interpreter: the shipped assets, vavedov's
// masking code, and maskers that fail in each of the ways the host's can.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sift_masking/vavedov_masker.h"
#include "vemora_sift/prune.h"
#include "vemora_sift/tokenizer.h"

namespace {

using Text = std::u32string;

Text repeat(std::u32string_view s, int times) {
  Text out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Prose of 120 words in 12 sentences over three lines, with a fenced block, inline code, a URL,
// a negation, a number and an identifier, all of which must come back.
const Text kProse = U"The quiet river ran past the old mill, and nobody in the village never noticed it at all. " +
                    repeat(U"However the engine report was very long and rather dull to read today.\n", 6) +
                    U"See ```\nkeep  this\n``` and `x = 1` at https://example.org/a for the 2024 value of x_y. " +
                    repeat(U"The cat sat on the mat quietly while the brown fox jumped over it. ", 3);

sift::Assets& shipped() {
  static sift::Assets assets(ASSET_DIR "/vemora_sift.npz", ASSET_DIR "/vemora_sift_freq.bin");
  return assets;
}

std::optional<Text> prune(std::u32string_view text, std::optional<double> ratio = std::nullopt,
                          const sift::ForcedTokens& forced = {}) {
  sift_masking::VavedovMasker masker;
  return sift::prune_text(Text(text), ratio, forced, shipped(), masker);
}

std::vector<Text> texts_of(std::u32string_view s) {
  std::vector<Text> out;
  for (const sift::Token& t : sift::tokenize(s)) out.emplace_back(t.text);
  return out;
}

size_t count(const std::vector<Text>& tokens, std::u32string_view t) {
  return std::count(tokens.begin(), tokens.end(), t);
}

TEST(Prune, ShippedAssetsLoad) {
  ASSERT_TRUE(shipped().available());
}

TEST(Prune, KeepsProtectedRegionsAndSafetyTokensAsASubsequence) {
  for (const std::optional<double> ratio : {std::optional<double>(), std::optional(0.2), std::optional(0.95)}) {
    const std::optional<Text> out = prune(kProse, ratio);
    ASSERT_TRUE(out);
    EXPECT_LT(out->size(), kProse.size());
    for (std::u32string_view region : {U"```\nkeep  this\n```", U"`x = 1`", U"https://example.org/a"})
      EXPECT_NE(out->find(region), Text::npos);
    const Text outside = out->substr(0, out->find(U"```"));
    EXPECT_EQ(outside.find(U'\n'), Text::npos);  // the line breaks of the prose are gone

    // Over the masked texts: every token of the output in input order, the safety tokens all.
    sift_masking::VavedovMasker in_mask, out_mask;
    const std::vector<Text> in = texts_of(*in_mask.mask(kProse)), kept = texts_of(*out_mask.mask(*out));
    auto next = in.begin();
    for (const Text& t : kept) {
      next = std::find(next, in.end(), t);
      ASSERT_NE(next, in.end()) << "not a subsequence at " << std::string(t.begin(), t.end());
      ++next;
    }
    for (std::u32string_view t : {U"never", U"2024", U"x_y", U".", U",", U"__CMP_0__"})
      EXPECT_EQ(count(kept, t), count(in, t));
    EXPECT_LE(in.size() - kept.size(), 0.6 * static_cast<double>(in.size()));
  }
}

TEST(Prune, RatioDecidesHowManyWordsStay) {
  const size_t low = prune(kProse, 0.2)->size(), mid = prune(kProse, 0.6)->size(), high = prune(kProse, 0.95)->size();
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, high);
  EXPECT_EQ(prune(kProse, -1), prune(kProse, 0.2));  // clamped
  EXPECT_EQ(prune(kProse, 5), prune(kProse, 0.95));
  EXPECT_EQ(prune(kProse), prune(kProse, shipped().default_ratio()));
}

TEST(Prune, LeavesUnsuitableTextsAlone) {
  const struct {
    const char* what;
    Text text;
  } cases[] = {
      {"empty", U""},
      {"blank", U" \t\n\u00a0 "},
      {"39 words", repeat(U"river ", 39)},
      {"mostly non-Latin letters", repeat(U"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac river ", 30)},
      {"dense in code", repeat(U"x = f(a) + g[b]; ", 30)},
  };
  for (const auto& c : cases) EXPECT_FALSE(prune(c.text, 0.2)) << c.what;
  EXPECT_TRUE(prune(repeat(U"river ", 40), 0.2));

  sift::Assets missing("/nonexistent/model.npz", "/nonexistent/freq.bin");
  sift_masking::VavedovMasker masker;
  EXPECT_FALSE(sift::prune_text(kProse, 0.2, {}, missing, masker));
}

// Masks by vavedov's code, then fails or misbehaves as the host's functions may.
class MisbehavingMasker : public sift_masking::VavedovMasker {
 public:
  enum Way { kNoMasking, kNoUnmasking, kLongerText };
  explicit MisbehavingMasker(Way way) : way_(way) {}
  std::optional<Text> mask(std::u32string_view text) override {
    return way_ == kNoMasking ? std::nullopt : VavedovMasker::mask(text);
  }
  std::optional<Text> unmask(std::u32string_view joined) override {
    unmask_asked_ = true;
    if (way_ == kLongerText) return kProse + kProse;
    return way_ == kNoUnmasking ? std::nullopt : VavedovMasker::unmask(joined);
  }
  bool unmask_asked_ = false;

 private:
  Way way_;
};

TEST(Prune, MaskingFailuresFallBack) {
  MisbehavingMasker unmasked(MisbehavingMasker::kNoMasking);
  const std::optional<Text> plain = sift::prune_text(kProse, 0.2, {}, shipped(), unmasked);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(unmasked.unmask_asked_);                          // asked all the same: the masker decides
  EXPECT_EQ(plain->find(U"```\nkeep  this\n```"), Text::npos);  // nothing was protected

  MisbehavingMasker kept_placeholders(MisbehavingMasker::kNoUnmasking);
  const std::optional<Text> placeholders = sift::prune_text(kProse, 0.2, {}, shipped(), kept_placeholders);
  ASSERT_TRUE(placeholders);
  EXPECT_NE(placeholders->find(U"__CMP_0__"), Text::npos);
  EXPECT_EQ(placeholders->find(U"keep  this"), Text::npos);

  MisbehavingMasker longer(MisbehavingMasker::kLongerText);
  EXPECT_FALSE(sift::prune_text(kProse, 0.2, {}, shipped(), longer));
}

TEST(Prune, UnknownPlaceholderStaysInPlace) {
  const Text text = U"See __CMP_0__ here and " + repeat(U"the river cat sat on the mat very quietly ", 6);
  const std::optional<Text> out = prune(text, 0.3);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find(U"__CMP_0__"), Text::npos);
}

TEST(Prune, ForcedTokensByTextOrByAsking) {
  const Text text = repeat(U"however the river ran and However the mill stood still by the bank. ", 8);
  sift::ForcedTokens listed;
  listed.texts = {U"however"};
  sift::ForcedTokens asking;
  std::vector<Text> asked;  // the views last only for the call
  asking.ask = [&](const std::vector<std::u32string_view>& words) {
    asked.assign(words.begin(), words.end());
    return std::unordered_set<Text>{U"however"};
  };
  const std::optional<Text> by_text = prune(text, 0.2, listed), by_asking = prune(text, 0.2, asking);
  ASSERT_TRUE(by_text);
  EXPECT_EQ(by_text, by_asking);
  EXPECT_EQ(count(texts_of(*by_text), U"however"), 8u);
  EXPECT_LT(count(texts_of(*by_text), U"However"), 8u);
  // Each distinct word once, in order of first appearance; punctuation is never asked about.
  const std::vector<Text> distinct = {U"however", U"the",   U"river", U"ran", U"and", U"However",
                                      U"mill",    U"stood", U"still", U"by",  U"bank"};
  EXPECT_EQ(asked, distinct);
}

}  // namespace
