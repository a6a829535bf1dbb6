// vavedov's masking as the host offers it: looked up by name at every prune, and called through
// the host unless what stands under the names is exactly vavedov's own code, which this module
// runs linked in.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>

#include "sift_masking/vavedov_masker.h"
#include "vemora_sift/masker.h"

namespace sift_host {

namespace nb = nanobind;

void init_masking();

// vavedov's masking functions, looked up by name at every call; null where that fails.
struct Masking {
  nb::object mask, unmask;
};

// Masking through whatever stands under vavedov's names when the pruning asks for it, called with
// the GIL taken for the call; vavedov's own functions found there run as linked-in code instead.
// An ordinary failure to find or call a function leaves the text unmasked or the placeholders in
// place; running out of memory, an interrupt or an exit request is raised on.
// Made and dropped with the GIL held; called without it.
class HostMasker : public sift::Masker {
 public:
  explicit HostMasker(nb::handle text) : text_(text) {}
  std::optional<std::u32string> mask(std::u32string_view text) override;
  std::optional<std::u32string> unmask(std::u32string_view joined) override;

 private:
  std::optional<std::u32string> call_mask();

  nb::handle text_;
  Masking masking_;
  nb::object stash_;
  std::optional<sift_masking::VavedovMasker> own_;
};

// The masker of one prune of `text`: vavedov's own code when the names still hold the functions
// last found to be vavedov's own (no host object needed once the GIL is released), else `host`,
// made here.
sift::Masker& masker_for_call(nb::handle text, std::optional<sift_masking::VavedovMasker>& own,
                              std::optional<HostMasker>& host);

}  // namespace sift_host
