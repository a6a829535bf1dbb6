// The vemora_sift extension module: its functions and constants, host objects to core values
// and back, the GIL, and the host's errors.
#include <nanobind/nanobind.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bindings/host.h"
#include "bindings/sift_arrays.h"
#include "bindings/sift_assets.h"
#include "bindings/sift_host_masking.h"
#include "bindings/sift_tokens.h"
#include "commands/vemora_sift_command.h"
#include "text/json_value.h"
#include "text/placeholder.h"
#include "text/savings.h"
#include "vemora_sift/features.h"
#include "vemora_sift/gates.h"
#include "vemora_sift/prune.h"
#include "vemora_sift/tables.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

using sift_host::Slots;

// A str argument, returned as it is; anything else raises TypeError.
nb::handle text_arg(nb::handle text) {
  if (!nb::isinstance<nb::str>(text)) throw nb::type_error("expected a str");
  return text;
}

// Builds the ModelInUse for the requested arrays and reads X into a matrix view while the GIL is
// held; only the scoring itself runs with the GIL released.
nb::object score(nb::handle x, host::ModelArrays arrays) {
  const sift_host::ModelInUse used(arrays);
  sift_host::MatrixInput in;
  sift_host::read_matrix(x, in);
  sift::Probabilities p;
  try {
    // The release guard lives inside the try block, so it is destroyed and the GIL is held again
    // before the handlers build the host's exceptions. A ModelError carrying an index becomes
    // IndexError, and any other becomes ValueError.
    nb::gil_scoped_release unlocked;
    p = used.model().score(in.view);
  } catch (const sift::ModelError& e) {
    if (e.index) throw nb::index_error(e.what());
    throw nb::value_error(e.what());
  }
  return sift_host::probability_array(p);
}

// Takes records with exactly three slots, the shape tokenize returns. The result array is
// allocated on the host first so that the feature code can write straight into its buffer without
// the GIL. An empty token list gives an array of shape (0, kFeatureCount).
nb::object extract_features(nb::handle tokens) {
  sift::TokenList list = sift_host::token_list(tokens, Slots::Exactly3);
  const std::vector<sift::Token>& toks = list.tokens();
  // The frequency table is loaded here on first use, while the GIL is still held.
  const sift::FreqTable& freq = sift_host::load_freq();
  const size_t n = toks.size();
  sift_host::HostArray<float> out({n, sift::kFeatureCount});
  {
    nb::gil_scoped_release unlocked;
    sift::extract_features(toks, freq, out.data);
  }
  return out.object;
}

nb::tuple rarity(nb::handle word) {
  const std::u32string w = host::to_u32(text_arg(word));
  // The word is converted to code points first, so the lookup never touches a host object.
  const auto [value, oov] = sift::rarity(w, sift_host::load_freq());
  return nb::make_tuple(value, oov);
}

bool too_code_dense(nb::handle tokens) {
  // Unlike extract_features, this accepts records with two or more slots.
  return sift::too_code_dense(sift_host::token_list(tokens, Slots::AtLeast2).tokens());
}

bool non_english(nb::handle text) {
  const std::u32string s = host::to_u32(text_arg(text));
  // The text was copied into a UTF-32 string above, so the check can run with the GIL released.
  nb::gil_scoped_release unlocked;
  return sift::non_english(std::span(s));
}

nb::object frozenset_of_chars(std::u32string_view chars) {
  nb::list items;
  // Each code point becomes its own one-character str.
  for (char32_t c : chars) items.append(host::to_str(std::u32string_view(&c, 1)));
  return nb::frozenset(items);
}

