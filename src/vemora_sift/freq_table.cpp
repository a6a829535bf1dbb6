/*
 * Builds the word-frequency table from a gzip file of tab-separated lines. GzipReader inflates
 * every gzip member into one text, and for_each_line splits it as universal newlines.
 * parse_freq_table decodes each line as strict UTF-8, splits it at its single tab and stores the
 * word with parse_count_value's number. FreqTable keeps all words end to end in chars_, with one
 * Entry (offset, length, value) per word and a power-of-two slot array that points at entries by
 * 1-based number. Any bad member, line or field yields an empty table.
 */
#include "vemora_sift/freq_table.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>

#include "text/unicode.h"
#include "text/utf8.h"
#include "vemora_sift/asset_file.h"
#include "vemora_sift/npy.h"

namespace sift {
namespace {

// ---------------------------------------------------------------------------
// gzip, with the rules of Python's gzip module rather than zlib's own gzip
// wrapper: header flags beyond the four known ones are ignored and the header
// CRC is skipped unchecked.

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;

class GzipReader {
 public:
  explicit GzipReader(std::string_view in) : in_(in) {}

  // Members are concatenated into one output, and NUL bytes after a member are skipped as padding;
  // empty input gives an empty text.
  std::optional<std::string> read_all() {
    std::string out;
    while (pos_ < in_.size()) {
      if (!skip_member_header()) return std::nullopt;
      const std::size_t member_start = out.size();
      if (!inflate_member(out)) return std::nullopt;
      if (!check_trailer(std::string_view(out).substr(member_start))) return std::nullopt;
      while (pos_ < in_.size() && in_[pos_] == '\0') ++pos_;
    }
    return out;
  }

 private:
  std::size_t remaining() const { return in_.size() - pos_; }
  unsigned char byte_at(std::size_t i) const { return static_cast<unsigned char>(in_[i]); }

  bool skip(std::size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }

  void skip_zero_terminated() {
    while (pos_ < in_.size() && in_[pos_++] != '\0') {
    }
  }

  bool skip_member_header() {
    // The fixed 10-byte header holds magic 1F 8B, method 8 (deflate) and the flags, then six bytes
    // of time, extra flags and OS, all skipped.
    if (remaining() < 10 || byte_at(pos_) != 0x1F || byte_at(pos_ + 1) != 0x8B || byte_at(pos_ + 2) != 8) return false;
    const unsigned char flags = byte_at(pos_ + 3);
    pos_ += 10;
    if (flags & kFlagExtra) {
      if (remaining() < 2) return false;
      // The extra field's length is little-endian and excludes its own two bytes.
      const std::size_t length = byte_at(pos_) | (byte_at(pos_ + 1) << 8);
      if (!skip(2 + length)) return false;
    }
    // An unterminated name or comment runs to the end of input; the inflate that follows then has
    // no data and fails.
    if (flags & kFlagName) skip_zero_terminated();
    if (flags & kFlagComment) skip_zero_terminated();
    return !(flags & kFlagHeaderCrc) || skip(2);
  }

  bool inflate_member(std::string& out) {
    z_stream stream{};
    // Negative window bits select raw deflate, since the header is parsed above and the trailer is
    // checked separately.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    std::array<char, 1 << 16> chunk;
    int status = Z_OK;
    while (status == Z_OK) {
      // avail_in is a uInt, so huge inputs go in pieces; pos_ advances by exactly the bytes
      // consumed, which leaves it at the trailer once the stream ends.
      const std::size_t feed = std::min<std::size_t>(remaining(), std::numeric_limits<uInt>::max());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data() + pos_));
      stream.avail_in = static_cast<uInt>(feed);
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&stream, Z_NO_FLUSH);
      pos_ += feed - stream.avail_in;
      out.append(chunk.data(), chunk.size() - stream.avail_out);
      // No progress with all input used up: the stream was cut short.
      if (status == Z_BUF_ERROR && remaining() == 0) break;
      // With input left, Z_BUF_ERROR only means no progress this round, so the loop feeds again;
      // any other error ends the loop and the member fails.
      if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
  }

