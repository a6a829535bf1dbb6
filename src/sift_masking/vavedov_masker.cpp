#include "sift_masking/vavedov_masker.h"

#include <exception>

#include "vavedov/mask.h"

namespace sift_masking {

std::optional<std::u32string> VavedovMasker::mask(std::u32string_view text) {
  try {
    vavedov::Masked masked = vavedov::mask_protected(text);
    stash_ = std::move(masked.stash);
    return std::move(masked.text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::u32string> VavedovMasker::unmask(std::u32string_view joined) {
  try {
    return vavedov::unmask(std::u32string(joined), stash_);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace sift_masking
