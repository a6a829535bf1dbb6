#include "bindings/sift_assets.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "bindings/host.h"
#include "bindings/sift_arrays.h"

namespace sift_host {
namespace {

using namespace nb::literals;

// Process-wide: the module outlives every call, so plain handles suffice and nothing is freed
// after the interpreter has gone.
struct State {
  std::unique_ptr<sift::Assets> assets;
  nb::handle module;
  // Publishing a loaded asset as module attributes runs host code. The mutex is only ever
  // taken without the GIL, so a waiting thread never blocks the interpreter.
  std::mutex publish;
  std::atomic<bool> model_published{false};
  std::atomic<bool> freq_published{false};
  // What loading put in _MODEL, held for good so that no later object can take its address.
  nb::handle loaded_record;
  nb::handle model_name;  // interned: looked up at every call
};

State& state() {
  static State s;
  return s;
}

nb::object record_object(const sift::ModelRecord& record) {
  const bool numpy = numpy_importable();
  nb::dict out;
  out["kind"] = host::to_object(record.kind);
  out["default_ratio"] = record.default_ratio;
  for (const auto& [name, array] : record.arrays) out[name.c_str()] = array_object(array, numpy);
  if (record.baseline) out["baseline"] = *record.baseline;
  return out;
}

// _FREQ: a read-only mapping over the loaded table, which stays in the core; its words become
// str objects only as they are iterated.
struct FreqMapping {
  const sift::FreqTable* table;

  std::optional<double> find(nb::handle word) const {
    if (!nb::isinstance<nb::str>(word)) return std::nullopt;
    return table->find(host::to_u32(word));
  }

  // Equal to any mapping of the same words with equal values, as a dict compares.
  nb::object equals(nb::handle other) const {
    if (!nb::isinstance(other, nb::module_::import_("collections.abc").attr("Mapping")))
      return nb::borrow(Py_NotImplemented);
    if (nb::len(other) != table->size()) return nb::bool_(false);
    for (size_t i = 0; i < table->size(); ++i) {
      const auto [word, value] = table->entry(i);
      PyObject* theirs = PyObject_GetItem(other.ptr(), host::to_str(word).ptr());
      if (!theirs) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw nb::python_error();
        PyErr_Clear();
        return nb::bool_(false);
      }
      const int same = PyObject_RichCompareBool(nb::steal(theirs).ptr(), nb::float_(value).ptr(), Py_EQ);
      if (same < 0) throw nb::python_error();
      if (!same) return nb::bool_(false);
    }
    return nb::bool_(true);
  }
};

nb::object mapping_view(const char* view, nb::handle mapping) {
  return nb::module_::import_("collections.abc").attr(view)(mapping);
}

// The words of the table in stored order.
struct FreqWords {
  const sift::FreqTable* table;
  size_t next = 0;

  nb::str take() {
    if (next >= table->size()) throw nb::stop_iteration();
    return host::to_str(table->entry(next++).first);
  }
};

// Runs the core's first load without the GIL, then `publish` (with it) once per process.
template <typename Load, typename Publish>
void publish_once(std::atomic<bool>& published, Load load, Publish publish) {
  if (published.load()) return;
  std::unique_lock<std::mutex> lock(state().publish, std::defer_lock);
  {
    nb::gil_scoped_release unlocked;
    lock.lock();
    load();
  }
  if (published.load()) return;
  publish();
  published.store(true);
}

void publish_model() {
  State& s = state();
  publish_once(
      s.model_published, [&] { s.assets->record(); },
      [&] {
        const sift::ModelRecord* record = s.assets->record();
        nb::object value = record ? record_object(*record) : nb::none();
        s.module.attr("_LOADED") = true;
        s.module.attr(s.model_name) = value;
        s.loaded_record = value.release();
      });
}

// The paths of both assets as the file system spells them.
std::string fs_path(nb::handle path) {
  nb::bytes encoded = nb::borrow<nb::bytes>(nb::module_::import_("os").attr("fsencode")(path));
  return std::string(encoded.c_str(), encoded.size());
}

}  // namespace

