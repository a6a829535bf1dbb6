/*
 * Turns the model archive into a ModelRecord and loads both assets lazily. read_model opens the
 * archive, reads the JSON metadata in its "meta" member and checks the feature version. It
 * converts metadata numbers as the host's float() would, then reads the arrays model_array_names
 * lists for the chosen kind and hands them to build_model. Assets wraps read_model and
 * load_freq_table in call_once, so each file is read at most once and a failure stays remembered.
 */
#include "vemora_sift/assets.h"

#include <algorithm>
#include <cmath>

#include "text/float_format.h"
#include "text/unicode.h"
#include "vemora_sift/features.h"
#include "vemora_sift/npz.h"

namespace sift {
namespace {

// read_model reads and appends arrays in these sequences, so they become the order of
// ModelRecord::arrays.
constexpr std::string_view kPerceptronArrays[] = {"W1", "b1", "W2", "b2", "mu", "sd"};
constexpr std::string_view kTreeArrays[] = {"node_feature", "node_threshold", "node_left",   "node_right",
                                            "node_is_leaf", "node_value",     "tree_offsets"};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The host's float() of a string: surrounding whitespace, digits of any script, underscores
// between digits, "inf", "infinity" and "nan" in any case; nullopt where it raises.
std::optional<double> float_of_string(std::u32string_view s) {
  // A non-ASCII character for which text::decimal_value is non-negative becomes that ASCII digit;
  // any other non-ASCII character fails the whole string.
  s = text::strip(s);
  std::string ascii;
  for (char32_t c : s) {
    if (c < 0x80)
      ascii.push_back(static_cast<char>(c));
    else if (const int d = text::decimal_value(c); d >= 0)
      ascii.push_back(static_cast<char>('0' + d));
    else
      return std::nullopt;
  }
  std::string_view body = ascii;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  std::string lowered(body);
  // OR-ing 0x20 lowercases ASCII letters, so "INF", "Infinity" and "nAn" all match below; the sign
  // was removed first.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return c | 0x20; });
  const bool negative = !ascii.empty() && ascii[0] == '-';
  if (lowered == "inf" || lowered == "infinity") return negative ? -INFINITY : INFINITY;
  if (lowered == "nan") return NAN;

  std::string literal;
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (ascii[i] != '_') {
      literal.push_back(ascii[i]);
      continue;
    }
    // An underscore must sit between two ASCII digits: "1_000" becomes "1000", while "_1", "1_",
    // "1__0" and "1_.5" fail.
    if (i == 0 || i + 1 == ascii.size() || !is_ascii_digit(ascii[i - 1]) || !is_ascii_digit(ascii[i + 1]))
      return std::nullopt;
  }
  // [sign] (digits [. digits?] | . digits) [(e|E) [sign] digits]
  size_t i = literal.empty() || (literal[0] != '+' && literal[0] != '-') ? 0 : 1;
  auto digits = [&] {
    const size_t from = i;
    while (i < literal.size() && is_ascii_digit(literal[i])) ++i;
    return i - from;
  };
  // mantissa counts the digits on both sides of the point, so "5." and ".5" pass while a lone "."
  // fails.
  size_t mantissa = digits();
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  // Leftovers such as inner whitespace or a second point fail; only a literal that matched the
  // whole grammar reaches text::parse_float.
  if (i != literal.size()) return std::nullopt;
  return text::parse_float(literal);
}

// The host's float() of a decoded JSON value; nullopt where it raises.
std::optional<double> float_of_json(const text::JsonValue& v) {
  using Kind = text::JsonValue::Kind;
  switch (v.kind) {
    case Kind::False:
      return 0.0;
    case Kind::True:
      return 1.0;
    case Kind::Int:  // too large for a double: the host raises OverflowError
      return std::isinf(v.number) ? std::nullopt : std::optional<double>(v.number);
    case Kind::Float:
      return v.number;
    case Kind::String:
      return float_of_string(v.string);
    default:
      return std::nullopt;
  }
}

// A metadata number: the default when the key is absent, nullopt when it does not convert.
std::optional<double> meta_float(const text::JsonValue& meta, std::u32string_view key, double fallback) {
  const text::JsonValue* v = meta.find(key);
  // A present key whose value does not convert, such as null or "abc", gives nullopt rather than
  // the fallback, and read_model then rejects the archive.
  return v ? float_of_json(*v) : fallback;
}

// The metadata object: member "meta" must be a zero-dimensional string array holding a JSON object.
std::optional<text::JsonValue> read_meta(const NpzArchive& archive) {
  const std::optional<NpyArray> meta = archive.read("meta");
  // at(0) throws on an empty strings vector instead of reading past it, and read_model's catch
  // turns that into nullopt.
  if (!meta || meta->dtype != DType::Unicode || !meta->shape.empty()) return std::nullopt;
  std::optional<text::JsonValue> json = text::parse_json(meta->strings.at(0));
  if (!json || json->kind != text::JsonValue::Kind::Object) return std::nullopt;
  return json;
}

// Precondition: `name` is among the entries. build_model only asks for names from
// model_array_names, each of which read_model appended.
const NpyArray& array_named(const std::vector<std::pair<std::string, NpyArray>>& arrays, std::string_view name) {
  return std::find_if(arrays.begin(), arrays.end(), [name](const auto& a) { return a.first == name; })->second;
}

}  // namespace

