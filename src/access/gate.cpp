#include "access/gate.h"

#include <cstring>

#include "access/canonical.h"

namespace vemora::access {

namespace {

// Equality by whole memory blocks: the traits' compare for char32_t goes one character at a
// time, and the gate compares every root on every query.
bool same(std::u32string_view a, std::u32string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char32_t)) == 0;
}

}  // namespace

bool under(std::u32string_view path_nc, std::u32string_view root_nc) {
  if (same(path_nc, root_nc)) return true;
  const std::size_t kept = root_nc.find_last_not_of(U"\\/");
  const std::size_t stem = kept == std::u32string_view::npos ? 0 : kept + 1;
  return path_nc.size() > stem && path_nc[stem] == U'/' && same(path_nc.substr(0, stem), root_nc.substr(0, stem));
}

bool scannable(const Config& cfg, std::u32string_view path_nc, const FolderSighting& sighting) {
  for (const std::u32string& root : cfg.deny)
    if (under(path_nc, root)) return false;
  const auto allowed = [&] {
    if (cfg.mode == Mode::Personal) return true;
    for (const std::u32string& root : cfg.allow)
      if (under(path_nc, root)) return true;
    return false;
  };
  // The file system is asked last, and only about a path the names would let through.
  return allowed() && !(cfg.denied_folders && cfg.denied_folders->covers(path_nc, sighting));
}

bool path_scannable(const Config& cfg, std::u32string_view path) {
  FolderSighting sighting;
  const std::u32string path_nc = norm(path, cfg.denied_folders ? &sighting : nullptr);
  return scannable(cfg, path_nc, sighting);
}

bool is_protected(const Config& cfg) {
  return cfg.mode == Mode::Work || !cfg.deny.empty();
}

}  // namespace vemora::access
