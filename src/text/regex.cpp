/*
 * Maps the host's regular-expression dialect onto PCRE2 in 32-bit mode. Translator rewrites a
 * pattern so that each literal becomes a hex escape and each class an explicit list of code point
 * ranges built from the unicode.h predicates, and case-insensitivity is spelled out in those
 * classes since no caseless option reaches PCRE2. Regex::code translates and compiles on first use
 * and publishes the compiled code atomically. search then matches with per-thread match data and
 * copies the group spans into a Match.
 */
#include "text/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "text/unicode.h"

namespace text {
namespace {

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Sorts, then merges overlapping or adjacent ranges: {('d','f'), ('a','c')} becomes {('a','f')}.
Ranges normalized(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (auto [a, b] : r) {
    if (!out.empty() && a <= out.back().second + 1)
      out.back().second = std::max(out.back().second, b);
    else
      out.emplace_back(a, b);
  }
  return out;
}

// Needs normalized input; yields the gaps up to kMaxCodePoint, e.g. {(10,10)} gives {(0,9),
// (11,kMaxCodePoint)}. A range ending at kMaxCodePoint leaves no tail.
Ranges complement(const Ranges& r) {
  Ranges out;
  char32_t next = 0;
  for (auto [a, b] : r) {
    if (a > next) out.emplace_back(next, a - 1);
    next = b + 1;
  }
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

// Tests each code point once, so each cached table below costs one full scan on its first use.
Ranges ranges_of(bool (*member)(char32_t)) {
  Ranges out;
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    if (!member(c)) continue;
    if (!out.empty() && out.back().second + 1 == c)
      out.back().second = c;
    else
      out.emplace_back(c, c);
  }
  return out;
}

const Ranges& word_ranges() {
  static const Ranges r = ranges_of(is_word);
  return r;
}
const Ranges& space_ranges() {
  static const Ranges r = ranges_of(is_space);
  return r;
}
const Ranges& digit_ranges() {
  static const Ranges r = ranges_of(is_decimal);
  return r;
}

// The characters the host's case-insensitive matching takes for an ASCII letter.
void add_case_variants(Ranges& r, char32_t c) {
  if (!is_ascii_lower(c) && !is_ascii_upper(c)) return;
  // lo is the lowercase letter and lo - 32 its capital; both are added whichever case c had.
  const char32_t lo = is_ascii_upper(c) ? c + 32 : c;
  r.emplace_back(lo, lo);
  r.emplace_back(lo - 32, lo - 32);
  if (lo == U'i') {
    r.emplace_back(0x130, 0x131);  // dotted capital I and dotless i
  } else if (lo == U'k') {
    r.emplace_back(0x212A, 0x212A);  // Kelvin sign
  } else if (lo == U's') {
    r.emplace_back(0x17F, 0x17F);  // long s
  }
}

std::u32string hex_escape(char32_t c) {
  static const char digits[] = "0123456789abcdef";
  std::u32string out = U"\\x{";
  std::u32string hex;
  do {
    hex.insert(hex.begin(), static_cast<char32_t>(digits[c & 15]));
    c >>= 4;
  } while (c);
  return out + hex + U"}";
}

std::u32string class_text(const Ranges& r) {
  // A set with no members must match nothing, and an empty bracket pair cannot say that, so the
  // verb that always fails is emitted.
  if (r.empty()) return U"(*FAIL)";
  std::u32string out = U"[";
  for (auto [a, b] : r) {
    out += hex_escape(a);
    if (b != a) out += U"-" + hex_escape(b);
  }
  return out + U"]";
}

// Walks the pattern once with cursor i_, appending PCRE2 syntax to out_; last_literal_word_ tells
// boundary() whether the atom just emitted was a literal word character. Unsupported constructs
// throw std::invalid_argument.
class Translator {
 public:
  Translator(std::u32string_view p, unsigned flags) : p_(p), caseless_(flags & Regex::kIgnoreCase) {}

  std::u32string run() {
    while (i_ < p_.size()) atom();
    return out_;
  }

 private:
  [[noreturn]] void fail(const char* why) const { throw std::invalid_argument(why); }

  // A word character counts only if no '?', '*' or '{' follows it, since those could make it
  // absent.
  bool is_literal_word_at(size_t k) const {
    if (k >= p_.size() || !is_word(p_[k]) || p_[k] == U'\\') return false;
    const char32_t q = k + 1 < p_.size() ? p_[k + 1] : 0;
    return q != U'?' && q != U'*' && q != U'{';
  }

  // Neighbouring literals decide \b where possible: in "cat\b" the 't' is a word character, so
  // only a non-word may follow, and in "\bcat" only a non-word may precede. Otherwise both sides
  // are checked with lookarounds; \B needs both sides alike.
  void boundary(bool negated) {
    static const std::u32string w = class_text(word_ranges());
    const bool after_word = last_literal_word_;
    const bool before_word = is_literal_word_at(i_);
    if (!negated && after_word) {
      out_ += U"(?!" + w + U")";
    } else if (!negated && before_word) {
      out_ += U"(?<!" + w + U")";
    } else if (!negated) {
      out_ += U"(?:(?<=" + w + U")(?!" + w + U")|(?<!" + w + U")(?=" + w + U"))";
    } else {
      out_ += U"(?:(?<=" + w + U")(?=" + w + U")|(?<!" + w + U")(?!" + w + U"))";
    }
  }

