// The pruner's stages, and a whole prune, without the host interpreter: what prune itself pays
// per token.
//   bench_sift_core CORPUS FREQ_TABLE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "sift_masking/vavedov_masker.h"
#include "text/utf8.h"
#include "vemora_sift/features.h"
#include "vemora_sift/freq_table.h"
#include "vemora_sift/prune.h"
#include "vemora_sift/scoring.h"
#include "vemora_sift/tokenizer.h"

namespace {

// Calls fn once untimed, then times `runs` further calls with the steady clock and returns the
// middle of the sorted times.
template <typename Fn>
double median_seconds(Fn fn, int runs = 7) {
  // The untimed first call keeps one-off costs of a first run out of the median.
  fn();
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto t = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(times.begin(), times.end());
  // With the default 7 runs this is index 3, the fourth of seven sorted times.
  return times[times.size() / 2];
}

// Fills both the f64 and the i64 storage whatever the dtype; the i64 copy truncates toward zero,
// so 0.73 becomes 0.
sift::NpyArray vector_of(sift::DType dtype, const std::vector<double>& values) {
  sift::NpyArray a;
  a.dtype = dtype;
  a.shape = {static_cast<int64_t>(values.size())};
  a.f64 = values;
  a.i64.assign(values.begin(), values.end());
  return a;
}

// Full binary trees of the given depth with random splits over the 32 columns.
sift::Model random_ensemble(int trees, int depth) {
  // A fixed seed builds the same ensemble on every run, so scoring times compare across runs.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> feature, threshold, left, right, leaf, value, offsets{0};
  for (int t = 0; t < trees; ++t) {
    // Depth 6 gives 2^7 - 1 = 127 nodes per tree.
    const int nodes = (1 << (depth + 1)) - 1;
    for (int k = 0; k < nodes; ++k) {
      // In heap order the first 2^depth - 1 nodes are inner ones: at depth 6, indices 0 to 62
      // split and 63 to 126 are the 64 leaves.
      const bool is_leaf = k >= (1 << depth) - 1;
      feature.push_back(static_cast<double>(rng() % 32));
      threshold.push_back(unit(rng));
      left.push_back(is_leaf ? -1 : 2 * k + 1);  // heap order: children relative to the root
      right.push_back(is_leaf ? -1 : 2 * k + 2);
      leaf.push_back(is_leaf);
      value.push_back(unit(rng) - 0.5);
    }
    // Start of each tree in the flat arrays, then the total: 100 trees of 127 give 0, 127, …,
    // 12700, 101 entries.
    offsets.push_back(offsets.back() + nodes);
  }
  using sift::DType;
  const sift::NpyArray f = vector_of(DType::I64, feature), th = vector_of(DType::F64, threshold),
                       l = vector_of(DType::I64, left), r = vector_of(DType::I64, right),
                       il = vector_of(DType::Bool, leaf), v = vector_of(DType::F64, value),
                       o = vector_of(DType::I64, offsets);
  return sift::Model::trees({f, th, l, r, il, v, o}, 0.0);
}

// The benchmark's model and table as what a prune scores with.
class BenchScoring : public sift::ScoringSource {
 public:
  // Holds references only: the model and table must outlive this object, as the locals in main do.
  BenchScoring(const sift::Model& model, const sift::FreqTable& freq) : model_(model), freq_(freq) {}
  bool available() override { return true; }
  const sift::Model& model() override { return model_; }
  const sift::FreqTable& freq() override { return freq_; }
  double default_ratio() override { return sift::kDefaultRatio; }

 private:
  const sift::Model& model_;
  const sift::FreqTable& freq_;
};

// The corpus cut at paragraph breaks into texts of about 300 words, the size prune is given.
std::vector<std::u32string> texts_of(const std::u32string& corpus) {
  // Starts with one empty text so the first paragraph has somewhere to go.
  std::vector<std::u32string> texts(1);
  for (size_t at = 0; at < corpus.size();) {
    // find gives npos when no break is left; min clamps that to the corpus end.
    const size_t end = std::min(corpus.find(U"\n\n", at), corpus.size());
    // The paragraph is appended with one line feed in place of its double break.
    texts.back().append(corpus, at, end - at).push_back(U'\n');
    // Texts are cut only at paragraph breaks, so each one except the last ends just past 1800 code
    // points.
    if (texts.back().size() > 1800) texts.emplace_back();
    // Skips the two break characters; after the last paragraph this passes the end and the loop
    // stops.
    at = end + 2;
  }
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS FREQ_TABLE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::u32string text = text::decode_utf8_replace(bytes.str());
  const sift::FreqTable freq = sift::load_freq_table(argv[2]);
  // Tokenized once outside timing to learn n and size the feature buffer.
  const std::vector<sift::Token> tokens = sift::tokenize(text);
  const size_t n = tokens.size();
  // n rows of kFeatureCount floats, written by extract_features in the timed stage below.
  std::vector<float> features(n * sift::kFeatureCount);

  const double tok = median_seconds([&] { (void)sift::tokenize(text); });
  // Tokenize and extract are timed together; the extract cost alone is about both minus tok.
  const double both = median_seconds([&] {
    const std::vector<sift::Token> t = sift::tokenize(text);
    sift::extract_features(t, freq, features.data());
  });
  const sift::Model model = random_ensemble(100, 6);
  // Scoring reads the features left by the last run of the stage above, so it must come after it,
  // or every row stays zero.
  const sift::FeatureMatrix x{std::span<const float>(features), n, sift::kFeatureCount};
  const double score = median_seconds([&] { (void)model.score(x); });
  BenchScoring scoring(model, freq);
  const std::vector<std::u32string> texts = texts_of(text);
  const double whole = median_seconds([&] {
    for (const std::u32string& t : texts) {
      // A fresh masker for each text.
      sift_masking::VavedovMasker masker;
      (void)sift::prune_text(t, std::nullopt, {}, scoring, masker);
    }
  });

  // Each rate is n / seconds / 1e6: for example 2,000,000 tokens in 0.5 s prints 4.00; the
  // whole-prune row divides the same n, counted over the corpus.
  std::printf("\nvemora_sift core, million tokens/s, one thread, median of 7 (%zu tokens, %.1f MB of prose)\n\n", n,
              static_cast<double>(bytes.str().size()) / 1e6);
  std::printf("| stage | M tokens/s |\n|---|---|\n");
  std::printf("| tokenize | %.2f |\n", static_cast<double>(n) / tok / 1e6);
  std::printf("| tokenize + extract_features | %.2f |\n", static_cast<double>(n) / both / 1e6);
  std::printf("| score, 100 trees of depth 6 | %.2f |\n", static_cast<double>(n) / score / 1e6);
  std::printf("| prune_text, texts of ~300 words, vavedov's masking, 100 trees | %.2f |\n",
              static_cast<double>(n) / whole / 1e6);
  return 0;
}