void add_constants(nb::module_& m) {
  // Paths are built from the directory of the module's own file. For example, a module at
  // pkg/vemora_sift.so gives BASE pkg, MODEL_PATH pkg/vemora_sift.npz and FREQ_PATH
  // pkg/vemora_sift_freq.bin.
  nb::object path = nb::module_::import_("os").attr("path");
  nb::object base = path.attr("dirname")(path.attr("abspath")(m.attr("__file__")));
  m.attr("BASE") = base;
  m.attr("MODEL_PATH") = path.attr("join")(base, "vemora_sift.npz");
  m.attr("FREQ_PATH") = path.attr("join")(base, "vemora_sift_freq.bin");
  m.attr("DEFAULT_RATIO") = sift::kDefaultRatio;
  m.attr("MIN_TOKENS") = sift::kMinTokens;
  m.attr("MAX_DROP_FRAC") = sift::kMaxDropFrac;
  m.attr("FEATURE_VERSION") = sift::kFeatureVersion;

  // These cache slots start empty. The docstrings registered below describe them as filled by the
  // loaders on first use.
  m.attr("_np") = nb::none();
  m.attr("_FREQ") = nb::none();
  m.attr("_LOADED") = false;
  m.attr("_MODEL") = nb::none();

  m.attr("STOPWORDS") = nb::frozenset(host::str_list(sift::stopwords()));
  m.attr("FUNCTION_WORDS") = nb::frozenset(host::str_list(sift::function_words()));
  m.attr("NEGATION_KEEP") = nb::frozenset(host::str_list(sift::negation_keep()));
  m.attr("SUF_NOUN") = nb::tuple(host::str_list(sift::suf_noun()));
  m.attr("SUF_VERB") = nb::tuple(host::str_list(sift::suf_verb()));
  m.attr("SUF_ADJ") = nb::tuple(host::str_list(sift::suf_adj()));
  m.attr("CODE_CHARS") = frozenset_of_chars(sift::kCodeChars);
  m.attr("_TERMINAL") = frozenset_of_chars(sift::kTerminals);
  m.attr("FEATURE_ORDER") = nb::tuple(host::str_list(sift::feature_order()));

  // The host's own compilation of the tokenizer's two patterns, for inspection; the tokenizer
  // itself is a hand-written scanner of the same language.
  nb::object re = nb::module_::import_("re");
  // Alternatives are tried in order: first a placeholder, then a word with inner apostrophes or
  // hyphens, then a whitespace run, and finally any single other character.
  m.attr("_TOK") =
      re.attr("compile")(host::to_str(text::placeholder_pattern(false) + U"|\\w+(?:['\u2019\\-]\\w+)*|\\s+|[^\\w\\s]"));
  m.attr("_WORD") = re.attr("compile")("\\w");
}

