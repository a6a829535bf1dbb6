// The vemora_sift extension module: host objects to core values and back, the GIL, and the
// once-per-process asset state.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bindings/host.h"
#include "bindings/sift_model_record.h"
#include "commands/vemora_sift_command.h"
#include "sift_masking/vavedov_masker.h"
#include "text/json_value.h"
#include "text/placeholder.h"
#include "text/savings.h"
#include "vemora_sift/assets.h"
#include "vemora_sift/features.h"
#include "vemora_sift/gates.h"
#include "vemora_sift/prune.h"
#include "vemora_sift/scoring.h"
#include "vemora_sift/tables.h"
#include "vemora_sift/tokenizer.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// Process-wide: the module outlives every call, so plain handles suffice and nothing is freed
// after the interpreter has gone.
struct State {
  std::unique_ptr<sift::Assets> assets;
  nb::handle module;
  nb::handle kind_names[3];  // "word", "punct", "mask", shared by every token record
  nb::handle empty_str, space_str;
  // Publishing a loaded asset as module attributes runs host code. The mutex is only ever
  // taken without the GIL, so a waiting thread never blocks the interpreter.
  std::mutex publish;
  std::atomic<bool> model_published{false};
  std::atomic<bool> freq_published{false};
  // What loading put in _MODEL, held for good so that no later object can take its address.
  nb::handle loaded_record;
  // The functions last found to be vavedov's own masking functions (strong references, used
  // with the GIL held), so that finding them again is a comparison.
  nb::handle own_mask, own_unmask;
  // Interned names looked up at every call.
  nb::handle vavedov_name, mask_name, unmask_name, model_name;
};

State& state() {
  static State s;
  return s;
}

// A plain module's attribute read from its namespace without taking a reference: threads calling
// at once then only read the objects they share, which their caches can keep. Null when it does
// not stand there or the lookup fails; the full lookup decides then.
PyObject* peek_attr(PyObject* module, nb::handle name) {
  if (!PyModule_CheckExact(module)) return nullptr;
  PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name.ptr());
  if (!found) PyErr_Clear();
  return found;
}

nb::handle kind_object(sift::Kind kind) {
  return state().kind_names[static_cast<int>(kind)];
}

// ---- token lists from the host ----

// Token texts copied out of the host's strings into one buffer; the views are made once the
// buffer is complete.
struct TokenList {
  std::u32string buffer;
  std::vector<size_t> ends;
  std::vector<sift::Kind> kinds;
  std::vector<sift::Token> tokens;

  void add(nb::handle text, sift::Kind kind) {
    host::StrData(text).visit([&](auto units) { buffer.append(units.begin(), units.end()); });
    ends.push_back(buffer.size());
    kinds.push_back(kind);
  }

  void finish() {
    const std::u32string_view all(buffer);
    tokens.reserve(ends.size());
    for (size_t i = 0, begin = 0; i < ends.size(); begin = ends[i++])
      tokens.push_back({all.substr(begin, ends[i] - begin), {}, kinds[i]});
  }
};

sift::Kind kind_of(nb::handle kind) {
  for (int k = 0; k < 3; ++k)
    if (kind.is(state().kind_names[k])) return static_cast<sift::Kind>(k);
  if (!PyUnicode_Check(kind.ptr())) return sift::Kind::Other;
  for (int k = 0; k < 3; ++k)
    if (PyUnicode_Compare(kind.ptr(), state().kind_names[k].ptr()) == 0) return static_cast<sift::Kind>(k);
  return sift::Kind::Other;
}

// Token-list errors are raised as host exceptions at once, so that a caller can hold one back.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw nb::python_error();
}

// How many slots a token record must have: exactly three where the host unpacks it, at least
// two where it only indexes the first two.
enum class Slots { Exactly3, AtLeast2 };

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
void read_tokens(nb::handle tokens, Slots slots, TokenList& out) {
  PyObject* seq = PySequence_Fast(tokens.ptr(), "tokens must be iterable");
  if (!seq) throw nb::python_error();
  nb::object list = nb::steal(seq);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  out.ends.reserve(static_cast<size_t>(n));
  out.kinds.reserve(static_cast<size_t>(n));
  out.buffer.reserve(static_cast<size_t>(n) * 6);
  for (Py_ssize_t i = 0; i < n; ++i) {
    nb::handle record = PySequence_Fast_GET_ITEM(seq, i);
    nb::object items;
    if (!(PyTuple_CheckExact(record.ptr()) && PyTuple_GET_SIZE(record.ptr()) == 3)) items = record_items(record, slots);
    PyObject* const* slot = PySequence_Fast_ITEMS(items ? items.ptr() : record.ptr());
    if (!PyUnicode_Check(slot[0])) raise(PyExc_TypeError, "a token text must be str");
    out.add(slot[0], kind_of(slot[1]));
  }
}

