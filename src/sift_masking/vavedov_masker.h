// vavedov's own masking code as the pruner's masker. The vemora_sift module runs it in place of
// calling vavedov's functions through the host once the lookup by name has found exactly those
// functions: the same regions and placeholders, without the GIL and without converting the text
// to host objects and back. The C++ tests and benchmarks prune through it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vemora_sift/masker.h"

namespace sift_masking {

class VavedovMasker : public sift::Masker {
 public:
  // What vavedov's functions raise becomes "not masked" and "placeholders stay".
  std::optional<std::u32string> mask(std::u32string_view text) override;
  std::optional<std::u32string> unmask(std::u32string_view joined) override;

 private:
  std::vector<std::u32string> stash_;
};

}  // namespace sift_masking
