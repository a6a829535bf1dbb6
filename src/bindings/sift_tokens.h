// Token records between the host and vemora_sift's core: lists of (text, kind, whitespace)
// read as the host would unpack or index them, and made as tokenize() returns them.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <vector>

#include "bindings/host.h"
#include "vemora_sift/gates.h"
#include "vemora_sift/token_list.h"

namespace sift_host {

namespace nb = nanobind;

void init_tokens();

// How many slots a token record must have: exactly three where the host unpacks it, at least
// two where it only indexes the first two.
enum class Slots { Exactly3, AtLeast2 };

// The token list `tokens`; raises the host's error for the first record it cannot read.
sift::TokenList token_list(nb::handle tokens, Slots slots);

// tokenize(text): the records of a str, their texts slices of it.
nb::list token_records(nb::handle text);

// _sentence_bounds yields its ranges lazily: a bad record raises only once the ranges before
// it have been taken.
struct SentenceRanges {
  std::vector<sift::SentenceRange> ranges;
  size_t next = 0;
  std::optional<nb::python_error> error;

  nb::tuple take() {
    if (next < ranges.size()) {
      const auto [a, b] = ranges[next++];
      return nb::make_tuple(a, b);
    }
    if (error) {
      nb::python_error e = *error;
      error.reset();
      throw e;
    }
    throw nb::stop_iteration();
  }
};

// _sentence_bounds(tokens).
SentenceRanges sentence_bounds(nb::handle tokens);

}  // namespace sift_host