TokenList token_list(nb::handle tokens, Slots slots) {
  TokenList list;
  read_tokens(tokens, slots, list);
  list.finish();
  return list;
}

// ---- arrays to the host ----

// _numpy(): the array library, imported by name and cached in _np only once the import works.
nb::object numpy_module() {
  nb::object np = state().module.attr("_np");
  if (!np.is_none()) return np;
  np = nb::module_::import_("numpy");
  state().module.attr("_np") = np;
  return np;
}

bool numpy_importable() {
  try {
    numpy_module();
    return true;
  } catch (nb::python_error& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    return false;
  }
}

// A new, uninitialised host array of float32 or float64 and a pointer to its elements: a NumPy
// array when NumPy is importable, else a memoryview of the same shape and format.
template <typename T>
struct HostArray {
  nb::object object;
  T* data = nullptr;

  explicit HostArray(std::initializer_list<size_t> shape) {
    if (numpy_importable()) {
      nb::list dims;
      for (size_t d : shape) dims.append(d);
      nb::object np = numpy_module();
      object = np.attr("empty")(nb::tuple(dims), np.attr(std::is_same_v<T, float> ? "float32" : "float64"));
      Py_buffer view;
      if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
      data = static_cast<T*>(view.buf);  // stays valid while the array lives
      PyBuffer_Release(&view);
      return;
    }
    size_t count = 1;
    for (size_t d : shape) count *= d;
    data = new T[std::max<size_t>(count, 1)];
    nb::capsule owner(data, [](void* p) noexcept { delete[] static_cast<T*>(p); });
    object = nb::ndarray<nb::memview, T>(data, shape, owner).cast();
  }
};

nb::object probability_array(const sift::Probabilities& p) {
  const size_t n = p.values.size();
  if (p.single) {
    HostArray<float> out({n});
    std::transform(p.values.begin(), p.values.end(), out.data, [](double v) { return static_cast<float>(v); });
    return out.object;
  }
  HostArray<double> out({n});
  std::copy(p.values.begin(), p.values.end(), out.data);
  return out.object;
}

// ---- feature matrices from the host ----

using FloatRows = nb::ndarray<const float, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using DoubleRows = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// A feature matrix in single precision when the host's array holds float32, else in double.
struct MatrixInput {
  FloatRows floats;
  DoubleRows doubles;
  std::vector<double> copied;  // rows read element by element, when no array library helps
  sift::FeatureMatrix view;
};

bool view_array(nb::handle x, MatrixInput& in) {
  if (nb::try_cast(x, in.floats, false)) {
    in.view = {std::span<const float>(in.floats.data(), in.floats.size()), in.floats.shape(0), in.floats.shape(1)};
    return true;
  }
  if (nb::try_cast(x, in.doubles, false)) {
    in.view = {std::span<const double>(in.doubles.data(), in.doubles.size()), in.doubles.shape(0), in.doubles.shape(1)};
    return true;
  }
  return false;
}

// Nested sequences of numbers, read with the host's float().
void copy_rows(nb::handle x, MatrixInput& in) {
  size_t rows = 0, cols = 0;
  for (nb::handle row : x) {
    size_t c = 0;
    for (nb::handle v : row) {
      in.copied.push_back(PyFloat_AsDouble(v.ptr()));
      if (PyErr_Occurred()) throw nb::python_error();
      ++c;
    }
    if (rows > 0 && c != cols) throw nb::value_error("the feature rows differ in length");
    cols = c;
    ++rows;
  }
  in.view = {std::span<const double>(in.copied), rows, cols};
}

void read_matrix(nb::handle x, MatrixInput& in) {
  if (view_array(x, in)) return;
  if (numpy_importable()) {
    nb::object np = numpy_module();
    nb::object arr = np.attr("asarray")(x);
    nb::object dtype = arr.attr("dtype").equal(np.attr("float32")) ? np.attr("float32") : np.attr("float64");
    if (nb::len(nb::object(arr.attr("shape"))) != 2)
      throw nb::value_error("the feature matrix must have two dimensions");
    if (view_array(np.attr("ascontiguousarray")(arr, "dtype"_a = dtype), in)) return;
  }
  copy_rows(x, in);
}

