#include "vavedov/rules.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "text/unicode.h"
#include "vavedov/block_bits.h"
#include "vavedov/char_class.h"

namespace vavedov {
namespace {

using text::Regex;

constexpr unsigned kI = Regex::kIgnoreCase;

// Candidate keywords of a pattern: the runs of ASCII letters it requires literally, up to the
// first construct (group, alternation, class, repetition) after which letters are no longer
// certain to be in the match.
std::vector<std::string> literal_runs(std::string_view p) {
  std::vector<std::string> runs;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) runs.push_back(run);
    run.clear();
  };
  for (size_t k = 0; k < p.size(); ++k) {
    const char c = p[k];
    const char next = k + 1 < p.size() ? p[k + 1] : '\0';
    if (c == '\\') {
      flush();
      ++k;
    } else if (c == '(' || c == '|' || c == '[' || c == '*' || c == '+') {
      break;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      if (next == '?' || next == '*' || next == '{') break;
      run.push_back(static_cast<char>(c | 0x20));
    } else {
      flush();
    }
  }
  flush();
  return runs;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c |= 0x20;
  return s;
}

// Picks the longest run that no earlier replacement can bring into the text, so that locating
// the keyword once, on the text before any rule ran, stays exact.
std::string choose_keyword(std::string_view pattern, const std::vector<std::string>& inserted) {
  std::vector<std::string> runs = literal_runs(pattern);
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& run : runs) {
    const bool insertable = std::any_of(inserted.begin(), inserted.end(),
                                        [&](const std::string& r) { return r.find(run) != std::string::npos; });
    if (!insertable) return run;
  }
  return "";
}

// Characters a match holds before the keyword: every pattern character up to it, less the
// zero-width "^" and "\b". Only literals come before a keyword (see literal_runs).
size_t keyword_lead(std::string_view pattern, const std::string& keyword) {
  std::string folded = lower_ascii(std::string(pattern));
  size_t lead = 0;
  for (size_t k = 0; k < folded.size(); ++k) {
    if (folded.compare(k, keyword.size(), keyword) == 0 &&
        (k == 0 || !std::isalpha(static_cast<unsigned char>(folded[k - 1]))))
      return lead;
    if (folded[k] == '\\') {
      lead += folded[k + 1] != 'b';
      ++k;
    } else if (folded[k] != '^') {
      ++lead;
    }
  }
  return lead;
}

struct Compiled {
  std::vector<Table> tables;
  std::vector<std::string> keywords;
};

const Compiled& compiled() {
  static const Compiled c = [] {
    Compiled out;
    std::vector<std::string> inserted;
    for (const TableSource& src : table_sources()) {
      Table table;
      for (const RuleSource& r : src.rules) {
        if (&src == &table_sources()[kArticlesMid]) break;
        // Rules are only ever searched near their keyword, so each must have one.
        const std::string kw = choose_keyword(r.pattern, inserted);
        if (kw.empty()) throw std::logic_error("a rule without a keyword");
        const auto it = std::find(out.keywords.begin(), out.keywords.end(), kw);
        const auto id = static_cast<size_t>(it - out.keywords.begin());
        if (it == out.keywords.end()) out.keywords.push_back(kw);
        if (id >= kMaxKeywords) throw std::logic_error("too many keywords");
        table.keywords.set(id);
        table.rules.push_back(
            {Regex(text::u32(r.pattern), src.flags), text::u32(r.replacement), id, keyword_lead(r.pattern, kw)});
        // Every later rule, in this table too, runs on text this replacement may have written.
        if (*r.replacement) inserted.push_back(lower_ascii(r.replacement));
      }
      out.tables.push_back(std::move(table));
    }
    return out;
  }();
  return c;
}

// Letters as the case-insensitive matcher sees them: 0 for anything that is not a letter of a
// keyword, else 'a'..'z'.
char fold_letter(char32_t c) {
  if (c < 128) return has_class(c, kLetter) ? static_cast<char>(c | 0x20) : 0;
  switch (c) {
    case 0x130:
    case 0x131:
      return 'i';
    case 0x17F:
      return 's';
    case 0x212A:
      return 'k';
    default:
      return 0;
  }
}