  bool check_trailer(std::string_view member) {
    if (remaining() < 8) return false;
    const auto le32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(byte_at(at) | (byte_at(at + 1) << 8) | (byte_at(at + 2) << 16) |
                                        (static_cast<std::uint32_t>(byte_at(at + 3)) << 24));
    };
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(member.data()), member.size());
    // Both trailer fields are little-endian: the CRC-32 of this member's output and its size
    // modulo 2^32.
    const bool ok = le32(pos_) == crc && le32(pos_ + 4) == static_cast<std::uint32_t>(member.size());
    pos_ += 8;
    return ok;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Python's int() for str: non-ASCII whitespace becomes a space and non-ASCII
// decimal digits their ASCII digit; then the ASCII parser runs.

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::optional<std::string> to_ascii_number(std::u32string_view field) {
  std::string ascii;
  ascii.reserve(field.size());
  for (const char32_t c : field) {
    if (c < 127) {
      ascii.push_back(static_cast<char>(c));
    } else if (text::is_space(c)) {
      ascii.push_back(' ');
    } else if (const int digit = text::decimal_value(c); digit >= 0) {
      ascii.push_back(static_cast<char>('0' + digit));
    } else {
      return std::nullopt;
    }
  }
  return ascii;
}

constexpr std::size_t kMaxIntDigits = 4300;  // the host's int_max_str_digits default

// ---------------------------------------------------------------------------

std::uint64_t hash_word(std::u32string_view word) {
  // The low bits pick the first probe slot and the high 32 bits become the slot's tag, so the
  // final mix spreads changes to both ends.
  std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a over code points, then a final mix
  for (const char32_t c : word) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

// Lines as universal newlines split them: LF, CR LF and lone CR all end one,
// and a final unterminated piece is a line too when it is not empty.
template <class OnLine>
bool for_each_line(std::string_view text, OnLine on_line) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    if (!on_line(text.substr(start, end - start))) return false;
    start = end + 1;
    // A CR directly followed by LF ends one line, not two: "a\r\nb\rc\n" yields "a", "b" and "c".
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
  }
  return true;
}

}  // namespace

std::optional<double> parse_count_value(std::u32string_view field) {
  const std::optional<std::string> ascii = to_ascii_number(field);
  if (!ascii) return std::nullopt;
  std::string_view text = *ascii;
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // digit (_? digit)*: an underscore needs a digit on both sides.
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An underscore is dropped only with a digit after it; one at the start or end, or a doubled
    // one, reaches the digit check and fails.
    if (text[i] == '_' && i > 0 && i + 1 < text.size() && is_digit(text[i + 1])) continue;
    if (!is_digit(text[i])) return std::nullopt;
    digits.push_back(text[i]);
  }
  if (digits.empty() || digits.size() > kMaxIntDigits) return std::nullopt;
  const std::size_t first_nonzero = digits.find_first_not_of('0');
  if (first_nonzero == std::string::npos) return 0.0;  // -0 is the integer 0
  double magnitude = 0;
  // The decimal integer is parsed straight into a double; a value beyond the double range sets an
  // error code and fails.
  const auto result = std::from_chars(digits.data() + first_nonzero, digits.data() + digits.size(), magnitude);
  if (result.ec != std::errc()) return std::nullopt;  // beyond the float range
  // Scaled by 255: "255" gives 1.0, "51" gives 0.2 and "-1_0" gives -10/255.
  const double value = magnitude / 255.0;
  return negative ? -value : value;
}

std::optional<double> FreqTable::find(std::u32string_view word) const {
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[find_slot(word, hash_word(word))];
  if (slot.entry == 0) return std::nullopt;
  return entries_[slot.entry - 1].value;
}

