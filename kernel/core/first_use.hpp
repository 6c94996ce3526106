#pragma once
// First-use numbers of identities (the addresses of shared cells): each
// distinct identity gets the count of distinct ones before its first use.
// An open addressing table over the addresses, at most half full, kept by
// its owner and reused across resets, so that numbering the edges of face
// after face, or of shell after shell, allocates only as the largest set
// grows. Only looked up, never walked, so no order of addresses reaches a
// number or anything built from them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lv::core {

class FirstUse {
 public:
  // Forgets every identity; `expected` sizes the table (it grows beyond).
  void reset(std::size_t expected) {
    std::size_t size = 16;
    while (size < 2 * expected) size *= 2;
    if (slots_.size() < size) slots_.resize(size);
    mask_ = size - 1;
    std::fill(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(size), Slot{});
    count_ = 0;
    null_number_.reset();
  }

  // The number of `id` and whether this is its first use.
  std::pair<std::uint64_t, bool> number(const void* id) {
    // The empty slot's marker is the null address, numbered on its own.
    if (id == nullptr) {
      if (null_number_) return {*null_number_, false};
      null_number_ = count_;
      return {count_++, true};
    }
    if (slots_.empty()) reset(0);
    if (2 * (count_ + 1) > mask_ + 1) grow();
    std::size_t i = slot_of(id);
    while (slots_[i].id != nullptr) {
      if (slots_[i].id == id) return {slots_[i].number, false};
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{id, count_};
    return {count_++, true};
  }

  // Distinct identities since the last reset.
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }

 private:
  struct Slot {
    const void* id = nullptr;
    std::uint64_t number = 0;
  };
  [[nodiscard]] std::size_t slot_of(const void* id) const {
    const auto a = reinterpret_cast<std::uintptr_t>(id);
    return static_cast<std::size_t>((a >> 4) * 0x9E3779B97F4A7C15ULL >> 20) & mask_;
  }
  void grow() {
    std::vector<Slot> old(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(mask_ + 1));
    const std::size_t size = 2 * (mask_ + 1);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.id == nullptr) continue;
      std::size_t i = slot_of(s.id);
      while (slots_[i].id != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint64_t count_ = 0;
  std::optional<std::uint64_t> null_number_;
};

}  // namespace lv::core
