// The two files beside the module, the model archive and the word-frequency table, each read
// at most once per process.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json_value.h"
#include "vemora_sift/freq_table.h"
#include "vemora_sift/npy.h"
#include "vemora_sift/scoring.h"

namespace sift {

constexpr double kDefaultRatio = 0.6;

// What the archive's metadata and arrays say, as stored, plus their evaluable form.
struct ModelRecord {
  text::JsonValue kind;  // the metadata's value; "mlp" when absent
  double default_ratio;
  std::optional<double> baseline;                        // tree ensembles only
  std::vector<std::pair<std::string, NpyArray>> arrays;  // in the record's order
  Model model;
};

// The names of the arrays a record of the perceptron, or else of the tree ensemble, holds, in
// the record's order.
std::span<const std::string_view> model_array_names(bool perceptron);

// The evaluable form of a record's arrays: `arrays` holds every array model_array_names names.
// Their element types and shapes are checked here; a misfit becomes the error scoring throws.
Model build_model(bool perceptron, const std::vector<std::pair<std::string, NpyArray>>& arrays, double baseline);

// The record of the archive at `path`, or nullopt when the file is missing or unreadable, its
// metadata is not a JSON object or declares another feature version, a number in it does not
// convert, or an array is missing.
std::optional<ModelRecord> read_model(const std::string& path);

// What a prune scores with: the model, its word-frequency table and the keep-ratio it falls back
// on when its caller gives none.
class ScoringSource {
 public:
  virtual ~ScoringSource() = default;
  // False when no usable model or no word in the table: the text passes through. Asked first; the
  // rest only once it held.
  virtual bool available() = 0;
  virtual const Model& model() = 0;
  virtual const FreqTable& freq() = 0;
  virtual double default_ratio() = 0;
};

// Loads each asset on its first use and keeps the outcome, success or failure, for good. Safe
// from any thread: a caller that arrives during the first load waits for it to finish.
class Assets : public ScoringSource {
 public:
  Assets(std::string model_path, std::string freq_path)
      : model_path_(std::move(model_path)), freq_path_(std::move(freq_path)) {}

  // nullptr when no usable model exists.
  const ModelRecord* record();
  // A usable model and a non-empty table; the table is not read when the model is unusable.
  bool available() override;
  const Model& model() override { return record()->model; }
  const FreqTable& freq() override;
  double default_ratio() override { return record()->default_ratio; }

 private:
  std::string model_path_;
  std::string freq_path_;
  std::once_flag model_once_;
  std::once_flag freq_once_;
  std::optional<ModelRecord> model_;
  FreqTable freq_;
};

}  // namespace sift