// A trie over the keywords, walked from the start of every letter run whose first three letters
// can begin a keyword.
struct Trie {
  struct Node {
    std::array<int, 26> next;
    int keyword = -1;
    Node() { next.fill(-1); }
  };
  std::vector<Node> nodes{Node()};
  std::bitset<27 * 27 * 27> openings;  // by opening(); a run of one or two letters ends in 0

  static size_t opening(char a, char b, char c) {
    auto code = [](char ch) { return ch ? static_cast<size_t>(ch - 'a' + 1) : 0; };
    return (code(a) * 27 + code(b)) * 27 + code(c);
  }
  bool may_begin(char a, char b, char c) const { return openings[opening(a, b, c)]; }

  explicit Trie(const std::vector<std::string>& words) {
    for (size_t w = 0; w < words.size(); ++w) {
      // A keyword shorter than three letters begins a run with anything after it.
      const std::string& word = words[w];
      for (int b = 0; b <= 26; ++b)
        for (int c = 0; c <= 26; ++c) {
          const char second = word.size() > 1 ? word[1] : b ? static_cast<char>('a' + b - 1) : 0;
          const char third = word.size() > 2 ? word[2] : second && c ? static_cast<char>('a' + c - 1) : 0;
          openings.set(opening(word[0], second, third));
        }
      int at = 0;
      for (char ch : word) {
        const int k = ch - 'a';
        if (nodes[at].next[k] < 0) {
          nodes[at].next[k] = static_cast<int>(nodes.size());
          nodes.emplace_back();
        }
        at = nodes[at].next[k];
      }
      nodes[at].keyword = static_cast<int>(w);
    }
  }
};

}  // namespace

