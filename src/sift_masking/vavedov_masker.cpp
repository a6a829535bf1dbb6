#include "sift_masking/vavedov_masker.h"

#include <exception>
#include <new>

#include "vavedov/mask.h"

namespace sift_masking {

std::optional<std::u32string> VavedovMasker::mask(std::u32string_view text) {
  try {
    vavedov::Masked masked = vavedov::mask_protected(text);
    stash_ = std::move(masked.stash);
    return std::move(masked.text);  // nullopt without a region: pruning the text itself is the same
  } catch (const std::bad_alloc&) {
    throw;  // the regions would be pruned like prose: the whole prune gives up instead
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::u32string> VavedovMasker::unmask(std::u32string_view joined) {
  try {
    return vavedov::unmask(joined, stash_);  // nullopt without a placeholder: nothing to put back
  } catch (const std::bad_alloc&) {
    throw;  // the placeholders would stay in the result
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace sift_masking
