/*
 * Parses the Python literal text of an NPY header into a Literal tree, accepting and refusing what
 * the host's tokenizer and ast.literal_eval do. Lexer turns the UTF-32 text into Tokens. It tracks
 * bracket depth so that line feeds inside brackets are skipped, and it enforces the number, string
 * and indentation rules. Parser holds one token ahead in current_ and descends recursively.
 * parse_header runs the steps in the required order: skip_leading_lines, then tokens, then
 * check_trailing_lines once the literal's line has ended. Every refusal throws NpyError through
 * fail. Only ints, strs, bools, tuples and dicts get a kind; other values carry only their
 * hashable flag.
 */
#include "vemora_sift/py_literal.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "vemora_sift/npy_error.h"

namespace sift {
namespace {

// The host's tokenizer gives up at this many open brackets.
constexpr int kMaxBracketDepth = 200;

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
  // For an Int token, the integer's value, saturated at the largest uint64_t.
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
  // 99 is above every base, so any non-digit fails each `digit_value(c) >= base` test.
  return 99;
}

std::uint64_t saturating_mul_add(std::uint64_t value, unsigned base, unsigned digit) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // This is value*base+digit > max rearranged so that nothing overflows. In base 10, value
  // 1844674407370955161 with digit 6 exceeds (max-6)/10 = 1844674407370955160, so the result
  // saturates.
  if (value > (kMax - digit) / base) return kMax;
  return value * base + digit;
}

// Tokens of the host's tokenizer, restricted to what a literal can contain.
class Lexer {
 public:
  Lexer(std::u32string source, Dialect dialect) : src_(std::move(source)), dialect_(dialect) {}

  // Blank and comment lines may precede the literal; the literal itself must
  // start in column 0.
  void skip_leading_lines() {
    for (;;) {
      // indentation consumes the line's blanks and continuations before any comment is skipped, so
      // a comment line counts as blank.
      const std::size_t col = indentation();
      skip_comment();
      if (at('\n')) {
        ++pos_;
        continue;
      }
      // The text held only blank and comment lines.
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
      // Only a final line with no line feed, holding blanks and no comment, is refused, and only
      // when the dialect does not allow it; an indented blank line ending in a line feed passes.
      if (col != 0 && !comment && !dialect_.trailing_indent) fail("unexpected indent");
      return;
    }
  }