// ---- the model record and the frequency table as host objects ----

const char* dtype_name(sift::DType t) {
  using sift::DType;
  switch (t) {
    case DType::Bool:
      return "bool";
    case DType::I8:
      return "int8";
    case DType::I16:
      return "int16";
    case DType::I32:
      return "int32";
    case DType::I64:
      return "int64";
    case DType::U8:
      return "uint8";
    case DType::U16:
      return "uint16";
    case DType::U32:
      return "uint32";
    case DType::U64:
      return "uint64";
    case DType::F16:
      return "float16";
    case DType::F32:
      return "float32";
    default:
      return "float64";
  }
}

bool holds_floats(sift::DType t) {
  return t == sift::DType::F16 || t == sift::DType::F32 || t == sift::DType::F64;
}
bool holds_text(sift::DType t) {
  return t == sift::DType::Unicode || t == sift::DType::Bytes;
}

// Element i of an array as a plain host value.
nb::object element(const sift::NpyArray& a, size_t i) {
  if (a.dtype == sift::DType::Unicode) return host::to_str(a.strings[i]);
  if (a.dtype == sift::DType::Bytes) {
    std::string bytes(a.strings[i].begin(), a.strings[i].end());
    return nb::bytes(bytes.data(), bytes.size());
  }
  if (a.dtype == sift::DType::Bool) return nb::bool_(a.i64[i] != 0);
  if (holds_floats(a.dtype)) return nb::float_(a.f64[i]);
  return nb::int_(a.i64[i]);
}

// Nested lists of the array's shape, as its tolist() would give.
nb::object nested_list(const sift::NpyArray& a, size_t dim, size_t& next) {
  if (dim == a.shape.size()) return element(a, next++);
  nb::list out;
  for (int64_t i = 0; i < a.shape[dim]; ++i) out.append(nested_list(a, dim + 1, next));
  return out;
}

// A stored array as the host sees it: a NumPy array of its element type and shape when NumPy
// is importable, else nested lists. A member that is no array at all comes back as bytes.
nb::object array_object(const sift::NpyArray& a, bool numpy) {
  if (a.dtype == sift::DType::Raw) return nb::bytes("", 0);
  size_t next = 0;
  nb::object list = nested_list(a, 0, next);
  if (!numpy) return list;
  nb::object np = numpy_module();
  if (holds_text(a.dtype)) return np.attr("array")(list);
  return np.attr("array")(list, "dtype"_a = dtype_name(a.dtype));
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

nb::object load_model() {
  publish_model();
  return state().module.attr(state().model_name);
}

// The model scoring reads. While _MODEL holds what loading put there, that is the loaded model,
// built once; otherwise it is the record standing there now, read afresh at every call, since a
// record can change in place between calls.
class ModelInUse {
 public:
  // Raises TypeError when _MODEL is None, and what reading a record of the host raises.
  explicit ModelInUse(host::ModelArrays arrays) {
    publish_model();
    const State& s = state();
    // The usual case is a comparison, without taking a reference to the shared record.
    PyObject* found = peek_attr(s.module.ptr(), s.model_name);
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

  const sift::Model& model() const { return loaded_ ? loaded_->model : *read_; }
  // The keep-ratio prune falls back on when its caller gives none.
  double default_ratio() const { return loaded_ ? loaded_->default_ratio : host::record_default_ratio(record_); }

 private:
  const sift::ModelRecord* loaded_ = nullptr;
  nb::object record_;
  std::optional<sift::Model> read_;
};

nb::object score(nb::handle x, host::ModelArrays arrays) {
  const ModelInUse used(arrays);
  MatrixInput in;
  read_matrix(x, in);
  sift::Probabilities p;
  try {
    nb::gil_scoped_release unlocked;
    p = used.model().score(in.view);
  } catch (const sift::ModelError& e) {
    if (e.index) throw nb::index_error(e.what());
    throw nb::value_error(e.what());
  }
  return probability_array(p);
}

const sift::FreqTable& load_freq() {
  State& s = state();
  publish_once(
      s.freq_published, [&] { s.assets->freq(); },
      [&] { s.module.attr("_FREQ") = nb::cast(FreqMapping{&s.assets->freq()}); });
  return s.assets->freq();
}

// ---- functions ----

std::u32string text_arg(nb::handle text) {
  if (!nb::isinstance<nb::str>(text)) throw nb::type_error("expected a str");
  return host::to_u32(text);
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

nb::list tokenize(nb::handle text) {
  const std::u32string s = text_arg(text);
  std::vector<sift::Token> tokens;
  {
    nb::gil_scoped_release unlocked;
    tokens = sift::tokenize(s);
  }
  const State& st = state();
  nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(tokens.size())));
  for (size_t i = 0; i < tokens.size(); ++i) {
    const sift::Token& t = tokens[i];
    nb::object record = nb::steal(PyTuple_New(3));
    if (!record) throw nb::python_error();
    PyTuple_SET_ITEM(record.ptr(), 0, substring(text, s, t.text));
    PyTuple_SET_ITEM(record.ptr(), 1, new_ref(kind_object(t.kind)));
    PyTuple_SET_ITEM(record.ptr(), 2,
                     t.space.empty()   ? new_ref(st.empty_str)
                     : t.space == U" " ? new_ref(st.space_str)
                                       : substring(text, s, t.space));
    // Strings only: the record can never be part of a cycle, so the collector need not track it.
    PyObject_GC_UnTrack(record.ptr());
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), record.release().ptr());
  }
  return out;
}

