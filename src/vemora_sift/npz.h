#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vemora_sift/npy.h"

namespace sift {

// An .npz archive (numpy.savez / savez_compressed: a ZIP of NPY members,
// stored or deflated, zip64 included), read the way
// numpy.load(path, allow_pickle=False) reads it. Members are read on demand.
// One archive must not be used from two threads at once: reading a member
// moves libzip's state.
class NpzArchive {
 public:
  // Refuses a file that does not begin with a ZIP record (NumPy decides by
  // the first bytes, so a self-extracting archive is not an .npz) and one
  // that is not a readable ZIP archive.
  static std::optional<NpzArchive> open(const std::string& path, std::string* error = nullptr);
  static std::optional<NpzArchive> from_bytes(std::string bytes, std::string* error = nullptr);

  NpzArchive(NpzArchive&&) noexcept;
  NpzArchive& operator=(NpzArchive&&) noexcept;
  ~NpzArchive();

  // The keys NumPy lists: member names in archive order, each with one
  // ".npy" suffix removed.
  const std::vector<std::string>& names() const;
  bool has(std::string_view name) const;
  // The member named exactly `name`, else the one named `name` + ".npy"; of
  // members sharing a name the last wins. A member that is not an NPY file
  // comes back as DType::Raw, as NumPy returns its bytes. A damaged member
  // (bad CRC, bad deflate data) is an error even where NumPy would stop
  // reading before it noticed.
  std::optional<NpyArray> read(std::string_view name, std::string* error = nullptr) const;

 private:
  struct State;
  explicit NpzArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace sift
