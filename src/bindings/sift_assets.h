// vemora_sift's assets as the host sees them: _MODEL, _FREQ and _LOADED published once per
// process, the model scoring reads, and what a prune scores with.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>

#include "bindings/sift_model_record.h"
#include "vemora_sift/assets.h"

namespace sift_host {

namespace nb = nanobind;

// Keeps the module, whose MODEL_PATH and FREQ_PATH name the assets read on first use, and
// registers the type of _FREQ.
void init_assets(nb::module_& m);
// The module, for its other attributes.
nb::handle module();

// _load_model(): _MODEL, published on the first call.
nb::object load_model();
// The frequency table, published as _FREQ on the first call.
const sift::FreqTable& load_freq();
// True when _MODEL holds a model record and the frequency table is not empty.
bool available();

// The model scoring reads. While _MODEL holds what loading put there, that is the loaded model,
// built once; otherwise it is the record standing there now, read afresh at every call, since a
// record can change in place between calls.
class ModelInUse {
 public:
  // Raises TypeError when _MODEL is None, and what reading a record of the host raises.
  explicit ModelInUse(host::ModelArrays arrays);

  const sift::Model& model() const { return loaded_ ? loaded_->model : *read_; }
  // The keep-ratio prune falls back on when its caller gives none.
  double default_ratio() const { return loaded_ ? loaded_->default_ratio : host::record_default_ratio(record_); }

 private:
  const sift::ModelRecord* loaded_ = nullptr;
  nb::object record_;
  std::optional<sift::Model> read_;
};

// _MODEL as the host holds it when the pruning asks, read with the GIL taken for the reading.
// Made and dropped with the GIL held.
class HostScoring : public sift::ScoringSource {
 public:
  bool available() override;
  const sift::Model& model() override;
  const sift::FreqTable& freq() override;  // published by available()
  double default_ratio() override;

 private:
  const ModelInUse& used();
  std::optional<ModelInUse> used_;
};

// What a prune scores with: the loaded assets themselves while _MODEL holds what loading put
// there and both are published (no host object needed once the GIL is released), else `host`,
// made here.
sift::ScoringSource& scoring_for_call(std::optional<HostScoring>& host);

}  // namespace sift_host
