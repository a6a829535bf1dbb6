#include "vemora_sift/npy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include "text/utf8.h"

namespace sift {
namespace {

// Thrown inside this file only; parse_npy turns it into its error result.
struct NpyError {
  std::string reason;
};

[[noreturn]] void fail(std::string reason) {
  throw NpyError{std::move(reason)};
}

constexpr std::string_view kMagic = "\x93NUMPY";
// NumPy refuses longer headers when pickles are disallowed.
constexpr std::size_t kMaxHeaderChars = 10000;
// The host's tokenizer gives up at this many open brackets.
constexpr int kMaxBracketDepth = 200;
constexpr std::size_t kMaxDims = 64;
constexpr std::size_t kMaxZeroWidthElements = 4096;
constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// ---------------------------------------------------------------------------
// The header is a Python literal read with ast.literal_eval. We parse the
// whole literal grammar, because values NumPy would reject are still legal
// where a later duplicate key replaces them; only the kinds a valid header
// can use keep their contents, everything else becomes `Other`.

struct Literal {
  enum class Kind { Dict, Tuple, Str, Int, Bool, Other };
  Kind kind = Kind::Other;
  bool hashable = true;
  std::u32string str;
  bool truth = false;
  bool negative = false;
  std::uint64_t magnitude = 0;  // saturates at UINT64_MAX
  std::vector<Literal> items;   // Tuple: elements; Dict: key, value, key, value...
};

enum class Tok {
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Colon,
  Comma,
  Plus,
  Minus,
  Ellipsis,
  Str,
  Bytes,
  Int,
  Float,
  Complex,
  Name,
  Newline,
  End
};

struct Token {
  Token(Tok k = Tok::End) : kind(k) {}  // implicit: most tokens are just their kind
  Tok kind;
  std::u32string text;  // Str: the decoded value; Name: the identifier
  std::uint64_t magnitude = 0;
};

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Non-ASCII counts as an identifier character: the host either reads a name
// (never a valid literal here) or rejects the character, an error either way.
bool is_ident_char(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_' || c >= 0x80;
}

int digit_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return 99;
}

std::uint64_t saturating_mul_add(std::uint64_t value, unsigned base, unsigned digit) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (value > (kMax - digit) / base) return kMax;
  return value * base + digit;
}

// When a version 1 or 2 header fails to parse, NumPy re-tokenizes it as a
// Python 2 header and tries again. That pass drops the "L" of Python 2 long
// integers and, in passing, a last line of bare indentation when an LF ends
// the line before it (it splits lines at LF alone). Both are errors to the
// first attempt, so reading versions 1 and 2 in this dialect from the start
// gives the same results as the two attempts.
struct Dialect {
  bool python2_longs = false;
  bool trailing_indent = false;
};

// Tokens of the host's tokenizer, restricted to what a literal can contain.
class Lexer {
 public:
  Lexer(std::u32string source, Dialect dialect) : src_(std::move(source)), dialect_(dialect) {}

  // Blank and comment lines may precede the literal; the literal itself must
  // start in column 0.
  void skip_leading_lines() {
    for (;;) {
      const std::size_t col = indentation();
      skip_comment();
      if (at('\n')) {
        ++pos_;
        continue;
      }
      if (pos_ == src_.size()) fail("empty header");
      if (col != 0) fail("unexpected indent");
      return;
    }
  }

  // After the literal's line: blank and comment lines. A last line of bare
  // indentation is an error to the host's tokenizer.
  void check_trailing_lines() {
    for (;;) {
      const std::size_t col = indentation();
      const bool comment = skip_comment();
      if (at('\n')) {
        ++pos_;
        continue;
      }
      if (pos_ < src_.size()) fail("text after the header literal");
      if (col != 0 && !comment && !dialect_.trailing_indent) fail("unexpected indent");
      return;
    }
  }

