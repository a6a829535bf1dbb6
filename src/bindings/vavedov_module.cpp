// The vavedov extension module: argument conversion, the GIL, and the call into vemora_sift.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "bindings/host.h"
#include "commands/vavedov_command.h"
#include "text/json_value.h"
#include "text/newlines.h"
#include "text/placeholder.h"
#include "text/savings.h"
#include "vavedov/compress.h"
#include "vavedov/mask.h"
#include "vavedov/nonprose.h"
#include "vavedov/rules.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// Non-str levels, and strings longer than kLongest code points, are classed as Level::Other
// without being read, which also keeps the copy within the stack buffer; any other string is
// copied code point by code point and looked up by name.
vavedov::Level level_of(nb::handle level) {
  // Level names are short: read them on the stack, every call passes one.
  constexpr Py_ssize_t kLongest = 16;
  if (!nb::isinstance<nb::str>(level) || PyUnicode_GET_LENGTH(level.ptr()) > kLongest) return vavedov::Level::Other;
  char32_t name[kLongest];
  const Py_ssize_t n = PyUnicode_GET_LENGTH(level.ptr());
  for (Py_ssize_t i = 0; i < n; ++i) name[i] = PyUnicode_READ_CHAR(level.ptr(), i);
  return vavedov::level_named(std::u32string_view(name, static_cast<size_t>(n)));
}

// The learned second stage, reached by name so that either module works without the other.
nb::object second_stage(nb::object result, nb::handle prune_ratio) {
  // vemora_sift is imported and asked available() on every call, and prune gets the ratio as a
  // keyword, so None passes through as "no ratio given".
  try {
    nb::object sift = nb::module_::import_("vemora_sift");
    if (nb::bool_(sift.attr("available")())) return sift.attr("prune")(result, "ratio"_a = prune_ratio);
  } catch (nb::python_error& e) {
    // An ordinary host error from the import, from available() or from prune leaves the
    // first-stage result standing; errors host::is_ordinary rejects are raised on.
    if (!host::is_ordinary(e)) throw;
  }
  return result;
}

// The stages run in this order: type and empty checks, argument reading with the GIL, rule
// compression without it, then the optional learned second stage.
nb::object compress(nb::object text, nb::object level, nb::object drop_articles, nb::object prune_ratio) {
  if (!nb::isinstance<nb::str>(text) || nb::len(text) == 0) return text;
  const vavedov::Level lv = level_of(level);
  std::optional<bool> articles;
  // None leaves the article choice to the level; any other value counts by its truth, and a
  // failing __bool__ returns -1 with an error set, which the next line raises.
  if (!drop_articles.is_none()) articles = PyObject_IsTrue(drop_articles.ptr()) == 1;
  if (PyErr_Occurred()) throw nb::python_error();
  const host::StrData input(text);
  std::optional<host::StrReady> out;
  {
    nb::gil_scoped_release unlocked;
    // The core reads the code points StrData holds, so no host object is touched while the GIL is
    // released.
    std::optional<std::u32string> compressed = vavedov::compress(input.code_points(), lv, articles);
    if (compressed) out.emplace(std::move(*compressed));
  }
  // nullopt from the core means the text is returned as the very same object, as the docstring
  // promises for non-prose.
  if (!out) return text;
  nb::object result = out->make();
  out.reset();  // the second stage reads the str
  // Level 'max' always tries the second stage; other levels try it only when a prune_ratio is
  // given.
  if (lv == vavedov::Level::Max || !prune_ratio.is_none()) return second_stage(result, prune_ratio);
  return result;
}

// Savings are measured in code points, input against output: a 100-character text compressed to 60
// feeds savings(100, 60).
text::Savings estimate(nb::object text, nb::object level) {
  nb::object out = compress(text, level, nb::none(), nb::none());
  return text::savings(static_cast<int64_t>(nb::len(text)), static_cast<int64_t>(nb::len(out)));
}

nb::object estimate_savings(nb::object text, nb::object level) {
  return host::to_object(text::savings_record(estimate(text, level), true));
}

void main_command() {
  const commands::VavedovRequest req = commands::parse_vavedov_args(host::program_arguments());
  nb::object text;
  // The file is closed on both the success and the failure path of read(), and undecodable bytes
  // are replaced rather than raised.
  if (req.from_file) {
    nb::object io = nb::module_::import_("io");
    nb::object file = io.attr("open")(host::to_str(req.source), "encoding"_a = "utf-8", "errors"_a = "replace");
    try {
      text = file.attr("read")();
    } catch (...) {
      file.attr("close")();
      throw;
    }
    file.attr("close")();
  } else if (req.from_stdin) {
    // The host reads standard input without translating line ends; the command does.
    nb::object raw = nb::module_::import_("sys").attr("stdin").attr("read")();
    text = host::to_str(text::universal_newlines(host::to_u32(raw)));
  } else {
    text = host::to_str(req.source);
  }
  nb::object level = host::to_str(req.level);
  // --stats prints the savings record as one JSON line; otherwise the compressed text goes through
  // the host's print, so it honours sys.stdout.
  if (req.stats) {
    const std::string json = text::write_json(text::savings_record(estimate(text, level), true));
    host::print_line(std::u32string(json.begin(), json.end()));
  } else {
    nb::module_::import_("builtins").attr("print")(compress(text, level, nb::none(), nb::none()));
  }
}

