// Arbitrary bytes as a frequency file, and the same bytes gzip-wrapped so
// mutations reach the line and count parsing behind the decompression.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fixtures/gzip_bytes.h"
#include "vemora_sift/freq_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sift::parse_freq_table(bytes);
  const sift::FreqTable table = sift::parse_freq_table(fixtures::gzip(bytes));
  table.find(U"the");
  return 0;
}