  Token next() {
    skip_trivia();
    if (pos_ == src_.size()) return {Tok::End};
    const char32_t c = src_[pos_];
    if (c == '\n') {
      ++pos_;
      return {Tok::Newline};
    }
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1)))) return number();
    if (c == '\'' || c == '"') return string_literal({});
    if (is_ident_char(c)) return name_or_prefixed_string();
    ++pos_;
    switch (c) {
      case '(':
        return open(Tok::LParen);
      case '[':
        return open(Tok::LBracket);
      case '{':
        return open(Tok::LBrace);
      case ')':
        return close(Tok::RParen);
      case ']':
        return close(Tok::RBracket);
      case '}':
        return close(Tok::RBrace);
      case ':':
        return {Tok::Colon};
      case ',':
        return {Tok::Comma};
      case '+':
        return {Tok::Plus};
      case '-':
        return {Tok::Minus};
      case '.':
        if (peek(0) == '.' && peek(1) == '.') {
          pos_ += 2;
          return {Tok::Ellipsis};
        }
        break;
      default:
        break;
    }
    fail("unexpected character in header");
  }

 private:
  struct Prefix {
    bool raw = false, bytes = false, formatted = false;
  };

  char32_t peek(std::size_t ahead) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : U'\0'; }
  bool at(char32_t c) const { return pos_ < src_.size() && src_[pos_] == c; }

  bool skip_comment() {
    if (!at('#')) return false;
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
    return true;
  }

  void skip_continuation() {
    if (peek(1) != '\n') fail("backslash outside a string");
    pos_ += 2;
    if (pos_ == src_.size()) fail("header ends in a line continuation");
  }

  // Measures the indentation of a physical line the way the host does: tabs
  // to multiples of 8, a form feed resets the column, and with a continuation
  // the column before the first backslash counts.
  std::size_t indentation() {
    std::size_t col = 0;
    std::optional<std::size_t> continued_at;
    for (;;) {
      const char32_t c = peek(0);
      if (c == '\\') {
        if (!continued_at) continued_at = col;
        skip_continuation();
        continue;
      }
      if (c == ' ') {
        ++col;
      } else if (c == '\t') {
        col = (col / 8 + 1) * 8;
      } else if (c == '\f') {
        col = 0;
      } else {
        return continued_at.value_or(col);
      }
      ++pos_;
    }
  }

  void skip_trivia() {
    while (pos_ < src_.size()) {
      const char32_t c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\f' || (c == '\n' && depth_ > 0)) {
        ++pos_;
      } else if (c == '#') {
        skip_comment();
      } else if (c == '\\') {
        skip_continuation();
      } else {
        return;
      }
    }
  }

  Token open(Tok kind) {
    if (depth_ >= kMaxBracketDepth) fail("too many nested brackets");
    ++depth_;
    return {kind};
  }

  Token close(Tok kind) {
    if (depth_ == 0) fail("unmatched closing bracket");
    --depth_;
    return {kind};
  }

  // digit (_? digit)*, in `base`; returns the saturated value.
  std::uint64_t digit_part(unsigned base) {
    if (digit_value(peek(0)) >= static_cast<int>(base)) fail("invalid number");
    std::uint64_t value = 0;
    for (;;) {
      value = saturating_mul_add(value, base, static_cast<unsigned>(digit_value(src_[pos_++])));
      char32_t c = peek(0);
      if (c == '_') {
        ++pos_;
        if (digit_value(peek(0)) >= static_cast<int>(base)) fail("invalid number");
      } else if (digit_value(c) >= static_cast<int>(base)) {
        return value;
      }
    }
  }

  Token number() {
    Token token{Tok::Int};
    const char32_t second = peek(1);
    if (peek(0) == '0' &&
        (second == 'x' || second == 'X' || second == 'o' || second == 'O' || second == 'b' || second == 'B')) {
      const unsigned base = (second == 'x' || second == 'X') ? 16 : (second == 'o' || second == 'O') ? 8 : 2;
      pos_ += 2;
      if (at('_')) ++pos_;
      token.magnitude = digit_part(base);
      end_of_number();
      return token;
    }
    bool nonzero_after_leading_zero = false;
    if (!at('.')) {
      const bool leading_zero = at('0');
      token.magnitude = digit_part(10);
      nonzero_after_leading_zero = leading_zero && token.magnitude != 0;
    }
    if (at('.')) {
      token.kind = Tok::Float;
      ++pos_;
      if (is_ascii_digit(peek(0))) digit_part(10);
    }
    if (at('e') || at('E')) {
      const char32_t sign = peek(1);
      const std::size_t digits_at = (sign == '+' || sign == '-') ? 2 : 1;
      if (!is_ascii_digit(peek(digits_at))) fail("invalid number");
      pos_ += digits_at;
      digit_part(10);
      token.kind = Tok::Float;
    }
    if (at('j') || at('J')) {
      ++pos_;
      token.kind = Tok::Complex;
    }
    if (token.kind == Tok::Int && nonzero_after_leading_zero) fail("leading zeros in an integer");
    end_of_number();
    return token;
  }

  // A number may not run into a name; Python 2 headers may append "L" (also
  // after blanks), which the re-tokenizing pass drops.
  void end_of_number() {
    if (dialect_.python2_longs) {
      for (;;) {
        const std::size_t saved = pos_;
        while (at(' ') || at('\t') || at('\f') || (at('\\') && peek(1) == '\n')) pos_ += at('\\') ? 2 : 1;
        if (at('L') && !is_ident_char(peek(1))) {
          ++pos_;
          continue;
        }
        pos_ = saved;
        break;
      }
    }
    if (pos_ < src_.size() && is_ident_char(src_[pos_])) fail("invalid number");
  }

  Token name_or_prefixed_string() {
    const std::size_t start = pos_;
    while (pos_ < src_.size() && is_ident_char(src_[pos_])) ++pos_;
    std::u32string name = src_.substr(start, pos_ - start);
    if (at('\'') || at('"')) {
      std::u32string lower = name;
      for (char32_t& c : lower) c = (c >= 'A' && c <= 'Z') ? c + 32 : c;
      static constexpr std::array<std::u32string_view, 8> kPrefixes = {U"r",  U"u",  U"b",  U"f",
                                                                       U"br", U"rb", U"fr", U"rf"};
      if (std::find(kPrefixes.begin(), kPrefixes.end(), lower) == kPrefixes.end()) fail("invalid string prefix");
      const auto has = [&](char32_t c) { return lower.find(c) != std::u32string::npos; };
      return string_literal({has('r'), has('b'), has('f')});
    }
    Token token{Tok::Name};
    token.text = std::move(name);
    return token;
  }

  Token string_literal(Prefix prefix) {
    const char32_t quote = src_[pos_];
    const bool triple = peek(1) == quote && peek(2) == quote;
    pos_ += triple ? 3 : 1;
    const std::size_t start = pos_;
    for (;;) {
      if (pos_ >= src_.size()) fail("unterminated string");
      const char32_t c = src_[pos_];
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == '\n' && !triple) fail("unterminated string");
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) break;
      ++pos_;
    }
    const std::u32string_view body = std::u32string_view(src_).substr(start, pos_ - start);
    pos_ += triple ? 3 : 1;
    // literal_eval refuses f-strings whatever they hold.
    if (prefix.formatted) fail("f-string in header");
    if (prefix.bytes) {
      check_bytes_body(body, prefix.raw);
      return {Tok::Bytes};
    }
    Token token{Tok::Str};
    token.text = prefix.raw ? std::u32string(body) : decode_escapes(body);
    return token;
  }

  static void check_bytes_body(std::u32string_view body, bool raw) {
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] >= 0x80) fail("non-ASCII character in bytes");
      if (!raw && body[i] == '\\') {
        if (i + 1 < body.size() && body[i + 1] == 'x' &&
            !(i + 3 < body.size() && digit_value(body[i + 2]) < 16 && digit_value(body[i + 3]) < 16)) {
          fail("truncated \\x escape");
        }
        ++i;
      }
    }
  }

  static char32_t hex_escape(std::u32string_view body, std::size_t& i, std::size_t digits) {
    char32_t value = 0;
    for (std::size_t k = 0; k < digits; ++k, ++i) {
      if (i >= body.size() || digit_value(body[i]) >= 16) fail("truncated escape");
      value = value * 16 + static_cast<char32_t>(digit_value(body[i]));
    }
    return value;
  }

  static std::u32string decode_escapes(std::u32string_view body) {
    std::u32string out;
    for (std::size_t i = 0; i < body.size();) {
      const char32_t c = body[i++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // The scanner consumed backslashes in pairs, so one always follows.
      const char32_t e = body[i++];
      switch (e) {
        case '\n':
          break;
        case '\\':
        case '\'':
        case '"':
          out.push_back(e);
          break;
        case 'a':
          out.push_back(7);
          break;
        case 'b':
          out.push_back(8);
          break;
        case 'f':
          out.push_back(12);
          break;
        case 'n':
          out.push_back(10);
          break;
        case 'r':
          out.push_back(13);
          break;
        case 't':
          out.push_back(9);
          break;
        case 'v':
          out.push_back(11);
          break;
        case 'x':
          out.push_back(hex_escape(body, i, 2));
          break;
        case 'u':
          out.push_back(hex_escape(body, i, 4));
          break;
        case 'U': {
          const char32_t value = hex_escape(body, i, 8);
          if (value > 0x10FFFF) fail("escape beyond U+10FFFF");
          out.push_back(value);
          break;
        }
        case 'N':
          // A character name: NumPy never writes one, and reading names would take a
          // database of them for nothing; the header is refused.
          fail("\\N escape in header");
        default:
          if (e >= '0' && e <= '7') {
            char32_t value = e - '0';
            for (int k = 0; k < 2 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++k) {
              value = value * 8 + (body[i++] - '0');
            }
            out.push_back(value);
          } else {
            // Unknown escapes keep their backslash.
            out.push_back('\\');
            out.push_back(e);
          }
      }
    }
    return out;
  }

  std::u32string src_;
  Dialect dialect_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Recursive descent over ast.literal_eval's grammar: displays, constants,
// one unary sign on a number, and real +/- imaginary.
class Parser {
 public:
  explicit Parser(Lexer& lexer) : lexer_(lexer) {}

  Literal parse_header() {
    lexer_.skip_leading_lines();
    advance();
    Literal root = parse_sum().value;
    if (current_.kind == Tok::Comma) fail("header is not a dict");
    if (current_.kind == Tok::Newline) {
      lexer_.check_trailing_lines();
    } else if (current_.kind != Tok::End) {
      fail("text after the header literal");
    }
    return root;
  }

 private:
  // How a value was written, which decides what literal_eval's arithmetic accepts.
  enum class Form { Other, Real, Complex, SignedReal, SignedComplex };
  struct Parsed {
    Literal value;
    Form form;
    Parsed(Literal v, Form f = Form::Other) : value(std::move(v)), form(f) {}
  };

  void advance() { current_ = lexer_.next(); }

  void expect(Tok kind) {
    if (current_.kind != kind) fail("malformed header literal");
    advance();
  }

  static Literal other(bool hashable) {
    Literal literal;
    literal.hashable = hashable;
    return literal;
  }

  Parsed parse_sum() {
    Parsed left = parse_factor();
    while (current_.kind == Tok::Plus || current_.kind == Tok::Minus) {
      advance();
      const Parsed right = parse_factor();
      const bool real_left = left.form == Form::Real || left.form == Form::SignedReal;
      if (!real_left || right.form != Form::Complex) fail("arithmetic in header");
      left = {other(true), Form::Other};
    }
    return left;
  }

  Parsed parse_factor() {
    if (current_.kind != Tok::Plus && current_.kind != Tok::Minus) return parse_atom();
    const bool minus = current_.kind == Tok::Minus;
    advance();
    if (current_.kind == Tok::Plus || current_.kind == Tok::Minus) fail("repeated sign");
    Parsed operand = parse_atom();
    if (operand.form == Form::Real) {
      if (minus) operand.value.negative = !operand.value.negative;
      operand.form = Form::SignedReal;
    } else if (operand.form == Form::Complex) {
      operand.form = Form::SignedComplex;
    } else {
      fail("sign on a non-number");
    }
    return operand;
  }

  Parsed parse_atom() {
    Token token = std::move(current_);
    advance();
    switch (token.kind) {
      case Tok::Int: {
        Literal literal;
        literal.kind = Literal::Kind::Int;
        literal.magnitude = token.magnitude;
        return {std::move(literal), Form::Real};
      }
      case Tok::Float:
        return {other(true), Form::Real};
      case Tok::Complex:
        return {other(true), Form::Complex};
      case Tok::Ellipsis:
        return {other(true)};
      case Tok::Str:
      case Tok::Bytes:
        return {strings(std::move(token))};
      case Tok::Name:
        return {named(token.text)};
      case Tok::LParen:
        return parenthesized();
      case Tok::LBracket: {
        sequence(Tok::RBracket);
        return {other(false)};
      }
      case Tok::LBrace:
        return {brace_display()};
      default:
        fail("malformed header literal");
    }
  }

  // Adjacent string literals concatenate; str and bytes may not mix.
  Literal strings(Token first) {
    const Tok kind = first.kind;
    std::u32string value = std::move(first.text);
    while (current_.kind == Tok::Str || current_.kind == Tok::Bytes) {
      if (current_.kind != kind) fail("str and bytes concatenated");
      value += current_.text;
      advance();
    }
    if (kind == Tok::Bytes) return other(true);
    Literal literal;
    literal.kind = Literal::Kind::Str;
    literal.str = std::move(value);
    return literal;
  }

  Literal named(std::u32string_view name) {
    if (name == U"True" || name == U"False") {
      Literal literal;
      literal.kind = Literal::Kind::Bool;
      literal.truth = name == U"True";
      return literal;
    }
    if (name == U"None") return other(true);
    if (name == U"set") {
      expect(Tok::LParen);
      expect(Tok::RParen);
      return other(false);
    }
    fail("name in header literal");
  }

  // Elements up to `closer`, comma-separated with an optional trailing comma.
  std::vector<Literal> sequence(Tok closer, std::vector<Literal> items = {}) {
    while (current_.kind != closer) {
      items.push_back(parse_sum().value);
      if (current_.kind != Tok::Comma) break;
      advance();
    }
    expect(closer);
    return items;
  }

  static Literal tuple(std::vector<Literal> items) {
    Literal literal;
    literal.kind = Literal::Kind::Tuple;
    literal.hashable = std::all_of(items.begin(), items.end(), [](const Literal& l) { return l.hashable; });
    literal.items = std::move(items);
    return literal;
  }

  Parsed parenthesized() {
    if (current_.kind == Tok::RParen) {
      advance();
      return {tuple({})};
    }
    Parsed first = parse_sum();
    if (current_.kind != Tok::Comma) {
      expect(Tok::RParen);
      return first;
    }
    advance();
    std::vector<Literal> items;
    items.push_back(std::move(first.value));
    return {tuple(sequence(Tok::RParen, std::move(items)))};
  }

  static void require_hashable(const Literal& literal) {
    if (!literal.hashable) fail("unhashable key in header literal");
  }

  Literal brace_display() {
    Literal dict;
    dict.kind = Literal::Kind::Dict;
    dict.hashable = false;
    if (current_.kind == Tok::RBrace) {
      advance();
      return dict;
    }
    Literal first = parse_sum().value;
    require_hashable(first);
    if (current_.kind != Tok::Colon) {
      if (current_.kind == Tok::Comma) {
        advance();
        for (const Literal& item : sequence(Tok::RBrace)) require_hashable(item);
      } else {
        expect(Tok::RBrace);
      }
      return other(false);
    }
    dict.items.push_back(std::move(first));
    for (;;) {
      expect(Tok::Colon);
      dict.items.push_back(parse_sum().value);
      if (current_.kind != Tok::Comma) break;
      advance();
      if (current_.kind == Tok::RBrace) break;
      Literal key = parse_sum().value;
      require_hashable(key);
      dict.items.push_back(std::move(key));
    }
    expect(Tok::RBrace);
    return dict;
  }

  Lexer& lexer_;
  Token current_;
};

// ---------------------------------------------------------------------------
// Element types, from NumPy's type strings: "<f8", "|b1", ">U5", one-letter
// codes such as "d", and the plain names such as "float64".

struct ElementType {
  DType dtype;
  std::size_t itemsize;
  bool big_endian = false;
  ElementType(DType d = DType::F64, std::size_t size = 0) : dtype(d), itemsize(size) {}
};

std::size_t numeric_size(DType dtype) {
  switch (dtype) {
    case DType::Bool:
    case DType::I8:
    case DType::U8:
      return 1;
    case DType::I16:
    case DType::U16:
    case DType::F16:
      return 2;
    case DType::I32:
    case DType::U32:
    case DType::F32:
      return 4;
    default:
      return 8;
  }
}

std::optional<ElementType> from_code(char code) {
  static constexpr std::array<std::pair<char, DType>, 18> kCodes = {{
      {'?', DType::Bool},
      {'b', DType::I8},
      {'B', DType::U8},
      {'h', DType::I16},
      {'H', DType::U16},
      {'i', DType::I32},
      {'I', DType::U32},
      {'l', DType::I64},
      {'L', DType::U64},
      {'q', DType::I64},
      {'Q', DType::U64},
      {'p', DType::I64},
      {'P', DType::U64},
      {'n', DType::I64},
      {'N', DType::U64},
      {'e', DType::F16},
      {'f', DType::F32},
      {'d', DType::F64},
  }};
  switch (code) {
    case 'U':
      return ElementType{DType::Unicode, 0};
    case 'S':
    case 'a':
      return ElementType{DType::Bytes, 0};
    case 'c':
      return ElementType{DType::Bytes, 1};
    default:
      break;
  }
  for (const auto& [c, dtype] : kCodes) {
    if (c == code) return ElementType{dtype, numeric_size(dtype)};
  }
  return std::nullopt;
}

// NumPy reads the size with strtol: leading C whitespace and a sign pass.
std::optional<long long> parse_size(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!is_ascii_digit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<ElementType> from_kind_and_size(char kind, long long size) {
  constexpr std::array<DType, 4> kSigned = {DType::I8, DType::I16, DType::I32, DType::I64};
  constexpr std::array<DType, 4> kUnsigned = {DType::U8, DType::U16, DType::U32, DType::U64};
  const int log2 = size > 0 && std::has_single_bit(static_cast<unsigned long long>(size))
                       ? std::countr_zero(static_cast<unsigned long long>(size))
                       : -1;
  switch (kind) {
    case 'b':
      if (size == 1) return ElementType{DType::Bool, 1};
      break;
    case 'i':
    case 'u':
      if (log2 >= 0 && log2 <= 3)
        return ElementType{(kind == 'i' ? kSigned : kUnsigned)[log2], static_cast<std::size_t>(size)};
      break;
    case 'f':
      if (size == 2) return ElementType{DType::F16, 2};
      if (size == 4) return ElementType{DType::F32, 4};
      if (size == 8) return ElementType{DType::F64, 8};
      break;
    case 'U':
      if (size >= 0 && size <= std::numeric_limits<int>::max() / 4)
        return ElementType{DType::Unicode, static_cast<std::size_t>(size) * 4};
      break;
    case 'S':
    case 'a':
      if (size >= 0) return ElementType{DType::Bytes, static_cast<std::size_t>(size)};
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<ElementType> from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, DType>, 37> kNames = {{
      {"bool", DType::Bool},     {"bool_", DType::Bool},   {"byte", DType::I8},         {"ubyte", DType::U8},
      {"short", DType::I16},     {"ushort", DType::U16},   {"intc", DType::I32},        {"uintc", DType::U32},
      {"int", DType::I64},       {"int_", DType::I64},     {"intp", DType::I64},        {"long", DType::I64},
      {"longlong", DType::I64},  {"uint", DType::U64},     {"uintp", DType::U64},       {"ulong", DType::U64},
      {"ulonglong", DType::U64}, {"int8", DType::I8},      {"int16", DType::I16},       {"int32", DType::I32},
      {"int64", DType::I64},     {"uint8", DType::U8},     {"uint16", DType::U16},      {"uint32", DType::U32},
      {"uint64", DType::U64},    {"half", DType::F16},     {"float16", DType::F16},     {"single", DType::F32},
      {"float32", DType::F32},   {"double", DType::F64},   {"float", DType::F64},       {"float64", DType::F64},
      {"str", DType::Unicode},   {"str_", DType::Unicode}, {"unicode", DType::Unicode}, {"bytes", DType::Bytes},
      {"bytes_", DType::Bytes},
  }};
  for (const auto& [n, dtype] : kNames) {
    if (n != name) continue;
    const bool text = dtype == DType::Unicode || dtype == DType::Bytes;
    return ElementType{dtype, text ? 0 : numeric_size(dtype)};
  }
  return std::nullopt;
}

ElementType parse_type_string(std::u32string_view descr) {
  std::string ascii;
  for (char32_t c : descr) {
    if (c >= 0x80) fail("unsupported dtype");
    ascii.push_back(static_cast<char>(c));
  }
  std::string_view rest = ascii;
  bool big_endian = false;
  if (!rest.empty() && std::string_view("<>=|").find(rest.front()) != std::string_view::npos) {
    big_endian = rest.front() == '>';
    rest.remove_prefix(1);
  }
  std::optional<ElementType> type;
  if (rest.size() == 1) {
    type = from_code(rest.front());
  } else if (rest.size() > 1) {
    if (const auto size = parse_size(rest.substr(1))) type = from_kind_and_size(rest.front(), *size);
  }
  if (!type) type = from_name(ascii);
  if (!type) fail("unsupported dtype");
  type->big_endian = big_endian;
  return *type;
}

// A type string, or a (dtype, shape) tuple for a subarray dtype, whose
// element count is multiplied into `subarray_elements`. NumPy folds the
// subarray axes into the array's, which reads back only when the subarray
// holds one element or the array none. (A list would be a structured dtype.)
ElementType parse_descr(const Literal& descr, std::uint64_t& subarray_elements) {
  if (descr.kind == Literal::Kind::Str) return parse_type_string(descr.str);
  if (descr.kind != Literal::Kind::Tuple || descr.items.size() < 2) fail("unsupported dtype");
  const ElementType base = parse_descr(descr.items[0], subarray_elements);
  const Literal& shape = descr.items[1];
  const std::vector<Literal> single_dim = {shape};
  const std::vector<Literal>& dims = shape.kind == Literal::Kind::Tuple ? shape.items : single_dim;
  constexpr std::uint64_t kMaxBytes = std::numeric_limits<int>::max();
  for (const Literal& dim : dims) {
    if (dim.kind != Literal::Kind::Int || (dim.negative && dim.magnitude != 0) || dim.magnitude > kMaxBytes) {
      fail("invalid subarray shape");
    }
    subarray_elements = std::min(subarray_elements * dim.magnitude, kMaxBytes + 1);
  }
  if (subarray_elements * base.itemsize > kMaxBytes) fail("subarray dtype too large");
  return base;
}

// ---------------------------------------------------------------------------
// Element data.

std::uint64_t load_uint(const unsigned char* p, std::size_t size, bool big_endian) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const unsigned char byte = big_endian ? p[k] : p[size - 1 - k];
    value = (value << 8) | byte;
  }
  return value;
}

double half_to_double(std::uint16_t bits) {
  const int exponent = (bits >> 10) & 0x1F;
  const int mantissa = bits & 0x3FF;
  double magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(mantissa, -24);
  } else if (exponent == 0x1F) {
    magnitude = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else {
    magnitude = std::ldexp(mantissa | 0x400, exponent - 25);
  }
  return (bits & 0x8000) ? -magnitude : magnitude;
}

void read_numbers(const ElementType& type, const unsigned char* data, std::size_t count, NpyArray& array) {
  const bool integer = array.is_integer();
  array.f64.reserve(count);
  if (integer) array.i64.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint64_t raw = load_uint(data + n * type.itemsize, type.itemsize, type.big_endian);
    const unsigned shift = 64 - 8 * static_cast<unsigned>(type.itemsize);
    switch (type.dtype) {
      case DType::Bool:
        array.i64.push_back(raw != 0);
        break;
      case DType::I8:
      case DType::I16:
      case DType::I32:
      case DType::I64:
        array.i64.push_back(static_cast<std::int64_t>(raw << shift) >> shift);
        break;
      case DType::U8:
      case DType::U16:
      case DType::U32:
      case DType::U64:
        array.i64.push_back(static_cast<std::int64_t>(std::min(raw, kInt64Max)));
        array.f64.push_back(static_cast<double>(raw));
        continue;
      case DType::F16:
        array.f64.push_back(half_to_double(static_cast<std::uint16_t>(raw)));
        continue;
      case DType::F32:
        array.f64.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
        continue;
      default:
        array.f64.push_back(std::bit_cast<double>(raw));
        continue;
    }
    array.f64.push_back(static_cast<double>(array.i64.back()));
  }
}

