// Arbitrary bytes as an .npz archive, as a bare NPY file, and as the header
// literal of an NPY file (so mutations reach the literal parser without
// having to keep the length field consistent).

#include <cstddef>
#include <cstdint>
#include <string>

#include "vemora_sift/npz.h"

namespace {

std::string npy_with_header(char version, const std::string& header) {
  std::string out = "\x93NUMPY";
  out += {version, 0};
  const std::size_t length_bytes = version == 1 ? 2 : 4;
  for (std::size_t k = 0; k < length_bytes; ++k) out.push_back(static_cast<char>(header.size() >> (8 * k)));
  return out + header + std::string(64, '\x01');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  sift::parse_npy(bytes);
  const std::string header = bytes.substr(0, 0xFFFF);
  sift::parse_npy(npy_with_header(1, header));
  sift::parse_npy(npy_with_header(3, header));
  if (const auto archive = sift::NpzArchive::from_bytes(bytes)) {
    for (const std::string& name : archive->names()) archive->read(name);
  }
  return 0;
}