nb::object extract_features(nb::handle tokens) {
  const TokenList list = token_list(tokens, Slots::Exactly3);
  const sift::FreqTable& freq = load_freq();
  const size_t n = list.tokens.size();
  HostArray<float> out({n, sift::kFeatureCount});
  {
    nb::gil_scoped_release unlocked;
    sift::extract_features(list.tokens, freq, out.data);
  }
  return out.object;
}

nb::tuple rarity(nb::handle word) {
  const std::u32string w = text_arg(word);
  const auto [value, oov] = sift::rarity(w, load_freq());
  return nb::make_tuple(value, oov);
}

bool available() {
  publish_model();
  const State& s = state();
  const PyObject* model = peek_attr(s.module.ptr(), s.model_name);
  const bool no_model = model ? model == Py_None : load_model().is_none();
  return !no_model && !load_freq().empty();
}

// _sentence_bounds yields its ranges lazily: a bad record raises only once the ranges before
// it have been taken.
struct SentenceRanges {
  std::vector<sift::SentenceRange> ranges;
  size_t next = 0;
  std::optional<nb::python_error> error;

  nb::tuple take() {
    if (next < ranges.size()) {
      const auto [a, b] = ranges[next++];
      return nb::make_tuple(a, b);
    }
    if (error) {
      nb::python_error e = *error;
      error.reset();
      throw e;
    }
    throw nb::stop_iteration();
  }
};

SentenceRanges sentence_bounds(nb::handle tokens) {
  TokenList list;
  SentenceRanges out;
  try {
    read_tokens(tokens, Slots::Exactly3, list);
  } catch (nb::python_error& e) {
    out.error.emplace(e);
  }
  list.finish();
  out.ranges = sift::sentence_bounds(list.tokens);
  // Without reaching the end, the unterminated tail is no range yet.
  if (out.error && !list.tokens.empty() && !sift::ends_sentence(list.tokens.back().text)) out.ranges.pop_back();
  return out;
}

bool too_code_dense(nb::handle tokens) {
  const TokenList list = token_list(tokens, Slots::AtLeast2);
  return sift::too_code_dense(list.tokens);
}

bool non_english(nb::handle text) {
  const std::u32string s = text_arg(text);
  nb::gil_scoped_release unlocked;
  return sift::non_english(std::span(s));
}

// ---- module contents ----

nb::object frozenset_of(std::span<const std::string_view> words) {
  nb::list items;
  for (std::string_view w : words) items.append(nb::str(w.data(), w.size()));
  return nb::frozenset(items);
}

nb::tuple tuple_of(std::span<const std::string_view> words) {
  nb::list items;
  for (std::string_view w : words) items.append(nb::str(w.data(), w.size()));
  return nb::tuple(items);
}

nb::object frozenset_of_chars(std::u32string_view chars) {
  nb::list items;
  for (char32_t c : chars) items.append(host::to_str(std::u32string_view(&c, 1)));
  return nb::frozenset(items);
}

