// Arbitrary bytes, read as text, through masking and every level of the rule stage.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "text/utf8.h"
#include "vavedov/compress.h"
#include "vavedov/mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u32string input = text::decode_utf8_replace(std::string_view(reinterpret_cast<const char*>(data), size));
  const vavedov::Masked masked = vavedov::mask_protected(input);
  // Text that ends in "__CMP_1" right before a masked region reads, once masked, as a placeholder
  // naming a region never stashed; restoring it then fails with out_of_range, as documented. No
  // length check either: a region stashed inside another comes back with the inner placeholder in
  // place, which may be longer than the span it stands for.
  try {
    vavedov::unmask(masked.text ? *masked.text : input, masked.stash);
    for (vavedov::Level level : {vavedov::Level::Lite, vavedov::Level::Balanced, vavedov::Level::Ultra})
      vavedov::compress(input, level, std::nullopt);
  } catch (const std::out_of_range&) {
  }
  try {
    vavedov::unmask(input, masked.stash);
  } catch (const std::out_of_range&) {
  }
  return 0;
}