const std::vector<TableSource>& table_sources() {
  static const std::vector<TableSource> t = {
      {"LEAD_PLEASANTRY",
       Regex::kMultiline,
       {{R"(^Sure[,!.]?\s+)", ""},
        {R"(^Certainly[,!.]?\s+)", ""},
        {R"(^Absolutely[,!.]?\s+)", ""},
        {R"(^Of course[,!.]?\s+)", ""}}},
      {"PLEASANTRY",
       kI,
       {{R"(\bof course\b)", ""},
        {R"(\bhappy to\b)", ""},
        {R"(\bI'd recommend\b)", ""},
        {R"(\bI would recommend\b)", ""},
        {R"(\bplease note that\b)", ""},
        {R"(\bit's worth noting that\b)", ""},
        {R"(\bit is worth noting that\b)", ""}}},
      {"REDUNDANT",
       kI,
       {{R"(\bin order to\b)", "to"},
        {R"(\bmake sure to\b)", "ensure"},
        {R"(\bmake sure that\b)", "ensure"},
        {R"(\bthe reason is because\b)", "because"},
        {R"(\bthe reason that\b)", "because"},
        {R"(\bdue to the fact that\b)", "because"},
        {R"(\bin spite of the fact that\b)", "although"},
        {R"(\bat this point in time\b)", "now"},
        {R"(\bat the present time\b)", "now"},
        {R"(\bin the event that\b)", "if"},
        {R"(\bfor the purpose of\b)", "to"},
        {R"(\bwith regard to\b)", "about"},
        {R"(\bwith respect to\b)", "about"},
        {R"(\bin terms of\b)", "for"},
        {R"(\bon the basis of\b)", "by"},
        {R"(\bin the process of\b)", ""},
        {R"(\bas a matter of fact\b)", ""},
        {R"(\bfor all intents and purposes\b)", ""}}},
      {"SYNONYM",
       kI,
       {{R"(\butilize[ds]?\b)", "use"},
        {R"(\butilizing\b)", "using"},
        {R"(\bimplement a solution for\b)", "fix"},
        {R"(\bextensive\b)", "big"},
        {R"(\bextensively\b)", "widely"},
        {R"(\bcommence[ds]?\b)", "start"},
        {R"(\bcommencing\b)", "starting"},
        {R"(\bterminate[ds]?\b)", "end"},
        {R"(\bdemonstrate[ds]?\b)", "show"},
        {R"(\bdemonstrating\b)", "showing"},
        {R"(\bsubsequent\b)", "next"},
        {R"(\bsubsequently\b)", "then"},
        {R"(\bnumerous\b)", "many"},
        {R"(\bapproximately\b)", "about"},
        {R"(\bregarding\b)", "about"},
        {R"(\bconcerning\b)", "about"},
        {R"(\bin the vicinity of\b)", "near"}}},
      {"HEDGING",
       kI,
       {{R"(\bit might be worth\b)", ""},
        {R"(\byou could consider\b)", ""},
        {R"(\bit would be good to\b)", ""},
        {R"(\byou might want to\b)", ""},
        {R"(\byou may want to\b)", ""},
        {R"(\bperhaps you should\b)", ""}}},
      {"CONNECTIVE",
       kI,
       {{R"(\bhowever,\s*)", ""},
        {R"(\bfurthermore,\s*)", ""},
        {R"(\badditionally,\s*)", ""},
        {R"(\bin addition,\s*)", ""},
        {R"(\bmoreover,\s*)", ""},
        {R"(\bnonetheless,\s*)", ""},
        {R"(\bnevertheless,\s*)", ""}}},
      {"PREFIX_DROP",
       kI,
       {{R"(\byou should\s+)", ""},
        {R"(\byou need to\s+)", ""},
        {R"(\byou must\s+)", ""},
        {R"(\bremember to\s+)", ""},
        {R"(\bdon't forget to\s+)", ""}}},
      {"FILLER",
       kI,
       {{R"(\bjust\b\s+)", ""},
        {R"(\breally\b\s+)", ""},
        {R"(\bbasically\b\s+)", ""},
        {R"(\bactually\b\s+)", ""},
        {R"(\bsimply\b\s+)", ""},
        {R"(\bessentially\b\s+)", ""},
        {R"(\bgenerally\b\s+)", ""},
        {R"(\bquite\b\s+)", ""},
        {R"(\bvery\b\s+)", ""}}},
      {"FILLER_ULTRA",
       kI,
       {{R"(\bin fact\b\s+)", " "},
        {R"(\bof the\b)", " "},
        {R"(\bkind of\b\s+)", " "},
        {R"(\bsort of\b\s+)", " "},
        {R"(\bat all\b)", " "},
        {R"(\bin general\b)", " "},
        {R"(\bas well\b)", " "},
        {R"(\bthat said,?\s*)", " "},
        {R"(\bnote that\s+)", " "}}},
      {"ARTICLES_MID", Regex::kNone, {{R"(([a-z,;:])\s+(a|an|the)\s+([a-z]))", R"(\1 \3)"}}},
  };
  return t;
}

const std::vector<Table>& tables() {
  return compiled().tables;
}
const std::vector<std::string>& keywords() {
  return compiled().keywords;
}

void KeywordPositions::add(size_t keyword, size_t position) {
  if (!list_[keyword]) {
    lists_.emplace_back();
    list_[keyword] = static_cast<uint8_t>(lists_.size());
    found_.set(keyword);
  }
  lists_[list_[keyword] - 1].push_back(position);
}

const std::vector<size_t>& KeywordPositions::of(size_t keyword) const {
  static const std::vector<size_t> none;
  return list_[keyword] ? lists_[list_[keyword] - 1] : none;
}