std::span<const std::string_view> model_array_names(bool perceptron) {
  if (perceptron) return kPerceptronArrays;
  return kTreeArrays;
}

Model build_model(bool perceptron, const std::vector<std::pair<std::string, NpyArray>>& arrays, double baseline) {
  auto get = [&](std::string_view name) -> const NpyArray& { return array_named(arrays, name); };
  if (perceptron) return Model::perceptron({get("W1"), get("b1"), get("W2"), get("b2"), get("mu"), get("sd")});
  return Model::trees({get("node_feature"), get("node_threshold"), get("node_left"), get("node_right"),
                       get("node_is_leaf"), get("node_value"), get("tree_offsets")},
                      baseline);
}

std::optional<ModelRecord> read_model(const std::string& path) {
  try {
    const std::optional<NpzArchive> archive = NpzArchive::open(path);
    if (!archive) return std::nullopt;
    const std::optional<text::JsonValue> meta = read_meta(*archive);
    if (!meta) return std::nullopt;
    const text::JsonValue* version = meta->find(U"feature_version");
    // The version must equal kFeatureVersion as an integer; a missing key rejects the archive
    // before any array is read.
    if (!version || !version->equals_int(static_cast<int64_t>(kFeatureVersion))) return std::nullopt;

    const text::JsonValue* kind_value = meta->find(U"kind");
    text::JsonValue kind = kind_value ? *kind_value : text::JsonValue::make_string(U"mlp");
    const std::optional<double> default_ratio = meta_float(*meta, U"default_ratio", kDefaultRatio);
    if (!default_ratio) return std::nullopt;

    // Only the exact string "mlp" selects the perceptron; any other kind, a number or another
    // string, is read as a tree ensemble.
    const bool perceptron = kind.kind == text::JsonValue::Kind::String && kind.string == U"mlp";
    std::vector<std::pair<std::string, NpyArray>> arrays;
    for (std::string_view name : model_array_names(perceptron)) {
      std::optional<NpyArray> array = archive->read(name);
      if (!array) return std::nullopt;
      arrays.emplace_back(std::string(name), std::move(*array));
    }
    // baseline stays nullopt for the perceptron, which is how ModelRecord marks its absence;
    // build_model then gets 0.0, which it uses only for trees.
    std::optional<double> baseline;
    if (!perceptron) {
      baseline = meta_float(*meta, U"baseline", 0.0);
      if (!baseline) return std::nullopt;
    }
    Model model = build_model(perceptron, arrays, baseline.value_or(0.0));
    return ModelRecord{std::move(kind), *default_ratio, baseline, std::move(arrays), std::move(model)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const ModelRecord* Assets::record() {
  // call_once makes concurrent first callers wait and keeps a failed read as nullopt, so an
  // unreadable archive is never retried.
  std::call_once(model_once_, [this] { model_ = read_model(model_path_); });
  return model_ ? &*model_ : nullptr;
}

const FreqTable& Assets::freq() {
  std::call_once(freq_once_, [this] {
    try {
      freq_ = load_freq_table(freq_path_);
    } catch (const std::exception&) {
      freq_ = FreqTable();
    }
  });
  return freq_;
}

bool Assets::available() {
  // && short-circuits, so freq() and its file read run only after a usable model was found.
  return record() != nullptr && !freq().empty();
}

}  // namespace sift