void add_constants(nb::module_& m) {
  nb::object path = nb::module_::import_("os").attr("path");
  nb::object base = path.attr("dirname")(path.attr("abspath")(m.attr("__file__")));
  m.attr("BASE") = base;
  m.attr("MODEL_PATH") = path.attr("join")(base, "vemora_sift.npz");
  m.attr("FREQ_PATH") = path.attr("join")(base, "vemora_sift_freq.bin");
  m.attr("DEFAULT_RATIO") = sift::kDefaultRatio;
  m.attr("MIN_TOKENS") = sift::kMinTokens;
  m.attr("MAX_DROP_FRAC") = sift::kMaxDropFrac;
  m.attr("FEATURE_VERSION") = sift::kFeatureVersion;

  m.attr("_np") = nb::none();
  m.attr("_FREQ") = nb::none();
  m.attr("_LOADED") = false;
  m.attr("_MODEL") = nb::none();

  m.attr("STOPWORDS") = frozenset_of(sift::stopwords());
  m.attr("FUNCTION_WORDS") = frozenset_of(sift::function_words());
  m.attr("NEGATION_KEEP") = frozenset_of(sift::negation_keep());
  m.attr("SUF_NOUN") = tuple_of(sift::suf_noun());
  m.attr("SUF_VERB") = tuple_of(sift::suf_verb());
  m.attr("SUF_ADJ") = tuple_of(sift::suf_adj());
  m.attr("CODE_CHARS") = frozenset_of_chars(sift::kCodeChars);
  m.attr("_TERMINAL") = frozenset_of_chars(sift::kTerminals);
  m.attr("FEATURE_ORDER") = tuple_of(sift::feature_order());

  // The host's own compilation of the tokenizer's two patterns, for inspection; the tokenizer
  // itself is a hand-written scanner of the same language.
  nb::object re = nb::module_::import_("re");
  m.attr("_TOK") =
      re.attr("compile")(host::to_str(text::placeholder_pattern(false) + U"|\\w+(?:['\u2019\\-]\\w+)*|\\s+|[^\\w\\s]"));
  m.attr("_WORD") = re.attr("compile")("\\w");
}

// The paths of both assets as the file system spells them.
std::string fs_path(nb::handle path) {
  nb::bytes encoded = nb::borrow<nb::bytes>(nb::module_::import_("os").attr("fsencode")(path));
  return std::string(encoded.c_str(), encoded.size());
}

// A process-wide reference to the interned form of `s`.
nb::handle interned(nb::str s) {
  PyObject* p = s.release().ptr();
  PyUnicode_InternInPlace(&p);
  return p;
}

void init_state(nb::module_& m) {
  State& s = state();
  s.module = m;
  if (!s.assets) s.assets = std::make_unique<sift::Assets>(fs_path(m.attr("MODEL_PATH")), fs_path(m.attr("FREQ_PATH")));
  const sift::Kind kinds[3] = {sift::Kind::Word, sift::Kind::Punct, sift::Kind::Mask};
  for (int k = 0; k < 3; ++k) s.kind_names[k] = interned(host::to_str(sift::kind_name(kinds[k])));
  s.vavedov_name = interned(nb::str("vavedov"));
  s.mask_name = interned(nb::str("_mask_protected"));
  s.unmask_name = interned(nb::str("_unmask"));
  s.model_name = interned(nb::str("_MODEL"));
  s.empty_str = nb::str("").release();
  s.space_str = nb::str(" ").release();
}

// ---- prune, estimate, the command ----

// The default of forced_tokens, kept as one tuple so that a caller passing nothing costs nothing.
nb::handle default_forced_tokens() {
  static nb::handle t = [] {
    nb::list texts;
    for (std::u32string_view s : sift::kDefaultForcedTokens) texts.append(host::to_str(s));
    return nb::tuple(texts).release();
  }();
  return t;
}

// Containers in which membership is equality with a str element: their str elements are read
// directly.
bool plain_container(nb::handle forced) {
  return nb::isinstance<nb::tuple>(forced) || nb::isinstance<nb::list>(forced) || nb::isinstance<nb::set>(forced) ||
         nb::isinstance<nb::frozenset>(forced);
}

sift::ForcedTokens container_texts(nb::handle forced) {
  sift::ForcedTokens out;
  for (nb::handle item : forced)
    if (PyUnicode_CheckExact(item.ptr())) out.texts.insert(host::to_u32(item));
  return out;
}

