// The access extension module: path arguments, the GIL, errors, and the host's views of the
// cache (`_CACHE`) and of its lock (`_LOCK`).
#include <nanobind/nanobind.h>

#include <chrono>
#include <optional>

#include "access/canonical.h"
#include "access/config.h"
#include "access/file_time.h"
#include "access/gate.h"
#include "access/os_error.h"
#include "access/os_path.h"
#include "access/store.h"
#include "bindings/host.h"
#include "commands/access_command.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = vemora::access;

namespace {

// Process-wide like the file it caches; never destroyed, so no thread can outlive it.
core::Store& store() {
  static core::Store* const instance = new core::Store;
  return *instance;
}

// ---- arguments and errors

// os.fspath(obj) as text: str as it is, bytes decoded the way the host decodes file names,
// anything else the host's TypeError.
std::u32string path_text(nb::handle obj) {
  PyObject* path = PyOS_FSPath(obj.ptr());
  if (!path) throw nb::python_error();
  nb::object owned = nb::steal(path);
  if (PyBytes_Check(path))
    return core::from_os_path(std::string_view(PyBytes_AS_STRING(path), static_cast<size_t>(PyBytes_GET_SIZE(path))));
  return host::to_u32(owned);
}

std::u32string config_path_of(nb::handle data_dir) {
  return core::config_path(path_text(data_dir));
}

// OSError(errno, strerror, filename[, None, filename2]): the host picks the subclass.
void raise_os_error(const core::OsError& e) {
  nb::object args = e.filename2  ? nb::make_tuple(e.error_number, e.what(), host::to_str(*e.filename), nb::none(),
                                                  host::to_str(*e.filename2))
                    : e.filename ? nb::make_tuple(e.error_number, e.what(), host::to_str(*e.filename))
                                 : nb::make_tuple(e.error_number, e.what());
  PyObject* error = PyObject_CallObject(PyExc_OSError, args.ptr());
  if (error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    Py_DECREF(error);
  }
}

// What the host's file-name encoder raises for the same text.
void raise_bad_path(const core::BadPath& e) {
  if (e.reason == core::BadPath::Reason::EmbeddedNul) {
    PyErr_SetString(PyExc_ValueError, "embedded null byte");
    return;
  }
  nb::str path = host::to_str(e.text);
  PyObject* error =
      PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "utf-8", path.ptr(), static_cast<Py_ssize_t>(e.start),
                            static_cast<Py_ssize_t>(e.end), "surrogates not allowed");
  if (error) {
    PyErr_SetObject(PyExc_UnicodeEncodeError, error);
    Py_DECREF(error);
  }
}

void translate_core_errors(const std::exception_ptr& p, void*) {
  try {
    std::rethrow_exception(p);
  } catch (const core::OsError& e) {
    raise_os_error(e);
  } catch (const core::BadPath& e) {
    raise_bad_path(e);
  }
}

// ---- `_CACHE`

// The host's view of the core's cache: {"cfg": record or None, "mtime": time (0 without a
// file), "path": the file it was read from or None}. Rewritten, under the GIL, whenever the core
// caches a newer record or empties the cache, so a cached record is one dict object for every
// caller. A host that writes to it (say, "cfg" to None to force a reading) makes the next call
// read the file again.
class CacheView {
 public:
  void reset(nb::dict dict) {
    dict_ = dict;
    cfg_ = nb::none();
    mtime_ = nb::int_(0);
    path_ = nb::none();
    generation_ = 0;
    publish();
  }

  bool written_by_host() const {
    return item(keys().cfg) != cfg_.ptr() || item(keys().mtime) != mtime_.ptr() || item(keys().path) != path_.ptr();
  }

  // The record dict for a reading: the published one while it is current, else a new one
  // (published when the reading is the newest cached one seen).
  nb::object record(const core::Store::Reading& reading, std::u32string_view path) {
    if (!reading.cached) return record_dict(*reading.cfg);
    if (reading.generation == generation_ && !cfg_.is_none()) return cfg_;
    nb::object record = record_dict(*reading.cfg);
    if (reading.generation > generation_) {
      generation_ = reading.generation;
      cfg_ = record;
      mtime_ = reading.mtime ? nb::object(nb::float_(*reading.mtime)) : nb::object(nb::int_(0));
      path_ = host::to_str(path);
      publish();
    }
    return record;
  }