void read_strings(const ElementType& type, const unsigned char* data, std::size_t count, NpyArray& array) {
  const std::size_t unit = type.dtype == DType::Unicode ? 4 : 1;
  const std::size_t length = type.itemsize / unit;
  array.strings.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    std::u32string element(length, U'\0');
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint64_t c = load_uint(data + n * type.itemsize + k * unit, unit, type.big_endian);
      if (c > 0x10FFFF) fail("string element beyond U+10FFFF");
      element[k] = static_cast<char32_t>(c);
    }
    element.erase(element.find_last_not_of(U'\0') + 1);
    array.strings.push_back(std::move(element));
  }
}

// Fortran-ordered data is the transpose of C-ordered data: walk the C index
// space and pick each element from its column-major offset.
template <class T>
void fortran_to_c_order(std::vector<T>& values, const std::vector<std::int64_t>& shape) {
  if (shape.size() < 2 || values.empty()) return;
  const std::size_t ndim = shape.size();
  std::vector<std::size_t> stride(ndim, 1);
  for (std::size_t k = 1; k < ndim; ++k) stride[k] = stride[k - 1] * static_cast<std::size_t>(shape[k - 1]);
  std::vector<std::size_t> index(ndim, 0);
  std::vector<T> out;
  out.reserve(values.size());
  std::size_t offset = 0;
  for (std::size_t n = 0; n < values.size(); ++n) {
    out.push_back(std::move(values[offset]));
    for (std::size_t k = ndim; k-- > 0;) {
      if (++index[k] < static_cast<std::size_t>(shape[k])) {
        offset += stride[k];
        break;
      }
      offset -= stride[k] * (index[k] - 1);
      index[k] = 0;
    }
  }
  values = std::move(out);
}