  // Ranges named by a class escape (\w \s \d and negations), or false for any other escape.
  bool class_escape(char32_t e, Ranges& r) const {
    switch (e) {
      case U'w':
        r = word_ranges();
        return true;
      case U'W':
        r = complement(word_ranges());
        return true;
      case U's':
        r = space_ranges();
        return true;
      case U'S':
        r = complement(space_ranges());
        return true;
      case U'd':
        r = digit_ranges();
        return true;
      case U'D':
        r = complement(digit_ranges());
        return true;
      default:
        return false;
    }
  }

  // The class text of \w \W \s \S \d \D, built once per escape letter.
  static const std::u32string& named_class_text(char32_t e, const Ranges& r) {
    // Slots are indexed by the escape letter; the first call for a letter builds the text under
    // the lock and later calls return that same string.
    static std::array<std::u32string, 128> cache;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::u32string& text = cache[e & 127];
    if (text.empty()) text = class_text(r);
    return text;
  }

  char32_t escaped_char(char32_t e) const {
    switch (e) {
      case U'n':
        return U'\n';
      case U't':
        return U'\t';
      case U'r':
        return U'\r';
      case U'f':
        return U'\f';
      case U'v':
        return U'\v';
      default:
        // Other word characters after a backslash are rejected, while any other escaped character
        // means itself, so "\." is a literal dot.
        if (is_word(e)) fail("unsupported escape in pattern");
        return e;
    }
  }

  void literal(char32_t c) {
    // An ASCII letter turns into a small class of its case variants, e.g. 'k' gives k, K and the
    // Kelvin sign.
    if (caseless_ && (is_ascii_lower(c) || is_ascii_upper(c))) {
      Ranges r;
      add_case_variants(r, c);
      out_ += class_text(normalized(r));
    } else if (caseless_ && c >= 0x80 && is_alpha(c)) {
      fail("case-insensitive patterns must spell letters in ASCII");
    } else {
      out_ += hex_escape(c);
    }
    last_literal_word_ = is_word(c);
  }

  void bracket() {
    ++i_;  // '['
    bool negated = false;
    if (i_ < p_.size() && p_[i_] == U'^') {
      negated = true;
      ++i_;
    }
    Ranges r;
    bool first = true;
    while (true) {
      if (i_ >= p_.size()) fail("unterminated character class");
      char32_t c = p_[i_];
      // A ']' right after "[" or "[^" is a member, not the end of the class.
      if (c == U']' && !first) break;
      first = false;
      ++i_;
      if (c == U'\\') {
        if (i_ >= p_.size()) fail("dangling backslash");
        Ranges named;
        if (class_escape(p_[i_], named)) {
          r.insert(r.end(), named.begin(), named.end());
          ++i_;
          continue;
        }
        c = escaped_char(p_[i_++]);
      }
      char32_t hi = c;
      // A '-' just before ']' is a literal hyphen; otherwise it makes a range whose upper bound
      // may be escaped.
      if (i_ + 1 < p_.size() && p_[i_] == U'-' && p_[i_ + 1] != U']') {
        hi = p_[i_ + 1];
        i_ += 2;
        if (hi == U'\\') {
          if (i_ >= p_.size()) fail("dangling backslash");
          hi = escaped_char(p_[i_++]);
        }
        if (hi < c) fail("bad character range");
      }
      r.emplace_back(c, hi);
      // Only the ASCII part of a range gets case variants, so caseless [a-z] also picks up the
      // extra code points for i, k and s.
      if (caseless_)
        for (char32_t x = c; x <= hi && x < 0x80; ++x) add_case_variants(r, x);
    }
    ++i_;  // ']'
    r = normalized(r);
    out_ += class_text(negated ? complement(r) : r);
    last_literal_word_ = false;
  }

  // Length of a counted repetition "{n}", "{n,}" or "{n,m}" starting at i_, else 0.
  size_t quantifier_length() const {
    // Example: "{2,5}" gives 5 and "{3}" gives 3; "{,5}" or "{x}" gives 0, and the '{' is then
    // translated as a literal.
    size_t k = i_ + 1, digits = 0;
    while (k < p_.size() && p_[k] >= U'0' && p_[k] <= U'9') ++k, ++digits;
    if (!digits) return 0;
    if (k < p_.size() && p_[k] == U',') {
      ++k;
      while (k < p_.size() && p_[k] >= U'0' && p_[k] <= U'9') ++k;
    }
    return k < p_.size() && p_[k] == U'}' ? k + 1 - i_ : 0;
  }