  void emptied(std::uint64_t generation) {
    if (generation <= generation_) return;
    generation_ = generation;
    cfg_ = nb::none();
    publish();
  }

  // A new record: mode, allow, deny, each list a new list.
  static nb::dict record_dict(const core::Config& cfg) {
    nb::dict record;
    record["mode"] = cfg.mode == core::Mode::Work ? "work" : "personal";
    record["allow"] = host::str_list(cfg.allow);
    record["deny"] = host::str_list(cfg.deny);
    return record;
  }

 private:
  struct Keys {
    nb::str cfg{"cfg"}, mtime{"mtime"}, path{"path"};
  };
  static const Keys& keys() {
    static const Keys* const interned = new Keys;
    return *interned;
  }

  PyObject* item(const nb::str& key) const { return PyDict_GetItemWithError(dict_.ptr(), key.ptr()); }

  void publish() {
    dict_[keys().cfg] = cfg_;
    dict_[keys().mtime] = mtime_;
    dict_[keys().path] = path_;
  }

  nb::dict dict_;
  nb::object cfg_, mtime_, path_;
  std::uint64_t generation_ = 0;
};

// Lives as long as the interpreter's objects it holds: leaked, never destroyed after them.
CacheView& cache_view() {
  static CacheView* const view = new CacheView;
  return *view;
}

// ---- the store

struct Loaded {
  core::Store::Reading reading;
  nb::object record;
};

core::Store::Reading read_store(std::u32string_view config_path) {
  const bool refresh = cache_view().written_by_host();
  nb::gil_scoped_release unlocked;
  return store().load(config_path, refresh);
}

Loaded load(std::u32string_view config_path) {
  core::Store::Reading reading = read_store(config_path);
  nb::object record = cache_view().record(reading, config_path);
  return {std::move(reading), std::move(record)};
}

// Judges `path` against the record in force, publishing that record when it is new. The
// configuration is loaded before the path is converted, so a bad data directory is reported
// before a bad path, and the cache is filled either way. A str is read inside the same
// released section as the load: converting it has no effect anyone could see first.
bool scannable_in(const std::u32string& config_path, nb::handle path) {
  const bool refresh = cache_view().written_by_host();
  std::optional<host::StrData> str;
  if (PyUnicode_Check(path.ptr())) str.emplace(path);
  core::Store::Reading reading;
  bool answer = false;
  {
    nb::gil_scoped_release unlocked;
    reading = store().load(config_path, refresh);
    if (str) answer = core::path_scannable(*reading.cfg, str->code_points());
  }
  if (reading.cached) cache_view().record(reading, config_path);
  if (str) return answer;
  const std::u32string text = path_text(path);
  nb::gil_scoped_release unlocked;
  return core::path_scannable(*reading.cfg, text);
}

// ---- public functions

nb::str config_path_fn(nb::handle data_dir) {
  return host::to_str(config_path_of(data_dir));
}

nb::str norm_fn(nb::handle p) {
  const std::u32string text = path_text(p);
  std::u32string canonical;
  {
    nb::gil_scoped_release unlocked;
    canonical = core::norm(text);
  }
  return host::to_str(canonical);
}

bool under_fn(nb::str path_nc, nb::str root_nc) {
  return core::under(host::to_u32(path_nc), host::to_u32(root_nc));
}

nb::object load_access(nb::handle data_dir) {
  return load(config_path_of(data_dir)).record;
}

bool is_scannable(nb::handle path, nb::handle data_dir) {
  return scannable_in(config_path_of(data_dir), path);
}

nb::list roots_to_scan(nb::handle default_roots, nb::handle data_dir) {
  const std::u32string config_path = config_path_of(data_dir);
  const Loaded loaded = load(config_path);
  nb::object candidates =
      loaded.reading.cfg->mode == core::Mode::Work ? nb::object(loaded.record["allow"]) : nb::borrow(default_roots);
  nb::list permitted;
  for (nb::handle candidate : nb::iter(candidates))
    if (scannable_in(config_path, candidate)) permitted.append(candidate);
  return permitted;
}

