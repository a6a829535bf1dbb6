#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// End of the run of ASCII bytes starting at `i`, eight bytes at a time: the
// inputs are mostly English text and often megabytes long.
std::size_t ascii_run_end(std::string_view bytes, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

std::size_t ascii_run_end(std::u32string_view text, std::size_t i) {
  while (i < text.size() && text[i] < 0x80) ++i;
  return i;
}

// One multi-byte sequence starting at a non-ASCII byte. When it is invalid,
// `length` is its maximal subpart: the longest prefix that could still have
// begun a well-formed sequence, or 1 for a byte that can begin none.
struct Sequence {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};

Sequence read_sequence(std::string_view bytes, std::size_t start) {
  const auto lead = static_cast<unsigned char>(bytes[start]);
  std::size_t continuations;
  char32_t code_point;
  // The second byte's range excludes overlong forms (E0, F0), encoded
  // surrogates (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  std::size_t i = start + 1;
  for (std::size_t k = 0; k < continuations; ++k, ++i) {
    if (i >= bytes.size()) return {0, i - start, false};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < low || byte > high) return {0, i - start, false};
    code_point = (code_point << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, i - start, true};
}

// Shared decoding loop; `on_invalid(subpart, out)` handles one maximal invalid
// subpart and returns false to abandon the decoding.
template <class OnInvalid>
bool decode(std::string_view bytes, std::u32string& out, OnInvalid on_invalid) {
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t run_end = ascii_run_end(bytes, i);
    out.append(bytes.begin() + i, bytes.begin() + run_end);
    i = run_end;
    if (i == bytes.size()) break;
    const Sequence seq = read_sequence(bytes, i);
    if (seq.valid) {
      out.push_back(seq.code_point);
    } else if (!on_invalid(bytes.substr(i, seq.length), out)) {
      return false;
    }
    i += seq.length;
  }
  return true;
}

// Appends the UTF-8 form of `c`, surrogates included; `c` <= U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Shared encoding loop; `on_special(c, out)` handles a surrogate or a value
// above U+10FFFF and returns false to abandon the encoding.
template <class OnSpecial>
bool encode(std::u32string_view text, std::string& out, OnSpecial on_special) {
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run_end = ascii_run_end(text, i);
    out.append(text.begin() + i, text.begin() + run_end);
    i = run_end;
    if (i == text.size()) break;
    const char32_t c = text[i++];
    if (is_surrogate(c) || c > kMaxCodePoint) {
      if (!on_special(c, out)) return false;
    } else {
      append_utf8(out, c);
    }
  }
  return true;
}

}  // namespace

std::optional<std::u32string> decode_utf8_strict(std::string_view bytes) {
  std::u32string out;
  if (!decode(bytes, out, [](std::string_view, std::u32string&) { return false; })) {
    return std::nullopt;
  }
  return out;
}

std::u32string decode_utf8_replace(std::string_view bytes) {
  std::u32string out;
  decode(bytes, out, [](std::string_view, std::u32string& o) {
    o.push_back(kReplacement);
    return true;
  });
  return out;
}

std::u32string decode_utf8_surrogateescape(std::string_view bytes) {
  std::u32string out;
  decode(bytes, out, [](std::string_view subpart, std::u32string& o) {
    for (const char byte : subpart) o.push_back(0xDC00 + static_cast<unsigned char>(byte));
    return true;
  });
  return out;
}

std::optional<std::string> encode_utf8_surrogateescape(std::u32string_view text) {
  std::string out;
  const bool ok = encode(text, out, [](char32_t c, std::string& o) {
    if (c < 0xDC80 || c > 0xDCFF) return false;
    o.push_back(static_cast<char>(c - 0xDC00));
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::string encode_utf8_surrogatepass(std::u32string_view text) {
  std::string out;
  encode(text, out, [](char32_t c, std::string& o) {
    append_utf8(o, c > kMaxCodePoint ? kReplacement : c);
    return true;
  });
  return out;
}

}  // namespace text
