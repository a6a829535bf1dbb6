// The process-wide configuration store: one cached record behind one lock, re-read only when
// the file's modification time or path changes or a save has emptied the cache. A reading that
// fails for a reason of the process or the system is never cached and never opens the gate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/config.h"
#include "access/lock.h"

namespace vemora::access {

class Store {
 public:
  struct Reading {
    std::shared_ptr<const Config> cfg;  // immutable once cached, shared by every hit
    std::optional<double> mtime;        // empty when the file's time could not be had
    // Grows with every store into and every emptying of the cache, so a caller can tell the
    // cached record from an earlier one.
    std::uint64_t generation = 0;
    // False for a stand-in record that was not cached (see load).
    bool cached = true;
  };

  // `load_access`. The file's time is taken before the lock; under it, a cached record for
  // the same file and the same non-zero time is returned as it is, anything else reads the
  // file again (tolerantly, see read_config) and caches the result, even the default record
  // of a missing file. `refresh` skips the cache check. Throws BadPath.
  //
  // A present file that cannot be read is not cached, so the next call reads again. When the
  // file itself is at fault (no permission, not a regular file, gone since its status was
  // taken) the stand-in is the default record. When the process or the system is (out of
  // descriptors or memory, an I/O error), it is the last record read from the same file, or
  // else the closed record: work mode with nothing allowed.
  Reading load(std::u32string_view config_path, bool refresh = false);

  // `save_access` of a record made by output_record: written durably (see replace_file), then
  // the cache is emptied; the lock is not held while writing. Returns the generation of the
  // emptied cache. Throws OsError and BadPath, leaving the file and the cache as they were when
  // the file could not be replaced. (A failed sync of the directory after the rename is raised
  // too; the cache then stays, but the new file's time differs.)
  std::uint64_t save(std::u32string_view config_path, const Config& record);

  // `_LOCK`, guarding the cache.
  Lock& lock() { return lock_; }

 private:
  // Work mode with nothing allowed: what the gate answers from when it knows nothing.
  static Config closed_record() {
    Config closed;
    closed.mode = Mode::Work;
    return closed;
  }
  Reading stand_in(const std::string& path) const;

  Lock lock_;
  std::shared_ptr<const Config> cfg_;
  double mtime_ = 0;
  std::string path_;
  std::uint64_t generation_ = 0;
  // The last record read from a file's content, and that file, for stand-ins.
  std::shared_ptr<const Config> last_read_;
  std::string last_read_path_;
  const std::shared_ptr<const Config> closed_ = std::make_shared<const Config>(closed_record());
};

}  // namespace vemora::access