// The element type a struct-module format names, or nullopt. The byte-order mark also fixes the
// code's width, so the kind comes from the code and the width from the exporter's item size.
std::optional<ElementType> from_format(std::string_view format, std::size_t itemsize) {
  bool big_endian = std::endian::native == std::endian::big;
  if (!format.empty() && std::string_view("@=<>!").find(format.front()) != std::string_view::npos) {
    if (format.front() == '<' || format.front() == '>' || format.front() == '!') big_endian = format.front() != '<';
    format.remove_prefix(1);
  }
  if (format.size() != 1) return std::nullopt;
  const char code = format.front();
  char kind;
  if (code == '?')
    kind = 'b';
  else if (std::string_view("bhilqn").find(code) != std::string_view::npos)
    kind = 'i';
  else if (std::string_view("BHILQN").find(code) != std::string_view::npos)
    kind = 'u';
  else if (std::string_view("efd").find(code) != std::string_view::npos)
    kind = 'f';
  else
    return std::nullopt;
  std::optional<ElementType> type = from_kind_and_size(kind, static_cast<long long>(itemsize));
  if (type) type->big_endian = big_endian;
  return type;
}

// ---------------------------------------------------------------------------

struct Header {
  ElementType type;
  std::uint64_t subarray_elements = 1;
  bool fortran_order = false;
  std::vector<std::int64_t> shape;
};

