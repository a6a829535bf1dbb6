// A model record the host puts in vemora_sift._MODEL in place of the one loaded from the archive,
// read into the core's model and checked by the same code as a loaded archive.
#pragma once

#include <nanobind/nanobind.h>

#include "vemora_sift/scoring.h"

namespace host {

namespace nb = nanobind;

// Which arrays a scorer reads: those the record's kind names ("mlp" the perceptron's, any other
// kind the tree ensemble's), or one kind's whatever the record says.
enum class ModelArrays { ByKind, Trees, Perceptron };

// The evaluable model of `record`. Raises what reading the record raises in the host: TypeError
// for a record that cannot be subscripted, KeyError for a missing entry, TypeError or ValueError
// for an entry that is not an array of numbers. Arrays whose types or shapes do not fit make a
// model whose scoring throws sift::ModelError, as for a loaded archive.
sift::Model read_model_record(nb::handle record, ModelArrays arrays);

// The record's default_ratio, or the module's DEFAULT_RATIO when it has none. Raises TypeError
// for a value that is not a real number.
double record_default_ratio(nb::handle record);

}  // namespace host
