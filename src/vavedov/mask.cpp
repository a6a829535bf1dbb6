#include "vavedov/mask.h"

#include <stdexcept>

#include "text/find.h"
#include "text/placeholder.h"
#include "text/unicode.h"

namespace vavedov {
namespace {

using text::Regex;
using text::u32;

struct Pass {
  Regex pattern;
  size_t group;           // the part of a match that is stashed; the rest stays in the text
  std::u32string needle;  // every match holds this substring ...
  size_t lead;            // ... at most this many characters after its start
};

// Text that already holds placeholder-shaped substrings is stashed first, so that such text
// comes back verbatim instead of being mistaken for a region of this call.
const std::vector<Pass>& passes() {
  static const std::vector<Pass> p = [] {
    std::vector<Pass> v;
    v.push_back({Regex(text::placeholder_pattern(true)), 0, std::u32string(text::kPlaceholderOpen), 0});
    v.push_back({Regex(u32(R"(```[\s\S]*?```)")), 0, U"```", 0});
    v.push_back({Regex(u32(R"(`[^`\n]+`)")), 0, U"`", 0});
    v.push_back({Regex(u32(R"(https?://\S+)")), 0, U"://", 5});
    v.push_back({Regex(u32(R"([A-Za-z]:\\[^\s,;:!?]+)")), 0, U":\\", 1});
    v.push_back({Regex(u32(R"((?:^|\s)(/[A-Za-z][^\s,;:!?]*|\.{1,2}/[^\s,;:!?]+))")), 1, U"/", 3});
    return v;
  }();
  return p;
}

// A needle finder for Regex::replace_near.
auto occurrences_of(const std::u32string& s, std::u32string_view needle) {
  return [&s, needle](size_t from) { return text::find(s, needle, from); };
}

}  // namespace

Masked mask_protected(std::u32string_view input) {
  Masked result{std::u32string(input), {}};
  for (const Pass& pass : passes()) {
    pass.pattern.replace_near(result.text, pass.lead, occurrences_of(result.text, pass.needle),
                              [&](std::u32string& out, std::u32string_view s, const Regex::Match& m) {
                                out.append(s.substr(m.start(), m.spans[pass.group].first - m.start()));
                                result.stash.emplace_back(m.group(s, pass.group));
                                out += text::placeholder(result.stash.size() - 1);
                              });
  }
  return result;
}

std::u32string unmask(std::u32string text, const std::vector<std::u32string>& stash) {
  const Pass& placeholders = passes().front();
  placeholders.pattern.replace_near(text, 0, occurrences_of(text, placeholders.needle),
                                    [&](std::u32string& out, std::u32string_view s, const Regex::Match& m) {
                                      size_t index = 0;
                                      for (char32_t d : m.group(s, 1)) {
                                        index = index * 10 + static_cast<size_t>(text::decimal_value(d));
                                        if (index >= stash.size()) throw std::out_of_range("list index out of range");
                                      }
                                      if (index >= stash.size()) throw std::out_of_range("list index out of range");
                                      out += stash[index];
                                    });
  return text;
}

}  // namespace vavedov
