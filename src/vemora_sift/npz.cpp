/*
 * Reads .npz archives from memory through libzip. open loads a file's bytes and hands them to
 * from_bytes, which checks the leading ZIP signature, wraps the bytes in a libzip buffer source
 * and indexes the members. State owns both the bytes and the zip_t that reads them in place, so
 * the bytes live as long as the handle. index_members maps each key to an entry index. read looks
 * a key up, inflates that member into a string, and passes NPY data to parse_npy; any other member
 * comes back as a DType::Raw array.
 */
#include "vemora_sift/npz.h"

#include <zip.h>

#include <array>
#include <unordered_map>
#include <utility>

#include "vemora_sift/asset_file.h"

namespace sift {
namespace {

// A null pointer means the caller does not want the reason, and it is dropped.
void set_error(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
}

// NumPy treats a file as an archive only when it starts with a local file
// header or, for an empty archive, the end-of-directory record.
bool starts_like_zip(std::string_view bytes) {
  return bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

// Compression methods the host's zipfile module reads (it also reads LZMA,
// which NumPy never writes and this libzip cannot read). libzip knows
// others, such as zstd, that the host would refuse.
bool readable_method(zip_uint16_t method) {
  return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE || method == ZIP_CM_BZIP2;
}

std::string without_npy_suffix(const std::string& name) {
  return name.ends_with(".npy") ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

struct NpzArchive::State {
  std::string bytes;  // libzip reads the archive in place
  zip_t* archive = nullptr;
  std::vector<std::string> names;
  std::unordered_map<std::string, zip_uint64_t> members;  // key -> entry index

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    // The destructor body runs before the members are destroyed, so the archive is discarded while
    // `bytes`, the buffer libzip reads, still exists.
    if (archive) zip_discard(archive);
  }

  bool index_members(std::string* error) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<std::string> member_names;
    std::unordered_map<std::string, zip_uint64_t> last_entry;
    for (zip_int64_t i = 0; i < count; ++i) {
      // Strict encoding makes libzip decode names by the ZIP rules instead of guessing their
      // encoding.
      const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
      if (!name) {
        set_error(error, zip_strerror(archive));
        return false;
      }
      member_names.emplace_back(name);
      // A later entry with the same name overwrites an earlier one, so the last wins: entries
      // "a.npy" at 0 and 3 leave last_entry["a.npy"] == 3.
      last_entry[name] = static_cast<zip_uint64_t>(i);
    }
    // A key is a stripped name, unless some member carries the key itself.
    std::unordered_map<std::string, std::string> key_to_name;
    // Stripped keys go in first and exact names second, so an exact name overrides a stripped one.
    // For members "x" and "x.npy", key "x" first maps to "x.npy", then back to "x"; "x.npy" keeps
    // its own member.
    for (const std::string& name : member_names) {
      names.push_back(without_npy_suffix(name));
      key_to_name[names.back()] = name;
    }
    for (const std::string& name : member_names) key_to_name[name] = name;
    // Each key resolves through the name to that name's last entry.
    for (const auto& [key, name] : key_to_name) members[key] = last_entry[name];
    return true;
  }

  std::optional<std::string> read_member(zip_uint64_t index, std::string* error) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
      set_error(error, zip_strerror(archive));
      return std::nullopt;
    }
    // The method is checked only when libzip reports it as valid.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && !readable_method(stat.comp_method)) {
      set_error(error, "unsupported compression method");
      return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
      set_error(error, zip_strerror(archive));
      return std::nullopt;
    }
    // Grown as data arrives, never sized from the directory's claim.
    std::string data;
    std::array<char, 1 << 16> chunk;
    zip_int64_t got;
    // zip_fread returns 0 at the end and a negative count on failure, such as a CRC mismatch found
    // at the end of the data.
    while ((got = zip_fread(file, chunk.data(), chunk.size())) > 0)
      data.append(chunk.data(), static_cast<std::size_t>(got));
    // The message is taken before zip_fclose, which frees the handle it comes from.
    if (got < 0) set_error(error, zip_file_strerror(file));
    zip_fclose(file);
    if (got < 0) return std::nullopt;
    return data;
  }
};

NpzArchive::NpzArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defaulted here, where State is complete, because unique_ptr<State> needs the full type
// to destroy it.
NpzArchive::NpzArchive(NpzArchive&&) noexcept = default;
NpzArchive& NpzArchive::operator=(NpzArchive&&) noexcept = default;
NpzArchive::~NpzArchive() = default;

std::optional<NpzArchive> NpzArchive::open(const std::string& path, std::string* error) {
  std::optional<std::string> bytes = read_file_bytes(path);
  if (!bytes) {
    set_error(error, "cannot read " + path);
    return std::nullopt;
  }
  return from_bytes(std::move(*bytes), error);
}

std::optional<NpzArchive> NpzArchive::from_bytes(std::string bytes, std::string* error) {
  if (!starts_like_zip(bytes)) {
    set_error(error, "not a ZIP archive");
    return std::nullopt;
  }
  auto state = std::make_unique<State>();
  state->bytes = std::move(bytes);
  zip_error_t zip_error;
  zip_error_init(&zip_error);
  // With freep set to 0, libzip never frees the buffer; State keeps ownership of it.
  zip_source_t* source = zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &zip_error);
  if (source) {
    state->archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    // A source that failed to open is not taken over by libzip and must be freed here. On success
    // the archive owns it.
    if (!state->archive) zip_source_free(source);
  }
  if (!state->archive) {
    set_error(error, zip_error_strerror(&zip_error));
    zip_error_fini(&zip_error);
    return std::nullopt;
  }
  zip_error_fini(&zip_error);
  // On failure the unique_ptr destroys State, which discards the archive.
  if (!state->index_members(error)) return std::nullopt;
  return NpzArchive(std::move(state));
}

const std::vector<std::string>& NpzArchive::names() const {
  return state_->names;
}

bool NpzArchive::has(std::string_view name) const {
  return state_->members.contains(std::string(name));
}

std::optional<NpyArray> NpzArchive::read(std::string_view name, std::string* error) const {
  const auto member = state_->members.find(std::string(name));
  if (member == state_->members.end()) {
    set_error(error, "no member " + std::string(name));
    return std::nullopt;
  }
  const std::optional<std::string> bytes = state_->read_member(member->second, error);
  if (!bytes) return std::nullopt;
  // A non-NPY member comes back with shape {0}, and its content is not parsed.
  if (!bytes->starts_with(kNpyMagic)) {
    NpyArray raw;
    raw.dtype = DType::Raw;
    raw.shape = {0};
    return raw;
  }
  return parse_npy(*bytes, error);
}

}  // namespace sift
