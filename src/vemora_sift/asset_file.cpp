/*
 * Reads a whole file as raw bytes in 64 KiB chunks, giving nullopt when it cannot be opened or a
 * read fails.
 */
#include "vemora_sift/asset_file.h"

#include <array>
#include <cstdio>
#include <memory>

namespace sift {

std::optional<std::string> read_file_bytes(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) bytes.append(chunk.data(), got);
  // A zero from fread means end of file or an error; ferror tells them apart, so partial data is
  // never returned.
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

}  // namespace sift
