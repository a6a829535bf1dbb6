#include "bindings/host.h"

namespace host {

std::u32string to_u32(nb::handle str) {
  PyObject* o = str.ptr();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
  std::u32string out(static_cast<size_t>(n), U'\0');
  if (n && !PyUnicode_AsUCS4(o, reinterpret_cast<Py_UCS4*>(out.data()), n, 0)) throw nb::python_error();
  return out;
}

nb::str to_str(std::u32string_view s) {
  PyObject* o = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, s.data(), static_cast<Py_ssize_t>(s.size()));
  if (!o) throw nb::python_error();
  return nb::steal<nb::str>(o);
}

bool is_ordinary(const nb::python_error& e) { return e.matches(PyExc_Exception); }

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
