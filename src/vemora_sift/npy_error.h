// Why an NPY file is refused: thrown by the readers of its header and data, and turned by
// parse_npy into its error result.
#pragma once

#include <string>
#include <utility>

namespace sift {

struct NpyError {
  std::string reason;
};

[[noreturn]] inline void fail(std::string reason) {
  throw NpyError{std::move(reason)};
}

}  // namespace sift
