/*
 * Converts between the host's objects and the core's values. StrData reads a str's own storage in
 * place, at 1, 2 or 4 bytes per code point, so code can run on it after the GIL is released.
 * StrReady does the reverse: it narrows code points to the str's width inside their own buffer
 * without the GIL, and make() then copies that buffer into a new str under the GIL. The remaining
 * helpers turn JSON values into host objects, look up module attributes, intern names, sort errors
 * for catch-all guards, read the program arguments and print.
 */
#include "bindings/host.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace host {

StrData::StrData(nb::handle str) {
  PyObject* o = str.ptr();
#if PY_VERSION_HEX < 0x030C0000  // later versions have no strs that are not ready
  // Before 3.12 a str may still lack its compact storage. PyUnicode_READY builds that storage, and
  // if it fails the host error is raised.
  if (PyUnicode_READY(o) < 0) throw nb::python_error();
#endif
  kind_ = PyUnicode_KIND(o);
  data_ = PyUnicode_DATA(o);
  size_ = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
}

std::u32string StrData::code_points() const {
  return visit([](auto units) { return std::u32string(units.begin(), units.end()); });
}

std::u32string to_u32(nb::handle str) {
  return StrData(str).code_points();
}

namespace {

// Rewrites the code points of `s` as units of type Unit from its first byte on, a stretch at a
// time through a small array: the units of a stretch land on bytes of code points already read,
// and the loop over it reads and writes different memory, so it vectorises.
template <typename Unit>
void narrow_in_place(std::u32string& s) {
  // The bytes written end at (at + count) * sizeof(Unit). That is never past (at + count) * 4, so
  // no code point is overwritten before it has been copied into units.
  constexpr size_t kStretch = 256;
  Unit units[kStretch];
  auto* bytes = reinterpret_cast<unsigned char*>(s.data());
  for (size_t at = 0; at < s.size(); at += kStretch) {
    const size_t count = std::min(kStretch, s.size() - at);
    for (size_t i = 0; i < count; ++i) units[i] = static_cast<Unit>(s[at + i]);
    std::memcpy(bytes + at * sizeof(Unit), units, count * sizeof(Unit));
  }
}

}  // namespace

StrReady::StrReady(std::u32string s) : units_(std::move(s)) {
  // Width example: for "é€" the maximum is 0x20AC, so each unit becomes 2 bytes. An empty string
  // gives 0, which selects 1 byte, and nothing is moved. Above 0xFFFF the buffer stays at 4 bytes.
  max_ = std::reduce(units_.begin(), units_.end(), char32_t{0}, [](char32_t a, char32_t b) { return std::max(a, b); });
  if (max_ <= 0xFF)
    narrow_in_place<Py_UCS1>(units_);
  else if (max_ <= 0xFFFF)
    narrow_in_place<Py_UCS2>(units_);
}

nb::str StrReady::make() const {
  // Given max_, the new str has exactly the width chosen in the constructor, so size times kind
  // bytes covers the whole narrowed prefix.
  PyObject* o = PyUnicode_New(static_cast<Py_ssize_t>(units_.size()), static_cast<Py_UCS4>(max_));
  if (!o) throw nb::python_error();
  std::memcpy(PyUnicode_DATA(o), units_.data(), units_.size() * PyUnicode_KIND(o));
  return nb::steal<nb::str>(o);
}

nb::str to_str(std::u32string_view s) {
  // The host shrinks 4-byte data to the narrowest kind it needs.
  PyObject* o = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, s.data(), static_cast<Py_ssize_t>(s.size()));
  if (!o) throw nb::python_error();
  return nb::steal<nb::str>(o);
}

nb::object to_object(const text::JsonValue& v) {
  using Kind = text::JsonValue::Kind;
  switch (v.kind) {
    case Kind::Null:
      return nb::none();
    case Kind::False:
      return nb::bool_(false);
    case Kind::True:
      return nb::bool_(true);
    case Kind::Int:
      // Building the number from its digit text keeps integers wider than 64 bits exact.
      return nb::steal(PyLong_FromString(v.digits.c_str(), nullptr, 10));
    case Kind::Float:
      return nb::float_(v.number);
    case Kind::String:
      return to_str(v.string);
    case Kind::Array: {
      nb::list out;
      for (const text::JsonValue& e : v.array) out.append(to_object(e));
      return out;
    }
    case Kind::Object: {
      nb::dict out;
      for (const auto& [key, value] : v.object) out[to_str(key)] = to_object(value);
      return out;
    }
  }
  return nb::none();
}

PyObject* peek_attr(PyObject* module, nb::handle name) {
  // A module subclass may answer attribute lookups its own way, so only exact modules are read
  // through their dict.
  if (!PyModule_CheckExact(module)) return nullptr;
  PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name.ptr());
  if (!found) PyErr_Clear();
  return found;
}

nb::handle interned(nb::str s) {
  // release() hands over the reference. Interning may swap p for an already interned object, and
  // that reference is never dropped.
  PyObject* p = s.release().ptr();
  PyUnicode_InternInPlace(&p);
  return p;
}

bool is_ordinary(const nb::python_error& e) {
  // KeyboardInterrupt and SystemExit derive only from BaseException, so they don't match here.
  return e.matches(PyExc_Exception);
}

std::vector<std::u32string> program_arguments() {
  nb::list argv = nb::borrow<nb::list>(nb::module_::import_("sys").attr("argv"));
  std::vector<std::u32string> args;
  // Each entry goes through str() first.
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(to_u32(nb::str(argv[i])));
  return args;
}

void print_line(std::u32string_view s) {
  nb::object builtins = nb::module_::import_("builtins");
  builtins.attr("print")(to_str(s));
}

}  // namespace host