  void atom() {
    const char32_t c = p_[i_];
    if (c == U'\\') {
      if (i_ + 1 >= p_.size()) fail("dangling backslash");
      const char32_t e = p_[i_ + 1];
      i_ += 2;
      Ranges r;
      if (e == U'b' || e == U'B') {
        boundary(e == U'B');
        last_literal_word_ = false;
      } else if (class_escape(e, r)) {
        out_ += named_class_text(e, r);
        last_literal_word_ = false;
      } else {
        literal(escaped_char(e));
      }
      return;
    }
    if (c == U'[') return bracket();
    if (c == U'{' && quantifier_length() > 0) {
      out_.append(p_.substr(i_, quantifier_length()));
      i_ += quantifier_length();
      last_literal_word_ = false;
      return;
    }
    ++i_;
    if (c == U'.') {
      // Every code point except LF, so '.' matches CR.
      out_ += class_text(complement({{U'\n', U'\n'}}));
      last_literal_word_ = false;
    } else if (c == U'(' || c == U')' || c == U'|' || c == U'?' || c == U'*' || c == U'+' || c == U'^' || c == U'$' ||
               c == U':' || c == U'=' || c == U'!' || c == U'<' || c == U',') {
      // Syntax passes through as written; it is only meaningful in its own position.
      out_ += c;
      last_literal_word_ = false;
    } else {
      literal(c);
    }
  }

  std::u32string_view p_;
  bool caseless_;
  size_t i_ = 0;
  std::u32string out_;
  bool last_literal_word_ = false;
};

struct MatchData {
  // Room for group 0 plus kMaxGroups capture groups.
  pcre2_match_data_32* data = pcre2_match_data_create_32(Regex::kMaxGroups + 1, nullptr);
  pcre2_match_context_32* context = pcre2_match_context_create_32(nullptr);
  ~MatchData() {
    pcre2_match_data_free_32(data);
    pcre2_match_context_free_32(context);
  }
};

MatchData& thread_match_data() {
  // Each thread reuses its own match data, so concurrent searches on one Regex share no match
  // buffer.
  thread_local MatchData md;
  return md;
}

}  // namespace

// Each char becomes one code point, which keeps ASCII text unchanged.
std::u32string u32(std::string_view ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

Regex::Regex(std::u32string_view pattern, unsigned flags) : pattern_(pattern), flags_(flags) {}

// exchange leaves the source pointer null, so only the new object frees the compiled code.
Regex::Regex(Regex&& other) noexcept
    : pattern_(std::move(other.pattern_)), flags_(other.flags_), code_(other.code_.exchange(nullptr)) {}

Regex::~Regex() {
  if (pcre2_real_code_32* code = code_.load()) pcre2_code_free_32(code);
}

pcre2_real_code_32* Regex::code() const {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished code; the second load under the lock catches a compile finished while this
  // thread waited.
  if (pcre2_real_code_32* code = code_.load(std::memory_order_acquire)) return code;
  // Threads that meet an uncompiled pattern at once compile it once; a pattern is compiled only
  // once per process, so one lock for all of them costs nothing later.
  static std::mutex compiling;
  std::lock_guard guard(compiling);
  if (pcre2_real_code_32* code = code_.load(std::memory_order_relaxed)) return code;
  const std::u32string translated = Translator(pattern_, flags_).run();
  // This option is what lets the offset limit that search sets on each call take effect.
  uint32_t options = PCRE2_USE_OFFSET_LIMIT;
  if (flags_ & kMultiline) options |= PCRE2_MULTILINE;
  pcre2_compile_context_32* cc = pcre2_compile_context_create_32(nullptr);
  // With LF as the only newline, multiline ^ and $ break lines where '.' stops, at LF.
  pcre2_set_newline_32(cc, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE erroffset = 0;
  pcre2_real_code_32* code = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(translated.data()), translated.size(),
                                              options, &err, &erroffset, cc);
  pcre2_compile_context_free_32(cc);
  if (!code) throw std::invalid_argument("pattern does not compile");
  pcre2_jit_compile_32(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter still matches
  code_.store(code, std::memory_order_release);
  return code;
}

bool Regex::search(std::u32string_view s, size_t from, Match& m, size_t start_limit) const {
  MatchData& md = thread_match_data();
  // start_limit bounds where a match may start; npos removes the bound.
  pcre2_set_offset_limit_32(md.context, start_limit == std::u32string_view::npos ? PCRE2_UNSET : start_limit);
  const int rc =
      pcre2_match_32(code(), reinterpret_cast<PCRE2_SPTR32>(s.data()), s.size(), from, 0, md.data, md.context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw std::runtime_error("regular expression match failed");
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md.data);
  const uint32_t pairs = pcre2_get_ovector_count_32(md.data);
  // Every slot is rewritten, and groups that did not take part or lie beyond rc get (npos, npos),
  // so no span from an earlier search stays in m.
  for (size_t g = 0; g <= kMaxGroups; ++g) {
    if (g < static_cast<size_t>(rc) && g < pairs && ov[2 * g] != PCRE2_UNSET)
      m.spans[g] = {ov[2 * g], ov[2 * g + 1]};
    else
      m.spans[g] = {std::u32string_view::npos, std::u32string_view::npos};
  }
  return true;
}

}  // namespace text
