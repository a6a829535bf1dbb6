// Conversions between the host's objects and the core's values, shared by every module.
#pragma once

#include <nanobind/nanobind.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_value.h"

namespace host {

namespace nb = nanobind;

// The code units of a str, taken while holding the GIL and readable after releasing it: a str
// never changes while a reference to it is held.
class StrData {
 public:
  explicit StrData(nb::handle str);  // `str` must be a str, and outlive this object
  size_t size() const { return size_; }
  char32_t operator[](size_t i) const { return PyUnicode_READ(kind_, data_, i); }
  std::u32string code_points() const;

  // f(units): the code points as stored, a span of 1-, 2- or 4-byte units, one per code point.
  template <typename F>
  decltype(auto) visit(F&& f) const {
    switch (kind_) {
      case PyUnicode_1BYTE_KIND:
        return f(std::span(static_cast<const Py_UCS1*>(data_), size_));
      case PyUnicode_2BYTE_KIND:
        return f(std::span(static_cast<const Py_UCS2*>(data_), size_));
      default:
        return f(std::span(static_cast<const Py_UCS4*>(data_), size_));
    }
  }

 private:
  int kind_;
  const void* data_;
  size_t size_;
};

// The code points of a str object (which must be a str).
std::u32string to_u32(nb::handle str);

// Code points on their way to a str: narrowed to the str's width within their own buffer
// without the GIL, so that making the str under it is one copy and no second buffer is held.
class StrReady {
 public:
  explicit StrReady(std::u32string s);  // needs no GIL
  nb::str make() const;                 // needs the GIL

 private:
  std::u32string units_;  // its first size() * width bytes hold the code points at the str's width
  char32_t max_ = 0;
};

// A new str holding exactly these code points (lone surrogates included).
nb::str to_str(std::u32string_view s);
// A new str of UTF-8 text.
inline nb::str to_str(std::string_view s) {
  return nb::str(s.data(), s.size());
}

// A list of strs, one for each text of `texts` (code points or UTF-8), in order.
template <typename Texts>
nb::list str_list(const Texts& texts) {
  nb::list out;
  for (const auto& t : texts) out.append(to_str(t));
  return out;
}

// The host object a JSON value stands for, as json.loads would build it.
nb::object to_object(const text::JsonValue& v);

// Releases the GIL for the life of the object when the work ahead is long enough to be worth
// it: handing the GIL back and forth around a few microseconds of work makes threads queue for
// it instead of running side by side.
class ReleaseFor {
 public:
  static constexpr size_t kWorthIt = 1024;  // characters of text to work through
  explicit ReleaseFor(size_t chars) {
    if (chars >= kWorthIt) state_ = PyEval_SaveThread();
  }
  ~ReleaseFor() {
    if (state_) PyEval_RestoreThread(state_);
  }
  ReleaseFor(const ReleaseFor&) = delete;
  ReleaseFor& operator=(const ReleaseFor&) = delete;

 private:
  PyThreadState* state_ = nullptr;
};

// A plain module's attribute read from its namespace without taking a reference: threads calling
// at once then only read the objects they share, which their caches can keep. Null when it does
// not stand there or the lookup fails; the full lookup decides then.
PyObject* peek_attr(PyObject* module, nb::handle name);

// A process-wide reference to the interned form of `s`.
nb::handle interned(nb::str s);

// True for the errors a catch-all guard swallows: everything but interrupt and exit requests.
bool is_ordinary(const nb::python_error& e);

// The program arguments after the program name, as code points.
std::vector<std::u32string> program_arguments();

// Writes `s` and a line feed to the host's standard output.
void print_line(std::u32string_view s);

}  // namespace host