// The caller's forced tokens. An object other than a plain container is asked, as the host's `in`
// would, about the words of the text, the only tokens the test can still decide.
sift::ForcedTokens forced_tokens(nb::handle forced) {
  if (forced.is(default_forced_tokens())) return {};  // its texts are forced anyway
  if (plain_container(forced)) return container_texts(forced);
  sift::ForcedTokens out;
  out.ask = [forced](const std::vector<std::u32string_view>& words) {
    nb::gil_scoped_acquire locked;
    std::unordered_set<std::u32string> held;
    for (std::u32string_view w : words) {
      const int in = PySequence_Contains(forced.ptr(), host::to_str(w).ptr());
      if (in < 0) throw nb::python_error();
      if (in) held.emplace(w);
    }
    return held;
  };
  return out;
}

// vavedov's masking functions, looked up by name at every call; null where that fails.
struct Masking {
  nb::object mask, unmask;
};

Masking masking_now() {
  const State& s = state();
  Masking m;
  try {
    // The module as `import vavedov` finds it: in sys.modules if it is there, imported if not.
    PyObject* found = PyImport_GetModule(s.vavedov_name.ptr());
    if (!found && PyErr_Occurred()) throw nb::python_error();
    nb::object module = nb::steal(found);
    if (!module.is_valid() || module.is_none()) module = nb::module_::import_("vavedov");
    m.mask = module.attr(s.mask_name);
    m.unmask = module.attr(s.unmask_name);
  } catch (nb::python_error& e) {
    if (!host::is_ordinary(e)) throw;
  }
  return m;
}

// Whether `f` is vavedov's own function `name` rather than anything else standing under that
// name. This module carries the same masking code, and runs it in place of such a call with the
// GIL released.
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
  State& s = state();
  return is_vavedov_own(m.mask, "_mask_protected", s.own_mask) && is_vavedov_own(m.unmask, "_unmask", s.own_unmask);
}

// Whether the module in sys.modules under vavedov's name holds, under the masking functions'
// names, the functions last found to be vavedov's own: what most calls find, read without taking
// references or running host code. Anything else takes the full lookup.
bool own_masking_unchanged() {
  const State& s = state();
  PyObject* modules = PyImport_GetModuleDict();
  if (!s.own_mask.is_valid() || !s.own_unmask.is_valid() || !PyDict_CheckExact(modules)) return false;
  PyObject* module = PyDict_GetItemWithError(modules, s.vavedov_name.ptr());
  if (!module) {
    PyErr_Clear();
    return false;
  }
  return peek_attr(module, s.mask_name) == s.own_mask.ptr() && peek_attr(module, s.unmask_name) == s.own_unmask.ptr();
}

// Masking through whatever stands under vavedov's names when the pruning asks for it, called with
// the GIL taken for the call; vavedov's own functions found there run as linked-in code instead.
// An ordinary failure to find or call a function leaves the text unmasked or the placeholders in
// place; an interrupt or exit request passes through.
class HostMasker : public sift::Masker {
 public:
  explicit HostMasker(nb::handle text) : text_(text) {}

  std::optional<std::u32string> mask(std::u32string_view text) override {
    {
      nb::gil_scoped_acquire locked;
      masking_ = masking_now();
      if (!own_masking(masking_)) return call_mask();
    }
    own_.emplace();
    return own_->mask(text);
  }

  std::optional<std::u32string> unmask(std::u32string_view joined) override {
    if (own_) return own_->unmask(joined);
    nb::gil_scoped_acquire locked;
    if (!masking_.unmask.is_valid()) return std::nullopt;
    try {
      nb::object result = masking_.unmask(host::to_str(joined), stash_);
      if (!nb::isinstance<nb::str>(result)) throw nb::type_error("the unmasked text must be a str");
      return host::to_u32(result);
    } catch (nb::python_error& e) {
      if (!host::is_ordinary(e)) throw;
      return std::nullopt;
    }
  }

 private:
  std::optional<std::u32string> call_mask() {
    stash_ = nb::list();
    if (!masking_.mask.is_valid()) return std::nullopt;
    nb::object masked;
    try {
      nb::object pair = masking_.mask(text_);
      if (nb::len(pair) != 2) return std::nullopt;
      masked = pair[0];
      stash_ = pair[1];
    } catch (nb::python_error& e) {
      if (!host::is_ordinary(e)) throw;
      return std::nullopt;
    }
    if (!nb::isinstance<nb::str>(masked)) throw nb::type_error("masked text must be a str");
    return host::to_u32(masked);
  }

