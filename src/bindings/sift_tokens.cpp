#include "bindings/sift_tokens.h"

#include "bindings/host.h"

namespace sift_host {
namespace {

// Shared by every token record made.
struct Names {
  nb::handle kinds[3];  // "word", "punct", "mask"
  nb::handle empty, space;
};

Names& names() {
  static Names n;
  return n;
}

sift::Kind kind_of(nb::handle kind) {
  for (int k = 0; k < 3; ++k)
    if (kind.is(names().kinds[k])) return static_cast<sift::Kind>(k);
  if (!PyUnicode_Check(kind.ptr())) return sift::Kind::Other;
  for (int k = 0; k < 3; ++k)
    if (PyUnicode_Compare(kind.ptr(), names().kinds[k].ptr()) == 0) return static_cast<sift::Kind>(k);
  return sift::Kind::Other;
}

// Token-list errors are raised as host exceptions at once, so that a caller can hold one back.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw nb::python_error();
}

// The items of a record, unpacked as the host unpacks any iterable.
nb::object record_items(nb::handle record, Slots slots) {
  PyObject* seq = PySequence_Fast(record.ptr(), "cannot unpack a token record that is not iterable");
  if (!seq) throw nb::python_error();
  nb::object items = nb::steal(seq);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  if (slots == Slots::AtLeast2) {
    if (n < 2) raise(PyExc_IndexError, "a token record needs a text and a kind");
  } else if (n != 3) {
    raise(PyExc_ValueError, n > 3 ? std::string("too many values to unpack (expected 3)")
                                  : "not enough values to unpack (expected 3, got " + std::to_string(n) + ")");
  }
  return items;
}

// Reads records into `out` until the end or the first bad record, which raises; what was read
// before it stays in `out`.
void read_tokens(nb::handle tokens, Slots slots, sift::TokenList& out) {
  PyObject* seq = PySequence_Fast(tokens.ptr(), "tokens must be iterable");
  if (!seq) throw nb::python_error();
  nb::object list = nb::steal(seq);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    nb::handle record = PySequence_Fast_GET_ITEM(seq, i);
    nb::object items;
    if (!(PyTuple_CheckExact(record.ptr()) && PyTuple_GET_SIZE(record.ptr()) == 3)) items = record_items(record, slots);
    PyObject* const* slot = PySequence_Fast_ITEMS(items ? items.ptr() : record.ptr());
    if (!PyUnicode_Check(slot[0])) raise(PyExc_TypeError, "a token text must be str");
    host::StrData(slot[0]).visit([&](auto units) { out.add(units, kind_of(slot[1])); });
  }
}

// A new reference to the code points [part) of `text`, whose copy `s` the part views.
PyObject* substring(nb::handle text, const std::u32string& s, std::u32string_view part) {
  const Py_ssize_t begin = part.data() - s.data();
  PyObject* o = PyUnicode_Substring(text.ptr(), begin, begin + static_cast<Py_ssize_t>(part.size()));
  if (!o) throw nb::python_error();
  return o;
}

PyObject* new_ref(nb::handle h) {
  return h.inc_ref().ptr();
}
}  // namespace

void init_tokens() {
  Names& n = names();
  const sift::Kind kinds[3] = {sift::Kind::Word, sift::Kind::Punct, sift::Kind::Mask};
  for (int k = 0; k < 3; ++k) n.kinds[k] = host::interned(host::to_str(sift::kind_name(kinds[k])));
  n.empty = nb::str("").release();
  n.space = nb::str(" ").release();
}

sift::TokenList token_list(nb::handle tokens, Slots slots) {
  sift::TokenList list;
  read_tokens(tokens, slots, list);
  return list;
}

nb::list token_records(nb::handle text) {
  const std::u32string s = host::to_u32(text);  // a str: the caller checked
  std::vector<sift::Token> tokens;
  {
    nb::gil_scoped_release unlocked;
    tokens = sift::tokenize(s);
  }
  const Names& st = names();
  nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(tokens.size())));
  for (size_t i = 0; i < tokens.size(); ++i) {
    const sift::Token& t = tokens[i];
    nb::object record = nb::steal(PyTuple_New(3));
    if (!record) throw nb::python_error();
    PyTuple_SET_ITEM(record.ptr(), 0, substring(text, s, t.text));
    PyTuple_SET_ITEM(record.ptr(), 1, new_ref(st.kinds[static_cast<int>(t.kind)]));
    PyTuple_SET_ITEM(record.ptr(), 2,
                     t.space.empty()   ? new_ref(st.empty)
                     : t.space == U" " ? new_ref(st.space)
                                       : substring(text, s, t.space));
    // Strings only: the record can never be part of a cycle, so the collector need not track it.
    PyObject_GC_UnTrack(record.ptr());
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), record.release().ptr());
  }
  return out;
}

SentenceRanges sentence_bounds(nb::handle tokens) {
  sift::TokenList list;
  SentenceRanges out;
  try {
    read_tokens(tokens, Slots::Exactly3, list);
  } catch (nb::python_error& e) {
    out.error.emplace(e);
  }
  out.ranges = sift::sentence_bounds(list.tokens(), !out.error);
  return out;
}

}  // namespace sift_host
