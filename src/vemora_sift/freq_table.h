#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sift {

// Word -> count / 255.0. Lookups are on the scoring path, so the table is
// open addressing over one shared character pool: no allocation per word or
// per lookup, and well under half the memory of an unordered_map.
class FreqTable {
 public:
  std::optional<double> find(std::u32string_view word) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Entry i < size(), in the order the words were first stored: a later value for a word keeps
  // the word's place, as it does in a dict.
  std::pair<std::u32string_view, double> entry(std::size_t i) const {
    const Entry& e = entries_[i];
    return {std::u32string_view(chars_.data() + e.offset, e.length), e.value};
  }
  // A later value for the same word replaces the earlier one. False when the
  // table cannot grow any further (over 4G characters or entries).
  bool insert_or_assign(std::u32string_view word, double value);
  // Room for `words` entries of `chars` characters in all, so that building
  // does not reallocate: the blocks a growing table frees stay resident.
  void reserve(std::size_t words, std::size_t chars);
  // Gives back the spare capacity left over from building.
  void shrink_to_fit();

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    double value;
  };
  struct Slot {
    std::uint32_t tag = 0;    // high hash bits, to skip most string compares
    std::uint32_t entry = 0;  // index into entries_ plus one; 0 marks a free slot
  };

  std::size_t find_slot(std::u32string_view word, std::uint64_t hash) const;
  void rehash(std::size_t slot_count);

  std::vector<char32_t> chars_;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // size is zero or a power of two, at most half full
};

// The table a gzip-compressed file of "word<TAB>count" lines stands for, read
// as Python reads it with gzip.open(path, "rt", encoding="utf-8"): gzip
// members one after another (zero padding between them allowed), strict
// UTF-8, universal newlines, exactly one TAB per line, the count in Python's
// int() syntax. Any defect gives an empty table, never a partial one.
FreqTable parse_freq_table(std::string_view gzip_bytes);
// The same for a file; a missing or unreadable file gives an empty table.
FreqTable load_freq_table(const std::string& path);

// Python's int(field) / 255.0 for a str field: surrounding whitespace, a sign,
// digits of any script, single underscores between digits; nullopt where
// Python raises (bad syntax, more than 4300 digits, a value too large for a
// float).
std::optional<double> parse_count_value(std::u32string_view field);

}  // namespace sift