std::u32string decode_header(std::string_view bytes, bool utf8) {
  std::u32string text;
  if (utf8) {
    auto decoded = text::decode_utf8_strict(bytes);
    if (!decoded) fail("header is not UTF-8");
    text = std::move(*decoded);
  } else {
    for (const char byte : bytes) text.push_back(static_cast<unsigned char>(byte));  // latin-1
  }
  if (text.size() > kMaxHeaderChars) fail("header too long");
  if (text.find(U'\0') != std::u32string::npos) fail("NUL in header");
  // The host's tokenizer reads CR LF and lone CR as LF.
  std::u32string translated;
  translated.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      translated.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      translated.push_back(text[i]);
    }
  }
  // literal_eval strips leading spaces and tabs before parsing.
  translated.erase(0, translated.find_first_not_of(U" \t"));
  return translated;
}

Dialect dialect_for(int major, std::string_view header_bytes) {
  if (major == 3) return {};
  const std::size_t last_break = header_bytes.find_last_of("\r\n");
  return {true, last_break == std::string_view::npos || header_bytes[last_break] == '\n'};
}

Header read_header_literal(std::u32string text, Dialect dialect) {
  Lexer lexer(std::move(text), dialect);
  const Literal root = Parser(lexer).parse_header();
  if (root.kind != Literal::Kind::Dict) fail("header is not a dict");
  const Literal* descr = nullptr;
  const Literal* fortran_order = nullptr;
  const Literal* shape = nullptr;
  for (std::size_t i = 0; i < root.items.size(); i += 2) {
    const Literal& key = root.items[i];
    const Literal* value = &root.items[i + 1];
    if (key.kind != Literal::Kind::Str) fail("unexpected header key");
    if (key.str == U"descr") {
      descr = value;
    } else if (key.str == U"fortran_order") {
      fortran_order = value;
    } else if (key.str == U"shape") {
      shape = value;
    } else {
      fail("unexpected header key");
    }
  }
  if (!descr || !fortran_order || !shape) fail("header key missing");
  if (shape->kind != Literal::Kind::Tuple) fail("shape is not a tuple");
  if (fortran_order->kind != Literal::Kind::Bool) fail("fortran_order is not a bool");

  Header header;
  header.type = parse_descr(*descr, header.subarray_elements);
  header.fortran_order = fortran_order->truth;
  for (const Literal& dim : shape->items) {
    if (dim.kind != Literal::Kind::Int) fail("shape is not a tuple of integers");
    if (dim.negative && dim.magnitude != 0) fail("negative dimension");
    if (dim.magnitude > kInt64Max) fail("dimension too large");
    header.shape.push_back(static_cast<std::int64_t>(dim.magnitude));
  }
  if (header.shape.size() > kMaxDims) fail("too many dimensions");
  return header;
}