  Token next() {
    skip_trivia();
    // Newline tokens appear only at depth 0, because skip_trivia swallows line feeds inside
    // brackets.
    if (pos_ == src_.size()) return {Tok::End};
    const char32_t c = src_[pos_];
    if (c == '\n') {
      ++pos_;
      return {Tok::Newline};
    }
    // ".5" starts a number; a lone '.' goes on to the ellipsis check.
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1)))) return number();
    if (c == '\'' || c == '"') return string_literal({});
    if (is_ident_char(c)) return name_or_prefixed_string();
    // pos_ is advanced before the switch, so in the '.' case peek(0) is the character after the
    // first dot.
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
    // This also catches a '.' or ".." that does not form an ellipsis.
    fail("unexpected character in header");
  }

 private:
  struct Prefix {
    bool raw = false, bytes = false, formatted = false;
  };

  // Past the end this yields U'\0', which none of the lexer's tests take for a digit, quote,
  // identifier character or line feed.
  char32_t peek(std::size_t ahead) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : U'\0'; }
  bool at(char32_t c) const { return pos_ < src_.size() && src_[pos_] == c; }

  bool skip_comment() {
    if (!at('#')) return false;
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
    return true;
  }

  void skip_continuation() {
    // A backslash outside a string must be followed directly by a line feed.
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
        // Only the column before the first backslash counts: for "  \\\n    x" the line's
        // indentation is 2, not 6.
        if (!continued_at) continued_at = col;
        skip_continuation();
        continue;
      }
      if (c == ' ') {
        ++col;
      } else if (c == '\t') {
        // A tab moves to the next multiple of 8: column 3 becomes 8, and column 8 becomes 16.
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
      // Inside brackets a line feed is whitespace; at depth 0 it ends the logical line and becomes
      // a token.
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
    // At most 200 brackets may be open at once; the 201st nested one fails.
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
    // The first character must be a digit of the base, and each '_' must be followed by another
    // digit, so "1_" and "1__2" fail. The loop therefore reads only digits.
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
      // One underscore may follow the prefix, as in "0x_1f".
      if (at('_')) ++pos_;
      token.magnitude = digit_part(base);
      end_of_number();
      return token;
    }
    bool nonzero_after_leading_zero = false;
    // "00" is allowed (its magnitude is 0), but "01" fails at the check below. "01.5", "01e2" and
    // "01j" pass, because their kind is no longer Int.
    if (!at('.')) {
      const bool leading_zero = at('0');
      token.magnitude = digit_part(10);
      nonzero_after_leading_zero = leading_zero && token.magnitude != 0;
    }
    if (at('.')) {
      token.kind = Tok::Float;
      ++pos_;
      // "1." is a float with no fraction digits.
      if (is_ascii_digit(peek(0))) digit_part(10);
    }
    if (at('e') || at('E')) {
      const char32_t sign = peek(1);
      const std::size_t digits_at = (sign == '+' || sign == '-') ? 2 : 1;
      // An exponent needs a digit after its optional sign, so "1e" and "1e+" fail.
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
      // The loop repeats, so each 'L' found after blanks or continuations is consumed in turn.
      for (;;) {
        const std::size_t saved = pos_;
        while (at(' ') || at('\t') || at('\f') || (at('\\') && peek(1) == '\n')) pos_ += at('\\') ? 2 : 1;
        if (at('L') && !is_ident_char(peek(1))) {
          ++pos_;
          continue;
        }
        // Without an 'L', the blanks are given back for skip_trivia.
        pos_ = saved;
        break;
      }
    }
    // A number running straight into a name character fails, as in "1abc" or "0x1g".
    if (pos_ < src_.size() && is_ident_char(src_[pos_])) fail("invalid number");
  }

  Token name_or_prefixed_string() {
    const std::size_t start = pos_;
    while (pos_ < src_.size() && is_ident_char(src_[pos_])) ++pos_;
    std::u32string name = src_.substr(start, pos_ - start);
    if (at('\'') || at('"')) {
      std::u32string lower = name;
      // ASCII lower-casing lets "Rb" or "BR" match the table.
      for (char32_t& c : lower) c = (c >= 'A' && c <= 'Z') ? c + 32 : c;
      static constexpr std::array<std::u32string_view, 8> kPrefixes = {U"r",  U"u",  U"b",  U"f",
                                                                       U"br", U"rb", U"fr", U"rf"};
      // A name directly followed by a quote must be one of these prefixes, so "ub" and "ab'x'"
      // fail.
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
    // "''" is an empty single-quoted string: peek(2) is not a quote, so it is not a triple.
    const bool triple = peek(1) == quote && peek(2) == quote;
    pos_ += triple ? 3 : 1;
    const std::size_t start = pos_;
    for (;;) {
      if (pos_ >= src_.size()) fail("unterminated string");
      const char32_t c = src_[pos_];
      if (c == '\\') {
        // A backslash skips the next character, so an escaped quote or line feed never ends the
        // string. The pair stays in the body for decode_escapes. A trailing backslash steps past
        // the end and fails as unterminated.
        pos_ += 2;
        continue;
      }
      if (c == '\n' && !triple) fail("unterminated string");
      // A triple-quoted string ends only at three quotes in a row.
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) break;
      ++pos_;
    }
    const std::u32string_view body = std::u32string_view(src_).substr(start, pos_ - start);
    pos_ += triple ? 3 : 1;
    // literal_eval refuses f-strings whatever they hold.
    if (prefix.formatted) fail("f-string in header");
    if (prefix.bytes) {
      // Bytes are only checked; the token carries no value.
      check_bytes_body(body, prefix.raw);
      return {Tok::Bytes};
    }
    Token token{Tok::Str};
    // A raw string keeps its backslashes as written.
    token.text = prefix.raw ? std::u32string(body) : decode_escapes(body);
    return token;
  }

  static void check_bytes_body(std::u32string_view body, bool raw) {
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] >= 0x80) fail("non-ASCII character in bytes");
      if (!raw && body[i] == '\\') {
        // Only \x is checked in bytes, and it needs two hex digits after it.
        if (i + 1 < body.size() && body[i + 1] == 'x' &&
            !(i + 3 < body.size() && digit_value(body[i + 2]) < 16 && digit_value(body[i + 3]) < 16)) {
          fail("truncated \\x escape");
        }
        // Skipping the escaped character keeps "\\\\x" from being read as a \x escape.
        ++i;
      }
    }
  }

  // i is left just past the digits read; fewer than `digits` hex digits fails.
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
          // A backslash and line feed inside a string drop out together.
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
          // Up to three octal digits: "\101" gives 65, and "\0" gives 0.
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
  // The number of brackets currently open, raised by open and lowered by close.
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
    // A top-level comma would make a tuple, which is not a dict header.
    if (current_.kind == Tok::Comma) fail("header is not a dict");
    // After the literal, only its line feed followed by blank or comment lines, or the end of the
    // text, may follow.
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

  // A value kept only as its hashable flag.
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
      // Only a real plus or minus an unsigned complex is accepted: "1+2j" and "-1+2j" pass, while
      // "1+2", "1j+1" and "1+-2j" fail. The result is Other, so "1+2j+3j" fails too.
      if (!real_left || right.form != Form::Complex) fail("arithmetic in header");
      left = {other(true), Form::Other};
    }
    return left;
  }

  Parsed parse_factor() {
    if (current_.kind != Tok::Plus && current_.kind != Tok::Minus) return parse_atom();
    const bool minus = current_.kind == Tok::Minus;
    advance();
    // One sign only: "--1" and "+-1" fail.
    if (current_.kind == Tok::Plus || current_.kind == Tok::Minus) fail("repeated sign");
    Parsed operand = parse_atom();
    if (operand.form == Form::Real) {
      // A minus toggles the flag, so the sign is recorded on the integer.
      if (minus) operand.value.negative = !operand.value.negative;
      operand.form = Form::SignedReal;
    } else if (operand.form == Form::Complex) {
      // A signed complex may stand alone, but it fails as either operand of a sum.
      operand.form = Form::SignedComplex;
    } else {
      fail("sign on a non-number");
    }
    return operand;
  }

  Parsed parse_atom() {
    // The token is taken and the next one read first, so current_ is always the token after the
    // atom.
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
        // Floats keep no value, only their form.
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
        // A list is parsed for errors, then dropped as an unhashable value.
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
      // "'a' 'b'" becomes "ab"; a str next to bytes fails.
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
      // Only the empty call "set()" is accepted.
      expect(Tok::LParen);
      expect(Tok::RParen);
      return other(false);
    }
    fail("name in header literal");
  }

  // Elements up to `closer`, comma-separated with an optional trailing comma.
  std::vector<Literal> sequence(Tok closer, std::vector<Literal> items = {}) {
    // A trailing comma is allowed. Two elements with no comma between them break out, and
    // expect(closer) then fails.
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
    // A tuple is hashable when all its items are; the empty tuple is hashable.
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
    // "(x)" is just x, keeping its form, so "-(1)" can still be signed. "(1,)" makes a tuple.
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
    // Keys and values alternate in items: {'a': 1, 'b': 2} gives [a, 1, b, 2].
    dict.hashable = false;
    if (current_.kind == Tok::RBrace) {
      advance();
      return dict;
    }
    Literal first = parse_sum().value;
    require_hashable(first);
    // A first element followed by ',' or '}' makes a set. Its elements must be hashable, and the
    // set itself is unhashable.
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
      // A trailing comma before '}' ends the dict.
      if (current_.kind == Tok::RBrace) break;
      Literal key = parse_sum().value;
      // Keys must be hashable; values need not be.
      require_hashable(key);
      dict.items.push_back(std::move(key));
    }
    expect(Tok::RBrace);
    return dict;
  }

  Lexer& lexer_;
  Token current_;
};

}  // namespace

Literal read_py_literal(std::u32string text, Dialect dialect) {
  // The lexer owns the text, and the parser borrows the lexer for the whole parse.
  Lexer lexer(std::move(text), dialect);
  return Parser(lexer).parse_header();
}

}  // namespace sift
