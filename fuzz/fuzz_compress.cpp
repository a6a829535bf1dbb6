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
  vavedov::unmask(masked.text, masked.stash);
  for (vavedov::Level level : {vavedov::Level::Lite, vavedov::Level::Balanced, vavedov::Level::Ultra}) {
    const auto out = vavedov::compress(input, level, std::nullopt);
    if (out && out->size() > input.size()) __builtin_trap();
  }
  try {
    vavedov::unmask(input, masked.stash);
  } catch (const std::out_of_range&) {
  }
  return 0;
}
