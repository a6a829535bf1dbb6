#include "access/gate.h"

namespace vemora::access {

bool under(std::u32string_view path_nc, std::u32string_view root_nc) {
  if (path_nc == root_nc) return true;
  const std::size_t kept = root_nc.find_last_not_of(U"\\/");
  const std::u32string_view stem = root_nc.substr(0, kept == std::u32string_view::npos ? 0 : kept + 1);
  return path_nc.size() > stem.size() && path_nc.starts_with(stem) && path_nc[stem.size()] == U'/';
}

bool scannable(const Config& cfg, std::u32string_view path_nc) {
  for (const std::u32string& root : cfg.deny)
    if (under(path_nc, root)) return false;
  if (cfg.mode == Mode::Personal) return true;
  for (const std::u32string& root : cfg.allow)
    if (under(path_nc, root)) return true;
  return false;
}

bool is_protected(const Config& cfg) {
  return cfg.mode == Mode::Work || !cfg.deny.empty();
}

}  // namespace vemora::access
