/*
 * Decodes a UTF-32 text into a JsonValue tree by recursive descent. parse_json builds a Parser
 * over the text and asks for one document, which is a single value with only whitespace around it.
 * The Parser keeps one cursor, pos_, which each method advances past what it accepts. Containers
 * call back into parse_value with a depth one higher per nesting level, and strings and escapes
 * append straight into the caller's target. Ints keep their source spelling as canonical decimal
 * digits, floats go through parse_float, and any failure makes the whole result nullopt with no
 * partial tree.
 */
#include <cstddef>
#include <string>
#include <unordered_map>

#include "text/float_format.h"
#include "text/json_value.h"

namespace text {
namespace {

// The host gives up near its recursion limit of 1000 frames.
constexpr int kMaxDepth = 1000;

// The host's int() refuses longer decimal strings by default.
constexpr std::size_t kMaxIntDigits = 4300;

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Recursive descent over the host decoder's grammar; every method returns
// false on the first error and the whole parse fails.
class Parser {
 public:
  explicit Parser(std::u32string_view text) : text_(text) {}

  // Anything but whitespace after the value makes the result nullopt, so "1 2" and "[] x" both
  // fail.
  std::optional<JsonValue> document() {
    skip_whitespace();
    JsonValue value;
    if (!parse_value(value, 0)) return std::nullopt;
    skip_whitespace();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // At the end peek gives 0, which matches no case in parse_value and is no digit for
  // parse_number, so an empty or whitespace-only document fails.
  char32_t peek() const { return at_end() ? 0 : text_[pos_]; }

  void skip_whitespace() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // substr shortens at the end of the text, so a truncated "tru" fails the comparison instead of
  // reading past it, and pos_ moves only on a full match.
  bool consume(std::u32string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool parse_value(JsonValue& out, int depth) {
    switch (peek()) {
      case '"':
        out.kind = JsonValue::Kind::String;
        return parse_string(out.string);
      case '{':
        return parse_object(out, depth + 1);
      case '[':
        return parse_array(out, depth + 1);
      // Every caller passes a freshly constructed value whose kind is already Null, so only the
      // spelling needs checking.
      case 'n':
        return consume(U"null");
      case 't':
        out.kind = JsonValue::Kind::True;
        return consume(U"true");
      case 'f':
        out.kind = JsonValue::Kind::False;
        return consume(U"false");
      case 'N':
        out = JsonValue::make_float(std::nan(""));
        return consume(U"NaN");
      case 'I':
        out = JsonValue::make_float(HUGE_VAL);
        return consume(U"Infinity");
      // The cursor has not moved if "-Infinity" does not match, so a '-' that starts "-5" is still
      // there for parse_number.
      case '-':
        if (consume(U"-Infinity")) {
          out = JsonValue::make_float(-HUGE_VAL);
          return true;
        }
        return parse_number(out);
      default:
        return parse_number(out);
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? with ASCII digits only.
  // A "." or exponent without digits ends the number, and the character left
  // over then fails the parse wherever it stands.
  bool parse_number(JsonValue& out) {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (is_digit(peek())) {
      skip_digits();
    } else {
      return false;
    }
    bool is_float = false;
    if (peek() == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
      is_float = true;
      ++pos_;
      skip_digits();
    }
    // Example: "2E+10" has the exponent index step over '+' to the digit '1', so pos_ jumps there
    // and the literal "2E+10" becomes a float even without a fraction.
    if (peek() == 'e' || peek() == 'E') {
      std::size_t exponent = pos_ + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
      if (exponent < text_.size() && is_digit(text_[exponent])) {
        is_float = true;
        pos_ = exponent;
        skip_digits();
      }
    }
    // Only ASCII digits, signs, '.', 'e' and 'E' can be in the span, so narrowing each char32_t to
    // char keeps it exact.
    const std::string literal(text_.begin() + static_cast<std::ptrdiff_t>(start),
                              text_.begin() + static_cast<std::ptrdiff_t>(pos_));
    if (is_float) {
      out = JsonValue::make_float(parse_float(literal));
      return true;
    }
    // The digit limit ignores the sign: "-" plus 4300 digits passes, 4301 digits fail. "-0"
    // becomes "0" because make_int needs canonical decimal, while "-0.0" took the float path and
    // keeps its negative zero. A leading '0' ends the integer part, so in "012" the leftover "12"
    // fails the parse.
    const bool negative = literal[0] == '-';
    if (literal.size() - (negative ? 1 : 0) > kMaxIntDigits) return false;
    out = JsonValue::make_int(literal == "-0" ? "0" : literal);
    return true;
  }

  void skip_digits() {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }

  // At the opening quote.
  bool parse_string(std::u32string& out) {
    // Runs of ordinary characters are copied with one append each; the run stops at a quote, a
    // backslash or anything below 0x20, and reaching the end without a closing quote fails.
    ++pos_;
    while (true) {
      const std::size_t run_start = pos_;
      while (!at_end() && text_[pos_] != '"' && text_[pos_] != '\\' && text_[pos_] >= 0x20) ++pos_;
      out.append(text_.substr(run_start, pos_ - run_start));
      if (at_end()) return false;
      const char32_t c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return false;  // a raw control character
      if (!parse_escape(out)) return false;
    }
  }

  // After the backslash.
  bool parse_escape(std::u32string& out) {
    if (at_end()) return false;
    switch (text_[pos_++]) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    const int unit = read_hex4(pos_);
    if (unit < 0) return false;
    pos_ += 4;
    char32_t c = static_cast<char32_t>(unit);
    // A high surrogate joins an escaped low surrogate right after it; any
    // other surrogate stays a lone code point.
    if (c >= 0xD800 && c <= 0xDBFF && text_.substr(pos_, 2) == U"\\u") {
      const int low = read_hex4(pos_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
        pos_ += 6;
      }
    }
    out.push_back(c);
    return true;
  }

  // The four hex digits at `at`, or -1.
  int read_hex4(std::size_t at) const {
    // The length check comes before any read, so a short tail returns -1 instead of indexing past
    // the end.
    if (at + 4 > text_.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = hex_value(text_[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // At the opening bracket.
  bool parse_array(JsonValue& out, int depth) {
    // The top-level array is depth 1, so 1000 nested containers parse and the 1001st fails.
    if (depth > kMaxDepth) return false;
    out.kind = JsonValue::Kind::Array;
    ++pos_;
    skip_whitespace();
    // Empty brackets return at once; after a ',' a value is required, so "[1,]" fails.
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_whitespace();
      if (!parse_value(out.array.emplace_back(), depth)) return false;
      skip_whitespace();
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return false;
      ++pos_;
    }
  }

  // At the opening brace. A repeated key keeps its first position and takes
  // the last value, as when the host fills a dict.
  bool parse_object(JsonValue& out, int depth) {
    if (depth > kMaxDepth) return false;
    out.kind = JsonValue::Kind::Object;
    ++pos_;
    skip_whitespace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    // Maps each key to its position in out.object; it lives only while this one object is read.
    std::unordered_map<std::u32string, std::size_t> index;
    while (true) {
      skip_whitespace();
      if (peek() != '"') return false;
      std::u32string key;
      if (!parse_string(key)) return false;
      skip_whitespace();
      if (peek() != ':') return false;
      ++pos_;
      skip_whitespace();
      JsonValue value;
      if (!parse_value(value, depth)) return false;
      // Example: {"a":1,"b":2,"a":3} ends as members a:3 then b:2.
      const auto [slot, inserted] = index.try_emplace(key, out.object.size());
      if (inserted) {
        out.object.emplace_back(std::move(key), std::move(value));
      } else {
        out.object[slot->second].second = std::move(value);
      }
      skip_whitespace();
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return false;
      ++pos_;
    }
  }

  std::u32string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<JsonValue> parse_json(std::u32string_view text) {
  return Parser(text).document();
}

}  // namespace text
