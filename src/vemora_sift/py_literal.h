// Reads the Python literal of an NPY header, as ast.literal_eval reads it. We parse the whole
// literal grammar, because values NumPy would reject are still legal where a later duplicate key
// replaces them; only the kinds a valid header can use keep their contents, everything else
// becomes `Other`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sift {

struct Literal {
  enum class Kind { Dict, Tuple, Str, Int, Bool, Other };
  Kind kind = Kind::Other;
  bool hashable = true;
  std::u32string str;
  bool truth = false;
  bool negative = false;
  std::uint64_t magnitude = 0;  // saturates at UINT64_MAX
  std::vector<Literal> items;   // Tuple: elements; Dict: key, value, key, value...
};

// When a version 1 or 2 header fails to parse, NumPy re-tokenizes it as a
// Python 2 header and tries again. That pass drops the "L" of Python 2 long
// integers and, in passing, a last line of bare indentation when an LF ends
// the line before it (it splits lines at LF alone). Both are errors to the
// first attempt, so reading versions 1 and 2 in this dialect from the start
// gives the same results as the two attempts.
struct Dialect {
  bool python2_longs = false;
  bool trailing_indent = false;
};

// The literal `text` holds (CR LF and lone CR already read as LF, leading blanks stripped).
// Throws NpyError where the host's parser raises.
Literal read_py_literal(std::u32string text, Dialect dialect);

}  // namespace sift
