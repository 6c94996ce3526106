#pragma once
// A table from STEP entity id to a value: the entries in the order they were
// first inserted (file order) behind an open-addressing index. Inserting an
// id that is present replaces its value in place, so iteration order never
// depends on hashing and stays the order of the file.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::io {

template <class T>
class IdTable {
 public:
  struct Entry {
    std::uint64_t id;
    T value;
  };

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }

  [[nodiscard]] const T* find(std::uint64_t id) const {
    const std::uint32_t slot = find_slot(id);
    return slot == kEmpty ? nullptr : &entries_[slot].value;
  }
  [[nodiscard]] T* find(std::uint64_t id) {
    const std::uint32_t slot = find_slot(id);
    return slot == kEmpty ? nullptr : &entries_[slot].value;
  }
  [[nodiscard]] bool contains(std::uint64_t id) const { return find_slot(id) != kEmpty; }

  // Inserts or replaces; true when the id was new.
  bool insert_or_assign(std::uint64_t id, T value) {
    if ((entries_.size() + 1) * 2 > index_.size()) {
      // The index holds 32-bit entry numbers and doubles in size.
      if (entries_.size() >= (std::size_t{1} << 30)) throw core::KernelFault("STEP entity table is full");
      grow();
    }
    std::size_t i = home(id);
    for (;;) {
      const std::uint32_t e = index_[i];
      if (e == kEmpty) {
        index_[i] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(Entry{id, std::move(value)});
        return true;
      }
      if (entries_[e].id == id) {
        entries_[e].value = std::move(value);
        return false;
      }
      i = (i + 1) & (index_.size() - 1);
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

  [[nodiscard]] std::size_t home(std::uint64_t id) const {
    // Fibonacci hashing spreads the consecutive ids files use.
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  [[nodiscard]] std::uint32_t find_slot(std::uint64_t id) const {
    if (entries_.empty()) return kEmpty;
    std::size_t i = home(id);
    for (;;) {
      const std::uint32_t e = index_[i];
      if (e == kEmpty || entries_[e].id == id) return e;
      i = (i + 1) & (index_.size() - 1);
    }
  }

  void grow() {
    const std::size_t capacity = index_.empty() ? 16 : index_.size() * 2;
    index_.assign(capacity, kEmpty);
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
      std::size_t i = home(entries_[e].id);
      while (index_[i] != kEmpty) i = (i + 1) & (capacity - 1);
      index_[i] = e;
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_;
  int shift_ = 64;
};

// A set of entity ids in the order they were first added.
class IdSet {
 public:
  void insert(std::uint64_t id) { table_.insert_or_assign(id, Unit{}); }
  [[nodiscard]] bool contains(std::uint64_t id) const { return table_.contains(id); }
  [[nodiscard]] std::size_t size() const { return table_.size(); }
  [[nodiscard]] bool empty() const { return table_.empty(); }
  template <class F>
  void for_each(F&& f) const {
    for (const auto& e : table_) f(e.id);
  }

 private:
  struct Unit {};
  IdTable<Unit> table_;
};

}  // namespace lv::io