  nb::handle text_;
  Masking masking_;
  nb::object stash_;
  std::optional<sift_masking::VavedovMasker> own_;
};

// _MODEL as the host holds it when the pruning asks, read with the GIL taken for the reading.
class HostScoring : public sift::ScoringSource {
 public:
  bool available() override {
    nb::gil_scoped_acquire locked;
    return ::available();
  }
  const sift::Model& model() override { return used().model(); }
  const sift::FreqTable& freq() override { return state().assets->freq(); }
  double default_ratio() override {
    nb::gil_scoped_acquire locked;  // a record of the host's is read afresh
    return used().default_ratio();
  }

 private:
  const ModelInUse& used() {
    if (!used_) {
      nb::gil_scoped_acquire locked;
      used_.emplace(host::ModelArrays::ByKind);
    }
    return *used_;
  }
  std::optional<ModelInUse> used_;
};

// Whether _MODEL holds what loading put there, both assets already published: then the loaded
// assets themselves are what the pruning scores with, and it needs no host object.
bool loaded_model_in_place() {
  const State& s = state();
  return s.model_published.load() && s.freq_published.load() &&
         peek_attr(s.module.ptr(), s.model_name) == s.loaded_record.ptr();
}

std::optional<double> requested_ratio(nb::handle ratio) {
  if (ratio.is_none()) return std::nullopt;
  PyObject* f = PyNumber_Float(ratio.ptr());
  if (!f) throw nb::python_error();
  const double value = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return value;
}

nb::object prune_or_fail(nb::handle text, nb::handle ratio, nb::handle forced) {
  if (!nb::isinstance<nb::str>(text)) return nb::borrow(text);
  const host::StrData input(text);
  const std::optional<double> requested = requested_ratio(ratio);
  const sift::ForcedTokens forced_set = forced_tokens(forced);
  // The usual case needs the host for nothing once the GIL is released.
  std::optional<sift_masking::VavedovMasker> own;
  std::optional<HostMasker> from_host;
  sift::Masker& masker = own_masking_unchanged() ? static_cast<sift::Masker&>(own.emplace()) : from_host.emplace(text);
  std::optional<HostScoring> host_scoring;
  sift::ScoringSource& scoring =
      loaded_model_in_place() ? static_cast<sift::ScoringSource&>(*state().assets) : host_scoring.emplace();
  std::optional<host::StrReady> out;
  {
    nb::gil_scoped_release unlocked;
    std::optional<std::u32string> pruned =
        sift::prune_text(input.code_points(), requested, forced_set, scoring, masker);
    if (pruned) out.emplace(std::move(*pruned));
  }
  return out ? out->make() : nb::borrow(text);
}

nb::object prune(nb::handle text, nb::handle ratio, nb::handle forced) {
  try {
    return prune_or_fail(text, ratio, forced);
  } catch (nb::python_error& e) {
    if (!host::is_ordinary(e)) throw;
  } catch (const std::exception&) {
  }
  return nb::borrow(text);
}

text::Savings savings_of(nb::handle text, nb::handle ratio) {
  nb::object out = prune(text, ratio, default_forced_tokens());
  return text::savings(static_cast<int64_t>(nb::len(text)), static_cast<int64_t>(nb::len(out)));
}

// The savings record of prune: no `ratio`, and whether the model was in use, last.
text::JsonValue estimate_record(nb::handle text, nb::handle ratio) {
  text::JsonValue record = text::savings_record(savings_of(text, ratio), false);
  record.set(U"model", text::JsonValue::make_bool(available()));
  return record;
}

nb::object estimate(nb::handle text, nb::handle ratio) {
  return host::to_object(estimate_record(text, ratio));
}

// The vemora_sift command: the pruned text, or its savings record as JSON.
void main_command() {
  const commands::SiftRequest req = commands::parse_sift_args();
  if (!req.stats) {
    nb::module_::import_("builtins").attr("print")(prune(req.text, req.ratio, default_forced_tokens()));
    return;
  }
  const std::string json = text::write_json(estimate_record(req.text, req.ratio));
  host::print_line(std::u32string(json.begin(), json.end()));
}

}  // namespace