nb::dict summary(nb::handle data_dir) {
  const Loaded loaded = load(config_path_of(data_dir));
  nb::dict out;
  out["mode"] = loaded.record["mode"];
  out["allow"] = loaded.record["allow"];
  out["deny"] = loaded.record["deny"];
  out["protected"] = core::is_protected(*loaded.reading.cfg);
  return out;
}

nb::str sig(nb::handle data_dir) {
  const std::u32string config_path = config_path_of(data_dir);
  std::string signature;
  {
    nb::gil_scoped_release unlocked;
    signature = core::signature(config_path);
  }
  return host::to_str(signature);
}

// The value under `key` of a mapping, or an empty object when absent (a dict subclass's
// __missing__ is not consulted, as dict.get does not).
nb::object lookup(nb::handle mapping, const char* key) {
  if (PyDict_Check(mapping.ptr())) {
    PyObject* value = PyDict_GetItemString(mapping.ptr(), key);
    return value ? nb::borrow(value) : nb::object();
  }
  PyObject* value = PyObject_GetItem(mapping.ptr(), nb::str(key).ptr());
  if (value) return nb::steal(value);
  if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw nb::python_error();
  PyErr_Clear();
  return nb::object();
}

// The path texts of a list value: false-valued elements skipped, the rest through fspath. A
// str or bytes value is refused rather than taken one character at a time.
std::vector<std::u32string> entry_texts(nb::handle cfg, const char* key) {
  nb::object value = lookup(cfg, key);
  std::vector<std::u32string> texts;
  if (!value.is_valid()) return texts;
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
    throw nb::type_error("allow and deny must be collections of paths, not a single path");
  for (nb::handle element : nb::iter(value)) {
    const int truth = PyObject_IsTrue(element.ptr());
    if (truth < 0) throw nb::python_error();
    if (truth) texts.push_back(path_text(element));
  }
  return texts;
}

nb::dict save_access(nb::handle data_dir, nb::handle cfg) {
  const std::u32string config_path = config_path_of(data_dir);
  if (!PyDict_Check(cfg.ptr()) && !nb::isinstance(cfg, nb::module_::import_("collections.abc").attr("Mapping")))
    throw nb::type_error("cfg must be a mapping");
  nb::object mode = lookup(cfg, "mode");
  const bool work =
      mode.is_valid() && PyUnicode_Check(mode.ptr()) && PyUnicode_CompareWithASCIIString(mode.ptr(), "work") == 0;
  const std::vector<std::u32string> allow = entry_texts(cfg, "allow");
  const std::vector<std::u32string> deny = entry_texts(cfg, "deny");
  core::Config record;
  std::uint64_t generation;
  {
    nb::gil_scoped_release unlocked;
    record = core::output_record(work, allow, deny);
    generation = store().save(config_path, record);
  }
  cache_view().emptied(generation);
  return CacheView::record_dict(record);
}

// ---- `_LOCK`

// The host's handle on the cache lock, shaped like its own lock type. Waiting happens with
// the GIL released.
struct LockHandle {
  core::Lock* lock;

  bool acquire(bool blocking, double timeout) {
    if (!blocking && timeout != -1) throw nb::value_error("can't specify a timeout for a non-blocking call");
    if (timeout < 0 && timeout != -1) throw nb::value_error("timeout value must be a non-negative number");
    if (lock->try_lock()) return true;
    if (!blocking) return false;
    nb::gil_scoped_release unlocked;
    if (timeout == -1) {
      lock->lock();
      return true;
    }
    return lock->try_lock_for(std::chrono::duration<double>(timeout));
  }

  void release() {
    if (!lock->unlock()) throw std::runtime_error("release unlocked lock");
  }
};

// ---- the command

void main_command() {
  const commands::AccessRequest req = commands::parse_access_args(host::program_arguments());
  const std::u32string config_path = core::config_path(req.data_dir);
  if (req.check) {
    host::print_line(scannable_in(config_path, host::to_str(req.path)) ? U"True" : U"False");
    return;
  }
  const Loaded loaded = load(config_path);
  text::JsonValue json = core::config_json(*loaded.reading.cfg);
  json.set(U"protected", text::JsonValue::make_bool(core::is_protected(*loaded.reading.cfg)));
  const std::string out = text::write_json(json);
  host::print_line(std::u32string(out.begin(), out.end()));
}

}  // namespace