std::size_t FreqTable::find_slot(std::u32string_view word, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  // Linear probing. The loop ends because insertion keeps at most half the slots filled, so an
  // empty slot is always reached; the tag skips most string compares.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return i;
    if (slot.tag != tag) continue;
    const Entry& entry = entries_[slot.entry - 1];
    if (std::u32string_view(chars_.data() + entry.offset, entry.length) == word) return i;
  }
}

void FreqTable::rehash(std::size_t slot_count) {
  // Words are unique, so reinsertion only probes for a free slot and copies the slot with its tag
  // and entry number; entries_ and chars_ stay as they are.
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slot_count, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    const Entry& entry = entries_[slot.entry - 1];
    std::size_t i = hash_word(std::u32string_view(chars_.data() + entry.offset, entry.length)) & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void FreqTable::reserve(std::size_t words, std::size_t chars) {
  entries_.reserve(words);
  chars_.reserve(chars);
  // At least twice the expected words, at least 16, rounded up to a power of two: 100 words give
  // 256 slots.
  const std::size_t slot_count = std::bit_ceil(std::max<std::size_t>(16, words * 2));
  if (slot_count > slots_.size()) rehash(slot_count);
}

void FreqTable::shrink_to_fit() {
  chars_.shrink_to_fit();
  entries_.shrink_to_fit();
}

bool FreqTable::insert_or_assign(std::u32string_view word, double value) {
  constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max() - 1;
  // Growing before the insert keeps at most half the slots filled; doubling from 16 keeps the
  // count a power of two.
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    // kLimit keeps offsets, lengths and entry numbers within 32 bits; past it the insert fails,
    // and with it the whole table.
    if (entries_.size() >= kLimit / 2) return false;
    rehash(std::max<std::size_t>(16, slots_.size() * 2));
  }
  const std::uint64_t hash = hash_word(word);
  Slot& slot = slots_[find_slot(word, hash)];
  // A repeated word keeps its first entry and takes the later value.
  if (slot.entry != 0) {
    entries_[slot.entry - 1].value = value;
    return true;
  }
  if (chars_.size() + word.size() > kLimit) return false;
  entries_.push_back({static_cast<std::uint32_t>(chars_.size()), static_cast<std::uint32_t>(word.size()), value});
  chars_.insert(chars_.end(), word.begin(), word.end());
  slot = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(entries_.size())};
  return true;
}

FreqTable parse_freq_table(std::string_view gzip_bytes) {
  const std::optional<std::string> text = GzipReader(gzip_bytes).read_all();
  if (!text) return {};
  FreqTable table;
  std::size_t lines = 0;
  std::size_t word_bytes = 0;  // UTF-8 bytes bound the code points from above
  for_each_line(*text, [&](std::string_view line) {
    ++lines;
    // The bytes before the tab bound the word's code points from above, so one reserve covers
    // chars_.
    word_bytes += std::min(line.find('\t'), line.size());
    return true;
  });
  table.reserve(lines, word_bytes);
  // CR and LF never occur inside a UTF-8 sequence, so decoding line by line
  // accepts exactly what decoding the whole text would.
  const bool ok = for_each_line(*text, [&](std::string_view bytes) {
    const std::optional<std::u32string> line = text::decode_utf8_strict(bytes);
    if (!line) return false;
    const std::size_t tab = line->find('\t');
    // A line needs exactly one tab; the word before it may be empty, and the count is everything
    // after it.
    if (tab == std::u32string::npos || line->find('\t', tab + 1) != std::u32string::npos) return false;
    const std::u32string_view view = *line;
    const std::optional<double> value = parse_count_value(view.substr(tab + 1));
    return value && table.insert_or_assign(view.substr(0, tab), *value);
  });
  if (!ok) return {};
  table.shrink_to_fit();
  return table;
}

FreqTable load_freq_table(const std::string& path) {
  const std::optional<std::string> bytes = read_file_bytes(path);
  // An unreadable file gives the same empty table as a malformed one.
  return bytes ? parse_freq_table(*bytes) : FreqTable{};
}

}  // namespace sift