KeywordPositions find_keywords(std::u32string_view s) {
  static const Trie trie(keywords());
  KeywordPositions positions;
  for_each_position(
      s,
      [](const char32_t* p, size_t n, uint64_t letter_before) {
        const uint64_t letters = block_bits(
            p, n, [](char32_t c) { return static_cast<uint8_t>((c | 0x20) - U'a' < 26); },
            [](char32_t c) { return fold_letter(c) != 0; });
        return std::pair{letters & ~(letters << 1 | letter_before), letters >> 63};
      },
      [&](size_t k) {
        const char second = k + 1 < s.size() ? fold_letter(s[k + 1]) : 0;
        const char third = second && k + 2 < s.size() ? fold_letter(s[k + 2]) : 0;
        if (!trie.may_begin(fold_letter(s[k]), second, third)) return;
        int at = 0;
        for (size_t j = k; j < s.size(); ++j) {
          const char ch = fold_letter(s[j]);
          if (!ch) break;
          at = trie.nodes[at].next[ch - 'a'];
          if (at < 0) break;
          const int kw = trie.nodes[at].keyword;
          if (kw >= 0) positions.add(static_cast<size_t>(kw), k);
        }
      });
  return positions;
}

namespace {

bool is_article_left(char32_t c) {
  return text::is_ascii_lower(c) || has_class(c, kJoinerMark);
}

size_t skip_space(std::u32string_view s, size_t k) {
  while (k < s.size() && is_space(s[k])) ++k;
  return k;
}

// The position of the lower-case letter after "(a|an|the)\s+" at `k`, taking the alternatives
// in order as the matcher does, or 0 when none fits.
size_t article_end(std::u32string_view s, size_t k) {
  if (k >= s.size() || (s[k] != U'a' && s[k] != U't')) return 0;
  for (std::u32string_view article : {U"a", U"an", U"the"}) {
    if (s.compare(k, article.size(), article) != 0) continue;
    const size_t after = k + article.size();
    const size_t letter = skip_space(s, after);
    if (letter > after && letter < s.size() && text::is_ascii_lower(s[letter])) return letter;
  }
  return 0;
}

bool is_article(std::u32string_view word) {
  return word == U"a" || word == U"an" || word == U"the";
}

// Whether the replacement of a match whose outer letters are `left` and `right` can take part
// in another match on a second pass. Such a match must touch the replacement "left right":
// either the word starting at `right` is an article, or the word ending at `left` is, or
// `right` is a word of its own followed by whitespace.
bool could_match_again(std::u32string_view s, size_t left, size_t right) {
  size_t end = right;
  while (end < s.size() && text::is_ascii_lower(s[end])) ++end;
  const bool right_alone = end == right + 1 && end < s.size() && is_space(s[end]);
  size_t begin = left + 1;
  while (begin > 0 && text::is_ascii_lower(s[begin - 1])) --begin;
  return right_alone || is_article(s.substr(right, end - right)) || is_article(s.substr(begin, left + 1 - begin));
}

}  // namespace

bool drop_articles(std::u32string& s) {
  const std::u32string_view v = s;  // read through a view: the loop never writes to `s`
  std::u32string out;
  size_t copied = 0;
  bool again = false;
  // A match holds an article right after a whitespace run, so only an "a" or a "t" that follows
  // whitespace is looked at; the match itself begins at the character before that run, which
  // must not have been consumed yet.
  for_each_position(
      v,
      [](const char32_t* p, size_t n, uint64_t space_before) {
        const uint64_t spaces = space_bits(p, n);
        const uint64_t openings =
            block_bits(p, n, [](char32_t c) { return static_cast<uint8_t>((c == U'a') | (c == U't')); });
        return std::pair{openings & (spaces << 1 | space_before), spaces >> 63};
      },
      [&](size_t run_end) {
        size_t k = run_end - 1;
        while (k > 0 && is_space(v[k - 1])) --k;
        if (k == 0 || k - 1 < copied || !is_article_left(v[k - 1])) return;
        const size_t letter = article_end(v, run_end);
        if (!letter) return;
        again = again || could_match_again(v, k - 1, letter);
        if (out.empty()) out.reserve(v.size());
        out.append(v.substr(copied, k - copied));
        out.push_back(U' ');
        out.push_back(v[letter]);
        copied = letter + 1;
      });
  if (copied == 0) return false;
  out.append(v.substr(copied));
  s.swap(out);
  return again;
}

}  // namespace vavedov