// The default of forced_tokens, kept as one tuple so that a caller passing nothing costs nothing.
nb::handle default_forced_tokens() {
  // The tuple's reference is released so that it is never dropped for the life of the process. The
  // same object is prune's default argument, which lets forced_tokens recognise a caller who
  // passed nothing by identity alone.
  static nb::handle t = nb::tuple(host::str_list(sift::kDefaultForcedTokens)).release();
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
  // Only exact str items are read; items of any other type are skipped.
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
  // The pruner calls this with the GIL released, so the GIL is reacquired for each call. Each word
  // is tested with the host's `in`. An exception raised by the container's __contains__ surfaces
  // as python_error, which prune then judges with is_ordinary.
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

std::optional<double> requested_ratio(nb::handle ratio) {
  if (ratio.is_none()) return std::nullopt;
  // Anything other than None goes through the host's float(). A value that cannot be converted
  // raises here, and prune may swallow that error.
  PyObject* f = PyNumber_Float(ratio.ptr());
  if (!f) throw nb::python_error();
  const double value = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return value;
}

nb::object prune_or_fail(nb::handle text, nb::handle ratio, nb::handle forced) {
  // A non-str text is handed back unchanged, before any other argument is read.
  if (!nb::isinstance<nb::str>(text)) return nb::borrow(text);
  const host::StrData input(text);
  const std::optional<double> requested = requested_ratio(ratio);
  const sift::ForcedTokens forced_set = forced_tokens(forced);
  // The usual case needs the host for nothing once the GIL is released.
  std::optional<sift_masking::VavedovMasker> own;
  std::optional<sift_host::HostMasker> host_masker;
  sift::Masker& masker = sift_host::masker_for_call(text, own, host_masker);
  std::optional<sift_host::HostScoring> host_scoring;
  sift::ScoringSource& scoring = sift_host::scoring_for_call(host_scoring);
  std::optional<host::StrReady> out;
  {
    nb::gil_scoped_release unlocked;
    std::optional<std::u32string> pruned =
        sift::prune_text(input.code_points(), requested, forced_set, scoring, masker);
    // The result is kept as a StrReady without the GIL; the host str is made only after the GIL is
    // reacquired.
    if (pruned) out.emplace(std::move(*pruned));
  }
  return out ? out->make() : nb::borrow(text);
}

nb::object prune(nb::handle text, nb::handle ratio, nb::handle forced) {
  // Python errors that is_ordinary accepts, and every std::exception, fall through to returning
  // the original text; any other Python error propagates.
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
  // Both counts are host lengths, in code points. For example, a 1000-character text pruned to 640
  // gives savings(1000, 640).
  return text::savings(static_cast<int64_t>(nb::len(text)), static_cast<int64_t>(nb::len(out)));
}

// The savings record of prune: no `ratio`, and whether the model was in use, last.
text::JsonValue estimate_record(nb::handle text, nb::handle ratio) {
  text::JsonValue record = text::savings_record(savings_of(text, ratio), false);
  record.set(U"model", text::JsonValue::make_bool(sift_host::available()));
  return record;
}

nb::object estimate(nb::handle text, nb::handle ratio) {
  return host::to_object(estimate_record(text, ratio));
}

// The vemora_sift command: the pruned text, or its savings record as JSON.
void main_command() {
  // Without --stats, the pruned text goes through the host's print. With --stats, only the JSON
  // savings record is written.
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
  sift_host::init_assets(m);
  sift_host::init_tokens();
  sift_host::init_masking();

  // The iterator's __iter__ returns itself, and each __next__ delegates to take.
  nb::class_<sift_host::SentenceRanges>(m, "_SentenceRanges",
                                        "The sentence ranges of a token list, produced one at a time.")
      .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
      .def("__next__", &sift_host::SentenceRanges::take);

  m.def("_numpy", &sift_host::numpy_module,
        "_numpy() -> module\n\nThe NumPy module, imported on first use and kept in _np.");
  m.def("_load_model", &sift_host::load_model,
        "_load_model() -> dict | None\n\nThe model record, read from MODEL_PATH on the first call only; None when "
        "the archive is missing, unreadable or incompatible.");
  m.def(
      "_load_freq",
      [] {
        // The table is loaded in C++, and the host mapping stored in the module's _FREQ is
        // returned.
        sift_host::load_freq();
        return sift_host::module().attr("_FREQ");
      },
      "_load_freq() -> mapping\n\nThe word-frequency table, read from FREQ_PATH on the first call only; empty "
      "when the file is missing or malformed.");
  m.def("available", &sift_host::available,
        "available() -> bool\n\nTrue when _MODEL holds a model record and the frequency table is not empty (the "
        "first call loads both).");
  m.def(
      "tokenize", [](nb::handle text) { return sift_host::token_records(text_arg(text)); }, "text"_a,
      "tokenize(text) -> list[tuple[str, str, str]]\n\nThe (token, kind, leading_whitespace) records of a "
      "text; kind is 'word', 'punct' or 'mask'. A trailing whitespace run is dropped.");
  m.def("extract_features", &extract_features, "tokens"_a,
        "extract_features(tokens) -> float32 array of shape (n, 32)\n\nThe features of every token, in "
        "FEATURE_ORDER.");
  m.def("_rarity", &rarity, "word"_a,
        "_rarity(word) -> (rarity, is_oov)\n\nThe table's value for the case-folded word and 0.0, or 0.8 and 1.0.");
  // The three scoring entry points differ only in which arrays of the model record they use.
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
  m.def("_sentence_bounds", &sift_host::sentence_bounds, "tokens"_a,
        "_sentence_bounds(tokens) -> iterator of (start, end)\n\nSentence ranges over the token list, each ended "
        "by '.', '!', '?' or a line feed token.");
  // Text and ratio both accept None. The default for forced_tokens is the shared tuple, so a call
  // that omits it takes the empty-set path in forced_tokens.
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