// Element count, refusing what NumPy refuses: a product of the non-zero
// dimensions or a byte size that overflows a signed 64-bit integer.
std::size_t element_count(const Header& header) {
  std::uint64_t product = 1;
  bool empty = false;
  for (const std::int64_t dim : header.shape) {
    if (dim == 0) {
      empty = true;
    } else if (product > kInt64Max / static_cast<std::uint64_t>(dim)) {
      fail("array too big");
    } else {
      product *= static_cast<std::uint64_t>(dim);
    }
  }
  if (header.type.itemsize > 0 && product > kInt64Max / header.type.itemsize) fail("array too big");
  return empty ? 0 : static_cast<std::size_t>(product);
}

NpyArray read_npy(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 2 || bytes.substr(0, kMagic.size()) != kMagic) fail("not an NPY file");
  const int major = static_cast<unsigned char>(bytes[6]);
  const int minor = static_cast<unsigned char>(bytes[7]);
  if (minor != 0 || major < 1 || major > 3) fail("unsupported NPY version");
  const std::size_t length_size = major == 1 ? 2 : 4;
  if (bytes.size() < 8 + length_size) fail("truncated NPY header");
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t header_length = load_uint(raw + 8, length_size, false);
  const std::size_t data_start = 8 + length_size + header_length;
  if (bytes.size() < data_start) fail("truncated NPY header");

  const std::string_view header_bytes = bytes.substr(8 + length_size, header_length);
  const Header header = read_header_literal(decode_header(header_bytes, major == 3), dialect_for(major, header_bytes));
  const std::size_t count = element_count(header);
  if (header.subarray_elements != 1 && count != 0) fail("subarray dtype does not fold into the shape");
  if (header.type.itemsize == 0 ? count > kMaxZeroWidthElements
                                : count > (bytes.size() - data_start) / header.type.itemsize) {
    fail("array data shorter than its header claims");
  }

  NpyArray array;
  array.dtype = header.type.dtype;
  array.shape = header.shape;
  if (array.is_numeric()) {
    read_numbers(header.type, raw + data_start, count, array);
  } else {
    read_strings(header.type, raw + data_start, count, array);
  }
  if (header.fortran_order) {
    fortran_to_c_order(array.f64, array.shape);
    fortran_to_c_order(array.i64, array.shape);
    fortran_to_c_order(array.strings, array.shape);
  }
  return array;
}

}  // namespace