// Host-side copies of the rule tables: the patterns compiled by the host's own engine with the
// same flags, so callers can inspect what runs.
void add_tables(nb::module_& m) {
  nb::module_ re = nb::module_::import_("re");
  m.attr("_I") = re.attr("IGNORECASE");
  for (const vavedov::TableSource& table : vavedov::table_sources()) {
    int flags = 0;
    // The core's own flag bits are translated to re's flags one by one; only case-insensitive and
    // multiline are carried over.
    if (table.flags & text::Regex::kIgnoreCase) flags |= nb::cast<int>(re.attr("IGNORECASE"));
    if (table.flags & text::Regex::kMultiline) flags |= nb::cast<int>(re.attr("MULTILINE"));
    // REDUNDANT and SYNONYM rules rewrite text, so their entries are (pattern, replacement) pairs;
    // every other table holds bare compiled patterns.
    const bool substitution = std::string_view(table.name) == "REDUNDANT" || std::string_view(table.name) == "SYNONYM";
    nb::list entries;
    for (const vavedov::RuleSource& rule : table.rules) {
      nb::object pattern = re.attr("compile")(rule.pattern, flags);
      if (substitution)
        entries.append(nb::make_tuple(pattern, rule.replacement));
      else
        entries.append(pattern);
    }
    m.attr(table.name) = entries;
  }
  m.attr("_MASK") = re.attr("compile")(host::to_str(text::placeholder_pattern(true)));
  // A frozenset built from a str holds its single characters, so membership tests one symbol at a
  // time.
  m.attr("_CODE_SYMS") = nb::frozenset(host::to_str(vavedov::kCodeSyms));
}

}  // namespace

NB_MODULE(vavedov, m) {
  m.doc() =
      "Deterministic rule-based compression of English prose.\n\n"
      "compress() deletes pleasantries, hedging, connective openers and filler, shortens wordy\n"
      "phrases and drops articles, by level: 'lite', 'balanced' (default), 'ultra' and 'max'\n"
      "(which also runs the learned pruner vemora_sift when it is installed and usable).\n"
      "Code, URLs and paths are protected and come back unchanged; text that is not prose is\n"
      "returned as it is.";

  // The tables are attached before the functions are defined, so they exist as module attributes
  // from import on.
  add_tables(m);

  // .none() lets None reach compress, which hands back any non-str text unchanged instead of
  // nanobind rejecting it.
  m.def("compress", &compress, "text"_a.none(), "level"_a.none() = "balanced", "drop_articles"_a.none() = nb::none(),
        "prune_ratio"_a.none() = nb::none(),
        "compress(text, level='balanced', drop_articles=None, prune_ratio=None) -> str\n\n"
        "Shorten English prose by rules. A non-string or empty text, and text that is not prose,\n"
        "come back as the very same object. drop_articles overrides the level's choice;\n"
        "prune_ratio (or level 'max') hands the result to vemora_sift.prune when it is available.\n"
        "Raises IndexError when the text holds a placeholder naming a region never stashed.");
  m.def("estimate_savings", &estimate_savings, "text"_a.none(), "level"_a.none() = "balanced",
        "estimate_savings(text, level='balanced') -> dict\n\n"
        "Character counts and ratios of compress(text, level=level): input_chars, output_chars,\n"
        "saved, ratio, savings_ratio, approx_tokens_saved.");
  m.def(
      "_mask_protected",
      [](nb::str text) {
        const host::StrData input(text);
        vavedov::Masked masked;
        {
          // The GIL handling during masking is left to ReleaseFor, given the input length.
          host::ReleaseFor unlocked(input.size());
          masked = vavedov::mask_protected(input.code_points());
        }
        nb::list stash;
        for (const std::u32string& s : masked.stash) stash.append(host::to_str(s));
        // Nothing masked: the text itself is the masked text (str is immutable), no copy made.
        return nb::make_tuple(masked.text ? host::to_str(*masked.text) : nb::object(text), stash);
      },
      "text"_a, "Replace code, URLs and paths by numbered placeholders; returns (masked_text, stash).");
  m.def(
      "_unmask",
      [](nb::str text, nb::sequence tokens) -> nb::object {
        // Without a placeholder there is nothing to restore: the text itself is the answer.
        const Py_ssize_t at =
            PyUnicode_Find(text.ptr(), host::to_str(text::kPlaceholderOpen).ptr(), 0, PY_SSIZE_T_MAX, 1);
        // PyUnicode_Find returns -2 with an error set and -1 when the placeholder opener is
        // absent.
        if (at == -2) throw nb::python_error();
        if (at == -1) return text;
        std::vector<std::u32string> stash;
        // Every stash entry is checked before any unmasking starts, so a non-str entry raises
        // TypeError and nothing is restored.
        for (nb::handle t : tokens) {
          if (!nb::isinstance<nb::str>(t)) throw nb::type_error("stash entries must be str");
          stash.push_back(host::to_u32(t));
        }
        const host::StrData input(text);
        std::optional<std::u32string> out;
        {
          host::ReleaseFor unlocked(input.size());
          out = vavedov::unmask(input.code_points(), stash);
        }
        // When the core gives back nullopt, the input str object itself is returned.
        return out ? host::to_str(*out) : nb::object(text);
      },
      "text"_a, "tokens"_a, "Put the stashed regions back in place of their placeholders (one pass).");
  m.def(
      "_is_nonprose", [](nb::str text) { return vavedov::is_nonprose(host::to_u32(text)); }, "text"_a,
      "True when the text does not read as prose (single token, shell-like, dense in code symbols).");
  m.def("main", &main_command,
        "main() -> None\n\nThe vavedov command: compress the words given, a --file, or standard input.");
}
