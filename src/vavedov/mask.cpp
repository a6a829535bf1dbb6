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

// A needle finder for Regex::replacements_near.
auto occurrences_of(std::u32string_view s, std::u32string_view needle) {
  return [s, needle](size_t from) { return text::find(s, needle, from); };
}

// Room left after the first copy for the placeholders of later passes, which are often longer
// than the regions they stand for: with it they are put in place instead of in another copy.
size_t room_for_placeholders(size_t length) {
  return length / 16;
}

}  // namespace

Masked mask_protected(std::u32string_view input) {
  Masked result;
  for (const Pass& pass : passes()) {
    const std::u32string_view s = result.text ? std::u32string_view(*result.text) : input;
    const text::Edits edits =
        pass.pattern.replacements_near(s, pass.lead, occurrences_of(s, pass.needle),
                                       [&](std::u32string& pieces, std::u32string_view, const Regex::Match& m) {
                                         pieces.append(s.substr(m.start(), m.spans[pass.group].first - m.start()));
                                         result.stash.emplace_back(m.group(s, pass.group));
                                         pieces += text::placeholder(result.stash.size() - 1);
                                       });
    if (edits.empty()) continue;
    if (result.text)
      text::edit(*result.text, edits);
    else
      result.text = text::edited(input, edits, room_for_placeholders(input.size()));
  }
  return result;
}

std::optional<std::u32string> unmask(std::u32string_view text, const std::vector<std::u32string>& stash) {
  const Pass& placeholders = passes().front();
  const text::Edits edits =
      placeholders.pattern.replacements_near(text, 0, occurrences_of(text, placeholders.needle),
                                             [&](std::u32string& pieces, std::u32string_view s, const Regex::Match& m) {
                                               size_t index = 0;
                                               for (char32_t d : m.group(s, 1)) {
                                                 index = index * 10 + static_cast<size_t>(text::decimal_value(d));
                                                 if (index >= stash.size())
                                                   throw std::out_of_range("list index out of range");
                                               }
                                               if (index >= stash.size())
                                                 throw std::out_of_range("list index out of range");
                                               pieces += stash[index];
                                             });
  if (edits.empty()) return std::nullopt;
  return text::edited(text, edits);
}

}  // namespace vavedov
