// Numbers the distinct folded words of one text, so that counts, rarities and repeats are looked
// up by small integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sift {

// Open addressing, grown to stay under half full: sized by the distinct words rather than the
// tokens, the table stays in cache. The words are copied into one buffer, so that they outlive
// the token texts they came from.
class WordIds {
 public:
  int32_t intern(std::u32string_view word) {
    const uint64_t hash = hash_text(word);
    for (size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.id < 0) return add(word, hash, i);
      if (slot.hash == hash && this->word(slot.id) == word) return slot.id;
    }
  }

  size_t size() const { return ends_.size(); }
  std::u32string_view word(int32_t id) const {
    const size_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::u32string_view(chars_).substr(begin, ends_[id] - begin);
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    int32_t id = -1;
  };

  static uint64_t hash_text(std::u32string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char32_t c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
  }

  size_t mask() const { return slots_.size() - 1; }

  int32_t add(std::u32string_view word, uint64_t hash, size_t at) {
    const auto id = static_cast<int32_t>(ends_.size());
    slots_[at] = {hash, id};
    chars_.append(word);
    ends_.push_back(chars_.size());
    if (2 * ends_.size() > slots_.size()) grow();
    return id;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.id < 0) continue;
      size_t i = slot.hash & mask();
      while (slots_[i].id >= 0) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::u32string chars_;
  std::vector<size_t> ends_;  // where each word ends in chars_
};

}  // namespace sift