NB_MODULE(vemora_sift, m) {
  m.doc() =
      "Learned extractive token pruning of English prose.\n\n"
      "tokenize() splits text into word, punctuation and placeholder tokens; extract_features()\n"
      "turns them into a float32 matrix of 32 features per token, which a small model read from\n"
      "vemora_sift.npz beside this module scores. The model and the word-frequency table\n"
      "(vemora_sift_freq.bin) are read on first use, once per process; available() tells\n"
      "whether both are usable.";

  add_constants(m);
  init_state(m);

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
  nb::class_<SentenceRanges>(m, "_SentenceRanges", "The sentence ranges of a token list, produced one at a time.")
      .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
      .def("__next__", &SentenceRanges::take);

  m.def("_numpy", &numpy_module, "_numpy() -> module\n\nThe NumPy module, imported on first use and kept in _np.");
  m.def("_load_model", &load_model,
        "_load_model() -> dict | None\n\nThe model record, read from MODEL_PATH on the first call only; None when "
        "the archive is missing, unreadable or incompatible.");
  m.def(
      "_load_freq",
      [] {
        load_freq();
        return state().module.attr("_FREQ");
      },
      "_load_freq() -> mapping\n\nThe word-frequency table, read from FREQ_PATH on the first call only; empty "
      "when the file is missing or malformed.");
  m.def("available", &available,
        "available() -> bool\n\nTrue when _MODEL holds a model record and the frequency table is not empty (the "
        "first call loads both).");
  m.def("tokenize", &tokenize, "text"_a,
        "tokenize(text) -> list[tuple[str, str, str]]\n\nThe (token, kind, leading_whitespace) records of a "
        "text; kind is 'word', 'punct' or 'mask'. A trailing whitespace run is dropped.");
  m.def("extract_features", &extract_features, "tokens"_a,
        "extract_features(tokens) -> float32 array of shape (n, 32)\n\nThe features of every token, in "
        "FEATURE_ORDER.");
  m.def("_rarity", &rarity, "word"_a,
        "_rarity(word) -> (rarity, is_oov)\n\nThe table's value for the case-folded word and 0.0, or 0.8 and 1.0.");
  m.def(
      "_score", [](nb::handle x) { return score(x, host::ModelArrays::ByKind); }, "X"_a,
      "_score(X) -> array\n\nKeep-probabilities for the rows of X with the model record in _MODEL.");
  m.def(
      "_mlp_scores", [](nb::handle x) { return score(x, host::ModelArrays::Perceptron); }, "X"_a,
      "_mlp_scores(X) -> array\n\nKeep-probabilities from the perceptron in _MODEL.");
  m.def(
      "_tree_scores", [](nb::handle x) { return score(x, host::ModelArrays::Trees); }, "X"_a,
      "_tree_scores(X) -> array\n\nKeep-probabilities from the tree ensemble in _MODEL.");
  m.def("_non_english", &non_english, "text"_a,
        "_non_english(text) -> bool\n\nTrue when more than 15 % of the letters lie above U+02FF.");
  m.def("_too_code_dense", &too_code_dense, "tokens"_a,
        "_too_code_dense(tokens) -> bool\n\nTrue without word tokens, or when more than 18 % of the tokens hold "
        "a code character.");
  m.def("_sentence_bounds", &sentence_bounds, "tokens"_a,
        "_sentence_bounds(tokens) -> iterator of (start, end)\n\nSentence ranges over the token list, each ended "
        "by '.', '!', '?' or a line feed token.");
  m.def("prune", &prune, "text"_a.none(), "ratio"_a.none() = nb::none(),
        "forced_tokens"_a.none() = default_forced_tokens(),
        "prune(text, ratio=None, forced_tokens=('\\n', '?', '.', '!')) -> str\n\n"
        "Drop the least informative words of English prose, keeping about `ratio` of the prunable\n"
        "words (default: the model's). Negations, numbers, identifiers, punctuation, protected regions\n"
        "and the forced tokens always stay; every sentence keeps about a third of its words; at most\n"
        "60 % of all tokens go. Anything unsuitable (not a str, under 40 words, code-dense or mostly\n"
        "non-Latin text, no usable model) and any failure returns `text` itself. Never raises.");
  m.def("estimate", &estimate, "text"_a.none(), "ratio"_a.none() = nb::none(),
        "estimate(text, ratio=None) -> dict\n\n"
        "Character counts of prune(text, ratio=ratio): input_chars, output_chars, saved, savings_ratio,\n"
        "approx_tokens_saved, and model (whether the learned model is in use).");
  m.def("main", &main_command, "main() -> None\n\nThe vemora_sift command: prune the words given, or standard input.");
}