NB_MODULE(access, m) {
  m.doc() =
      "The scan access-control gate.\n\n"
      "A JSON file, vemora_access.json in the engine's data directory, holds a mode ('personal'\n"
      "or 'work'), allowed roots and denied roots. is_scannable(path, data_dir) answers whether\n"
      "the engine may read, index, serve or show a path: a denied root wins in both modes,\n"
      "personal mode permits everything else, work mode only what lies inside an allowed root.\n"
      "Paths are compared in their real form (links resolved, letter case kept); a denied folder\n"
      "is also recognised by identity under any other name it has.";

  nb::register_exception_translator(translate_core_errors);

  // A second execution of the module (after it was dropped from sys.modules) finds the type
  // already registered with the binding library.
  if (nb::type<LockHandle>().is_valid()) {
    m.attr("_Lock") = nb::type<LockHandle>();
  } else {
    nb::class_<LockHandle>(m, "_Lock", "The lock guarding _CACHE; non-recursive, like threading.Lock.")
        .def("acquire", &LockHandle::acquire, "blocking"_a = true, "timeout"_a = -1.0)
        .def("release", &LockHandle::release)
        .def("locked", [](const LockHandle& h) { return h.lock->locked(); })
        .def("__enter__", [](LockHandle& h) { return h.acquire(true, -1); })
        .def("__exit__", [](LockHandle& h, nb::args) { h.release(); });
  }
  m.attr("_LOCK") = nb::cast(LockHandle{&store().lock()});

  nb::dict cache;
  cache_view().reset(cache);
  m.attr("_CACHE") = cache;

  m.def("_config_path", &config_path_fn, "data_dir"_a.none(),
        "_config_path(data_dir) -> str\n\nThe configuration file of a data directory.");
  m.def("_norm", &norm_fn, "p"_a.none(),
        "_norm(p) -> str\n\nThe canonical form of a path: its real path (links resolved, missing parts kept),\n"
        "or its lexical absolute form when the real path cannot be had.");
  m.def("_under", &under_fn, "path_nc"_a, "root_nc"_a,
        "_under(path_nc, root_nc) -> bool\n\nWhether a canonical path is a canonical root or lies inside it.");
  m.def("load_access", &load_access, "data_dir"_a.none(),
        "load_access(data_dir) -> dict\n\nThe configuration in force: {'mode', 'allow', 'deny'}, read tolerantly and\n"
        "cached until the file's modification time changes. Treat it as read-only.");
  m.def("save_access", &save_access, "data_dir"_a.none(), "cfg"_a.none(),
        "save_access(data_dir, cfg) -> dict\n\nWrite mode and canonical, sorted, de-duplicated roots durably; returns "
        "what\n"
        "was written. File-system errors are raised.");
  m.def("is_scannable", &is_scannable, "path"_a.none(), "data_dir"_a.none(),
        "is_scannable(path, data_dir) -> bool\n\n"
        "True when the engine may read, index, serve and show the path. A denied root wins in\n"
        "both modes, by name and by identity: a path that is, or lies in, the same directory\n"
        "(device and inode) as a deny root that existed when the configuration was read is\n"
        "refused under any name (a bind mount, another letter case on a case-insensitive\n"
        "volume). Deny roots missing then are checked by name only, and a hard link to a single\n"
        "denied file elsewhere is not seen. Allowed roots are compared by name only.");
  m.def("roots_to_scan", &roots_to_scan, "default_roots"_a.none(), "data_dir"_a.none(),
        "roots_to_scan(default_roots, data_dir) -> list\n\nThe permitted scan roots: the allowed roots in work mode, "
        "else the default\n"
        "roots; those inside a denied root left out.");
  m.def("summary", &summary, "data_dir"_a.none(),
        "summary(data_dir) -> dict\n\nmode, allow, deny and protected (work mode, or any denied root).");
  m.def("sig", &sig, "data_dir"_a.none(),
        "sig(data_dir) -> str\n\nThe configuration file's modification time as text ('0' without a file).");
  m.def("main", &main_command,
        "main() -> None\n\nThe access command: print the summary of a data directory, or 'check' one path.");
}
