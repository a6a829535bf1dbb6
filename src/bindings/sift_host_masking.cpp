#include "bindings/sift_host_masking.h"

#include <string_view>

#include "bindings/host.h"

namespace sift_host {
namespace {

// The functions last found to be vavedov's own masking functions (strong references, used with
// the GIL held), so that finding them again is a comparison; and the interned names looked up at
// every call.
struct Names {
  nb::handle own_mask, own_unmask;
  nb::handle vavedov, mask, unmask;
};

Names& names() {
  static Names n;
  return n;
}

// An ordinary failure of masking leaves the text unmasked or its placeholders in place. Running
// out of memory ends the prune as a whole instead, which hands the text back: the regions would
// otherwise be pruned like prose, or the placeholders left in the result. So do interrupt and
// exit requests, which pass on to the caller.
bool masking_may_fail_with(const nb::python_error& e) {
  return host::is_ordinary(e) && !e.matches(PyExc_MemoryError);
}

Masking masking_now() {
  const Names& n = names();
  Masking m;
  try {
    // The module as `import vavedov` finds it: in sys.modules if it is there, imported if not.
    PyObject* found = PyImport_GetModule(n.vavedov.ptr());
    if (!found && PyErr_Occurred()) throw nb::python_error();
    nb::object module = nb::steal(found);
    if (!module.is_valid() || module.is_none()) module = nb::module_::import_("vavedov");
    m.mask = module.attr(n.mask);
    m.unmask = module.attr(n.unmask);
  } catch (nb::python_error& e) {
    if (!masking_may_fail_with(e)) throw;
  }
  return m;
}

// Whether `f` is vavedov's own function `name` rather than anything else standing under that
// name.
bool is_vavedov_own(nb::handle f, const char* name, nb::handle& known) {
  if (!f.is_valid()) return false;
  if (f.is(known)) return true;
  if (std::string_view(Py_TYPE(f.ptr())->tp_name) != "nanobind.nb_func" ||
      !nb::getattr(f, "__module__", nb::none()).equal(nb::str("vavedov")) ||
      !nb::getattr(f, "__name__", nb::none()).equal(nb::str(name)))
    return false;
  known.dec_ref();
  known = nb::borrow(f).release();
  return true;
}

bool own_masking(const Masking& m) {
  Names& n = names();
  return is_vavedov_own(m.mask, "_mask_protected", n.own_mask) && is_vavedov_own(m.unmask, "_unmask", n.own_unmask);
}

// Whether the module in sys.modules under vavedov's name holds, under the masking functions'
// names, the functions last found to be vavedov's own: what most calls find, read without taking
// references or running host code. Anything else takes the full lookup.
bool own_masking_unchanged() {
  const Names& n = names();
  PyObject* modules = PyImport_GetModuleDict();
  if (!n.own_mask.is_valid() || !n.own_unmask.is_valid() || !PyDict_CheckExact(modules)) return false;
  PyObject* module = PyDict_GetItemWithError(modules, n.vavedov.ptr());
  if (!module) {
    PyErr_Clear();
    return false;
  }
  return host::peek_attr(module, n.mask) == n.own_mask.ptr() && host::peek_attr(module, n.unmask) == n.own_unmask.ptr();
}

}  // namespace

void init_masking() {
  Names& n = names();
  n.vavedov = host::interned(nb::str("vavedov"));
  n.mask = host::interned(nb::str("_mask_protected"));
  n.unmask = host::interned(nb::str("_unmask"));
}

std::optional<std::u32string> HostMasker::mask(std::u32string_view text) {
  {
    nb::gil_scoped_acquire locked;
    masking_ = masking_now();
    if (!own_masking(masking_)) return call_mask();
  }
  own_.emplace();
  return own_->mask(text);
}

std::optional<std::u32string> HostMasker::unmask(std::u32string_view joined) {
  if (own_) return own_->unmask(joined);
  nb::gil_scoped_acquire locked;
  if (!masking_.unmask.is_valid()) return std::nullopt;
  try {
    nb::object result = masking_.unmask(host::to_str(joined), stash_);
    // The length guard and the result are about text: anything else ends the prune.
    if (!nb::isinstance<nb::str>(result)) throw nb::type_error("the unmasked text must be a str");
    return host::to_u32(result);
  } catch (nb::python_error& e) {
    if (!masking_may_fail_with(e)) throw;
    return std::nullopt;
  }
}

std::optional<std::u32string> HostMasker::call_mask() {
  stash_ = nb::list();
  if (!masking_.mask.is_valid()) return std::nullopt;
  nb::object masked;
  try {
    nb::object pair = masking_.mask(text_);
    if (nb::len(pair) != 2) return std::nullopt;
    masked = pair[0];
    stash_ = pair[1];
  } catch (nb::python_error& e) {
    if (!masking_may_fail_with(e)) throw;
    return std::nullopt;
  }
  if (!nb::isinstance<nb::str>(masked)) throw nb::type_error("masked text must be a str");
  return host::to_u32(masked);
}

sift::Masker& masker_for_call(nb::handle text, std::optional<sift_masking::VavedovMasker>& own,
                              std::optional<HostMasker>& host) {
  if (own_masking_unchanged()) return own.emplace();
  return host.emplace(text);
}

}  // namespace sift_host
