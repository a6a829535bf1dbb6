#include "bindings/host.h"

#include <algorithm>
#include <cstring>

namespace host {

StrData::StrData(nb::handle str) {
  PyObject* o = str.ptr();
#if PY_VERSION_HEX < 0x030C0000  // later versions have no strs that are not ready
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

StrReady::StrReady(std::u32string s) {
  for (char32_t c : s) max_ = std::max(max_, c);
  if (max_ > 0xFF) {
    wide_ = std::move(s);
    return;
  }
  narrow_.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) narrow_[i] = static_cast<char>(s[i]);
}

nb::str StrReady::make() const {
  if (max_ > 0xFF) return to_str(wide_);
  PyObject* o = PyUnicode_New(static_cast<Py_ssize_t>(narrow_.size()), static_cast<Py_UCS4>(max_));
  if (!o) throw nb::python_error();
  std::memcpy(PyUnicode_1BYTE_DATA(o), narrow_.data(), narrow_.size());
  return nb::steal<nb::str>(o);
}

nb::str to_str(std::u32string_view s) {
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
  if (!PyModule_CheckExact(module)) return nullptr;
  PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name.ptr());
  if (!found) PyErr_Clear();
  return found;
}

nb::handle interned(nb::str s) {
  PyObject* p = s.release().ptr();
  PyUnicode_InternInPlace(&p);
  return p;
}

bool is_ordinary(const nb::python_error& e) {
  return e.matches(PyExc_Exception);
}

std::vector<std::u32string> program_arguments() {
  nb::list argv = nb::borrow<nb::list>(nb::module_::import_("sys").attr("argv"));
  std::vector<std::u32string> args;
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(to_u32(nb::str(argv[i])));
  return args;
}

void print_line(std::u32string_view s) {
  nb::object builtins = nb::module_::import_("builtins");
  builtins.attr("print")(to_str(s));
}

}  // namespace host
