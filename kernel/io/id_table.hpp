#pragma once
// A table from STEP entity id to a value: the entries in the order they were
// first inserted (file order) behind an open-addressing index. Inserting an
// id that is present replaces its value in place, so iteration order never
// depends on hashing and stays the order of the file.
//
// While ids arrive in increasing order, as files write them, the entries
// are sorted and found by a search over every 32nd id; the first id out of
// order hashes the table from then on.
//
// Entries live in blocks that never move, each as large as all before it
// (16, 16, 32, 64, ...): a table of millions of records grows without
// relocating them, a table of a few stays small, and a record can be read
// straight into its final place (`stage`, then `commit` or `discard`).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/large_block.hpp"

namespace lv::io {

// Storage of the large table blocks: aligned and advised for huge pages,
// since a model of millions of records is mostly these blocks and faulting
// them in page by page costs more than filling them.
template <class T>
using TableBlockAllocator = core::LargeBlockAllocator<T>;

template <class T>
class IdTable {
 public:
  struct Entry {
    std::uint64_t id;
    T value;
    explicit Entry(std::uint64_t i) : id(i), value() {}
  };

  IdTable() = default;
  IdTable(IdTable&&) noexcept = default;
  IdTable& operator=(IdTable&&) noexcept = default;
  IdTable(const IdTable& other) { *this = other; }
  IdTable& operator=(const IdTable& other) {
    if (this == &other) return *this;
    *this = IdTable();
    for (const Entry& e : other) insert_or_assign(e.id, e.value);
    return *this;
  }

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;
    const_iterator() = default;
    const_iterator(const IdTable* t, std::size_t i) : t_(t), i_(i) {}
    reference operator*() const { return t_->at(i_); }
    pointer operator->() const { return &t_->at(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      auto c = *this;
      ++i_;
      return c;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const IdTable* t_ = nullptr;
    std::size_t i_ = 0;
  };
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, count_}; }

  [[nodiscard]] const T* find(std::uint64_t id) const {
    const std::size_t e = find_entry(id);
    return e == kNone ? nullptr : &at(e).value;
  }
  [[nodiscard]] T* find(std::uint64_t id) {
    const std::size_t e = find_entry(id);
    return e == kNone ? nullptr : &at(e).value;
  }
  [[nodiscard]] bool contains(std::uint64_t id) const { return find_entry(id) != kNone; }

  // Inserts or replaces; true when the id was new.
  bool insert_or_assign(std::uint64_t id, T value) {
    stage(id) = std::move(value);
    return commit();
  }

  // Appends a default value for `id` in the table's storage, not yet
  // findable; `commit` files it (replacing the value of an id already
  // present), `discard` drops it. One staged value at a time.
  T& stage(std::uint64_t id) {
    if (count_ >= kMaxEntries) throw core::KernelFault("STEP entity table is full");
    const auto [b, offset] = place(count_);
    if (b == blocks_.size()) blocks_.emplace_back().reserve(count_ < kFirstBlock ? kFirstBlock : count_);
    auto& block = blocks_[b];
    block.emplace_back(id);
    return block.back().value;
  }

  bool commit() {
    const std::uint64_t id = at(count_).id;
    if (!hashed_) {
      // Files number their instances upwards: while they do, entries stay
      // sorted and need no hashing.
      if (count_ == 0 || id > last_id_) {
        if (count_ % kFence == 0) fences_.push_back(id);
        last_id_ = id;
        ++count_;
        return true;
      }
    }
    const std::size_t present = find_entry(id);
    if (present != kNone) {
      at(present).value = std::move(at(count_).value);
      discard();
      return false;
    }
    if (!hashed_) build_index();
    if ((count_ + 1) * 2 > index_.size()) grow();
    std::size_t i = home(id);
    while (index_[i] != kEmpty) i = (i + 1) & (index_.size() - 1);
    index_[i] = static_cast<std::uint32_t>(count_);
    ++count_;
    return true;
  }

  void discard() { blocks_[place(count_).first].pop_back(); }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kFirstBlock = 16;  // `place` relies on it
  // Sorted tables keep the id of every kFence-th entry for their lookups.
  static constexpr std::size_t kFence = 32;
  // The index holds 32-bit entry numbers and doubles in size.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 30;

  // The block of entry `i` and its place there.
  static std::pair<std::size_t, std::size_t> place(std::size_t i) {
    if (i < kFirstBlock) return {0, i};
    const std::size_t b = static_cast<std::size_t>(std::bit_width(i)) - 4;
    return {b, i - (std::size_t{1} << (b + 3))};
  }
  [[nodiscard]] const Entry& at(std::size_t i) const {
    const auto [b, offset] = place(i);
    return blocks_[b][offset];
  }
  [[nodiscard]] Entry& at(std::size_t i) {
    const auto [b, offset] = place(i);
    return blocks_[b][offset];
  }

  [[nodiscard]] std::size_t home(std::uint64_t id) const {
    // Fibonacci hashing spreads the consecutive ids files use.
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // The entry number of `id` among the filed entries, or kNone.
  [[nodiscard]] std::size_t find_entry(std::uint64_t id) const {
    if (count_ == 0) return kNone;
    if (!hashed_) {
      if (id > last_id_) return kNone;
      const auto f = std::upper_bound(fences_.begin(), fences_.end(), id);
      if (f == fences_.begin()) return kNone;
      // The fence's run is sorted too: halved down to the first id not
      // below `id`, a handful of steps instead of a walk through the run.
      std::size_t first = static_cast<std::size_t>(f - fences_.begin() - 1) * kFence;
      std::size_t n = first + kFence < count_ ? kFence : count_ - first;
      while (n > 0) {
        const std::size_t half = n / 2;
        if (at(first + half).id < id) {
          first += half + 1;
          n -= half + 1;
        } else {
          n = half;
        }
      }
      return first < count_ && at(first).id == id ? first : kNone;
    }
    std::size_t i = home(id);
    for (;;) {
      const std::uint32_t e = index_[i];
      if (e == kEmpty) return kNone;
      if (at(e).id == id) return e;
      i = (i + 1) & (index_.size() - 1);
    }
  }

  // An id came out of order: from now on the table is hashed.
  void build_index() {
    hashed_ = true;
    fences_ = {};
    index_.clear();
    grow();
  }

  void grow() {
    std::size_t capacity = index_.empty() ? 16 : index_.size() * 2;
    while ((count_ + 1) * 2 > capacity) capacity *= 2;
    index_.assign(capacity, kEmpty);
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (std::size_t e = 0; e < count_; ++e) {
      std::size_t i = home(at(e).id);
      while (index_[i] != kEmpty) i = (i + 1) & (capacity - 1);
      index_[i] = static_cast<std::uint32_t>(e);
    }
  }

  std::vector<std::vector<Entry, TableBlockAllocator<Entry>>> blocks_;
  std::size_t count_ = 0;
  std::uint64_t last_id_ = 0;
  bool hashed_ = false;
  std::vector<std::uint64_t> fences_;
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