void init_assets(nb::module_& m) {
  State& s = state();
  s.module = m;
  if (!s.assets) s.assets = std::make_unique<sift::Assets>(fs_path(m.attr("MODEL_PATH")), fs_path(m.attr("FREQ_PATH")));
  s.model_name = host::interned(nb::str("_MODEL"));
  // A mapping like any other: keys(), values() and items() are the standard views over iteration
  // and lookup, and the type is registered as a Mapping.
  nb::class_<FreqMapping> freq_table(m, "_FreqTable",
                                     "The word-frequency table: case-folded word -> rarity in [0, 1].");
  freq_table.def("__len__", [](const FreqMapping& f) { return f.table->size(); })
      .def("__iter__", [](const FreqMapping& f) { return FreqWords{f.table}; })
      .def("keys", [](nb::handle self) { return mapping_view("KeysView", self); })
      .def("values", [](nb::handle self) { return mapping_view("ValuesView", self); })
      .def("items", [](nb::handle self) { return mapping_view("ItemsView", self); })
      .def("__eq__", &FreqMapping::equals)
      .def("__contains__", [](const FreqMapping& f, nb::handle w) { return f.find(w).has_value(); })
      .def("__getitem__",
           [](const FreqMapping& f, nb::handle w) {
             const std::optional<double> v = f.find(w);
             if (!v) throw nb::key_error();
             return *v;
           })
      .def(
          "get",
          [](const FreqMapping& f, nb::handle w, nb::object fallback) -> nb::object {
            const std::optional<double> v = f.find(w);
            return v ? nb::float_(*v) : fallback;
          },
          "word"_a, "default"_a = nb::none());
  freq_table.attr("__hash__") = nb::none();  // equal to dicts, which have no hash
  nb::module_::import_("collections.abc").attr("Mapping").attr("register")(freq_table);
  nb::class_<FreqWords>(m, "_FreqTableWords", "The words of the frequency table, in stored order.")
      .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
      .def("__next__", &FreqWords::take);
}

nb::handle module() {
  return state().module;
}

nb::object load_model() {
  publish_model();
  return state().module.attr(state().model_name);
}

const sift::FreqTable& load_freq() {
  State& s = state();
  publish_once(
      s.freq_published, [&] { s.assets->freq(); },
      [&] { s.module.attr("_FREQ") = nb::cast(FreqMapping{&s.assets->freq()}); });
  return s.assets->freq();
}

bool available() {
  publish_model();
  const State& s = state();
  const PyObject* model = host::peek_attr(s.module.ptr(), s.model_name);
  const bool no_model = model ? model == Py_None : load_model().is_none();
  return !no_model && !load_freq().empty();
}

ModelInUse::ModelInUse(host::ModelArrays arrays) {
  publish_model();
  const State& s = state();
  // The usual case is a comparison, without taking a reference to the shared record.
  PyObject* found = host::peek_attr(s.module.ptr(), s.model_name);
  if (!found) {
    record_ = s.module.attr(s.model_name);
    found = record_.ptr();
  }
  if (found == Py_None) throw nb::type_error("no model is loaded");
  if (found == s.loaded_record.ptr()) {
    loaded_ = s.assets->record();
    // The loaded record of the other kind lacks these arrays.
    if (arrays == host::ModelArrays::Trees && loaded_->model.is_perceptron()) throw nb::key_error("node_feature");
    if (arrays == host::ModelArrays::Perceptron && !loaded_->model.is_perceptron()) throw nb::key_error("W1");
    return;
  }
  if (!record_.is_valid()) record_ = nb::borrow(found);
  read_.emplace(host::read_model_record(record_, arrays));
}

bool HostScoring::available() {
  nb::gil_scoped_acquire locked;
  return sift_host::available();
}

const sift::Model& HostScoring::model() {
  return used().model();
}

const sift::FreqTable& HostScoring::freq() {
  return state().assets->freq();
}

double HostScoring::default_ratio() {
  nb::gil_scoped_acquire locked;  // a record of the host's is read afresh
  return used().default_ratio();
}

const ModelInUse& HostScoring::used() {
  if (!used_) {
    nb::gil_scoped_acquire locked;
    used_.emplace(host::ModelArrays::ByKind);
  }
  return *used_;
}

sift::ScoringSource& scoring_for_call(std::optional<HostScoring>& host) {
  State& s = state();
  const bool loaded_in_place = s.model_published.load() && s.freq_published.load() &&
                               host::peek_attr(s.module.ptr(), s.model_name) == s.loaded_record.ptr();
  if (loaded_in_place) return *s.assets;
  return host.emplace();
}

}  // namespace sift_host