std::size_t NpyArray::size() const {
  std::size_t product = 1;
  for (const std::int64_t dim : shape) product *= static_cast<std::size_t>(dim);
  return product;
}

bool NpyArray::is_numeric() const {
  return dtype != DType::Unicode && dtype != DType::Bytes && dtype != DType::Raw;
}

bool NpyArray::is_integer() const {
  return is_numeric() && !single_precision() && dtype != DType::F64;
}

bool NpyArray::single_precision() const {
  return dtype == DType::F16 || dtype == DType::F32;
}

std::optional<std::string> read_file_bytes(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) bytes.append(chunk.data(), got);
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

std::optional<NpyArray> array_from_memory(std::string_view format, std::size_t itemsize, const void* data,
                                          std::span<const std::int64_t> shape, std::span<const std::int64_t> strides) {
  const std::optional<ElementType> type = from_format(format, itemsize);
  if (!type || strides.size() != shape.size()) return std::nullopt;
  NpyArray array;
  array.dtype = type->dtype;
  array.shape.assign(shape.begin(), shape.end());
  const std::size_t count = array.size();
  // Gathered into one row-major block first, which the archive reader's conversion then reads.
  std::vector<unsigned char> packed(count * itemsize);
  std::vector<std::int64_t> index(shape.size(), 0);
  const auto* base = static_cast<const unsigned char*>(data);
  std::ptrdiff_t offset = 0;
  for (std::size_t n = 0; n < count; ++n) {
    std::copy_n(base + offset, itemsize, packed.data() + n * itemsize);
    for (std::size_t k = shape.size(); k-- > 0;) {
      offset += strides[k];
      if (++index[k] < shape[k]) break;
      offset -= strides[k] * index[k];
      index[k] = 0;
    }
  }
  read_numbers(*type, packed.data(), count, array);
  return array;
}

std::optional<NpyArray> parse_npy(std::string_view bytes, std::string* error) {
  try {
    return read_npy(bytes);
  } catch (const NpyError& e) {
    if (error) *error = e.reason;
    return std::nullopt;
  }
}

}  // namespace sift
