/*
 * Serialises a JsonValue tree as indented, pure-ASCII JSON text. write_value dispatches on the
 * kind; containers go through write_container, which places commas, line breaks and a
 * one-space-per-level indent and calls back into write_value one level deeper for each element or
 * member value. Strings pass through write_string, which copies printable ASCII runs and escapes
 * every other character, and finite floats take float_repr's spelling.
 */
#include <cmath>
#include <string>

#include "text/float_format.h"
#include "text/json_value.h"

namespace text {
namespace {

void append_unit_escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      break;
  }
  if (c > 0x10FFFF) c = 0xFFFD;  // no host string holds one
  if (c >= 0x10000) {
    c -= 0x10000;
    append_unit_escape(out, 0xD800 + (c >> 10));
    append_unit_escape(out, 0xDC00 + (c & 0x3FF));
  } else {
    append_unit_escape(out, c);  // lone surrogates included, as the host does
  }
}

// DEL (0x7F) and every non-ASCII character fall outside this range, so they are escaped and the
// output stays ASCII.
bool is_plain(char32_t c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

void write_string(std::string& out, std::u32string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t run_start = i;
    while (i < s.size() && is_plain(s[i])) ++i;
    out.append(s.begin() + static_cast<std::ptrdiff_t>(run_start), s.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < s.size()) append_escaped(out, s[i++]);
  }
  out.push_back('"');
}

void write_float(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
  } else {
    out += float_repr(x);
  }
}

void new_line(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth), ' ');
}

void write_value(std::string& out, const JsonValue& value, int depth);

// "[" / "{", one item per line one level deeper, "," between items, the
// closing bracket back at this level; "[]" / "{}" when empty.
template <class Items, class WriteItem>
void write_container(std::string& out, const Items& items, char open, char close, int depth, WriteItem write_item) {
  out.push_back(open);
  // Example: the array [1, 2] at depth 0 gives "[", "\n 1", ",", "\n 2", "\n", "]", that is "[\n
  // 1,\n 2\n]".
  if (!items.empty()) {
    bool first = true;
    for (const auto& item : items) {
      if (!first) out.push_back(',');
      first = false;
      new_line(out, depth + 1);
      write_item(item);
    }
    new_line(out, depth);
  }
  out.push_back(close);
}

void write_value(std::string& out, const JsonValue& value, int depth) {
  switch (value.kind) {
    case JsonValue::Kind::Null:
      out += "null";
      return;
    case JsonValue::Kind::False:
      out += "false";
      return;
    case JsonValue::Kind::True:
      out += "true";
      return;
    case JsonValue::Kind::Int:
      out += value.digits;
      return;
    case JsonValue::Kind::Float:
      write_float(out, value.number);
      return;
    case JsonValue::Kind::String:
      write_string(out, value.string);
      return;
    case JsonValue::Kind::Array:
      write_container(out, value.array, '[', ']', depth,
                      [&](const JsonValue& element) { write_value(out, element, depth + 1); });
      return;
    case JsonValue::Kind::Object:
      // Each key is written as an escaped JSON string followed by ": ", then its value one level
      // deeper.
      write_container(out, value.object, '{', '}', depth, [&](const JsonValue::Member& member) {
        write_string(out, member.first);
        out += ": ";
        write_value(out, member.second, depth + 1);
      });
      return;
  }
}

}  // namespace

std::string write_json(const JsonValue& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace text
