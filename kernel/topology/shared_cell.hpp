#pragma once
// The reference-counted, mutex-guarded cell that holds every vertex point,
// edge curve and face surface. Copying a cell copies the handle, never the
// value; the value is freed with the last handle. Every access locks the
// cell's own mutex for the time of the access only, so no code ever holds two
// cell locks and no lock order exists.
//
// A cell of a small plain value (a vertex point: whole 8-byte words, copied
// as bytes) is read without a lock: its words are atomics behind a sequence
// count that a change makes odd while it writes, and a read that saw the
// count move reads again (SharedCell<T> for kCellReadsWithoutLock<T> below).
// Every edge use reads its two vertex points, and a cut, a mesh key or a
// box of a body of thousands of faces reads them all.
//
// A curve or surface cell also keeps its value's 128-bit content digest
// once asked for it (every memo key of a face reads the digests of its
// surface and edge curves, and a body cut again and again is keyed again
// and again). The digest lives beside the value under the same lock and
// every way of changing the value (set, or with() given a function that
// takes the value mutably) drops it, so it can never describe an older
// value.
//
// Such a cell also keeps measures of its value that cost more to look up by
// digest than to read beside it (the boxes of an edge's samples, which every
// cut asks of every edge of a body of thousands of faces): each under a kind
// its caller declares (CellMeasure) and a parameter, dropped with the digest.

#include <cstddef>
#include <cstdint>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/geometry/geometry_hash.hpp"

namespace lv::topology {

// A kind of measure a cell keeps of its value, of type V. Declare one object
// per kind (its address is the kind), at namespace scope:
//   inline constexpr CellMeasure<std::optional<Box>> kSampleBox{};
// The measure must be a function of the cell's value and the parameter
// alone, since any cell holding the same value may be asked.
template <class V>
struct CellMeasure {};

// The values whose cells keep their content digest.
template <class T>
inline constexpr bool kCellKeepsDigest = std::is_same_v<T, geometry::Curve> || std::is_same_v<T, geometry::Surface>;

template <class T>
class SharedCell {
 public:
  explicit SharedCell(T value) : cell_(std::make_shared<Cell>(std::move(value))) {}

  // A copy of the value, taken under the lock.
  [[nodiscard]] T get() const {
    std::lock_guard lock(cell_->mutex);
    return cell_->value;
  }
  void set(T value) const {
    std::lock_guard lock(cell_->mutex);
    cell_->value = std::move(value);
    cell_->forget_digest();
  }
  // Runs `f` on the value under the lock. A function that can take the value
  // as const reads it; any other may change it in place, and the kept digest
  // goes.
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(cell_->mutex);
    if constexpr (std::is_invocable_v<F, const T&>) {
      return std::forward<F>(f)(std::as_const(cell_->value));
    } else {
      cell_->forget_digest();
      return std::forward<F>(f)(cell_->value);
    }
  }

  // The value's wide content digest (geometry::curve_wide_digest or
  // surface_wide_digest of get()), computed once for the value the cell
  // holds.
  [[nodiscard]] geometry::WideDigest digest() const
    requires kCellKeepsDigest<T>
  {
    std::lock_guard lock(cell_->mutex);
    if (!cell_->measures.digest) {
      if constexpr (std::is_same_v<T, geometry::Curve>) {
        cell_->measures.digest = geometry::curve_wide_digest(cell_->value);
      } else {
        cell_->measures.digest = geometry::surface_wide_digest(cell_->value);
      }
    }
    return *cell_->measures.digest;
  }

  // The measure of the value of the given kind and parameter: the one kept,
  // else compute() (a V) kept for the value. No lock is held while it
  // computes (compute may read this cell); a value changed meanwhile keeps
  // nothing.
  template <class V, class Compute>
  [[nodiscard]] V measure(const CellMeasure<V>& kind, std::uint64_t parameter, Compute&& compute) const
    requires kCellKeepsDigest<T>
  {
    static_assert(std::is_trivially_copyable_v<V> && sizeof(V) <= kKeptBytes && alignof(V) <= kKeptAlign,
                  "a cell keeps small plain measures only");
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(cell_->mutex);
      for (const Kept& k : cell_->measures.kept) {
        if (k.kind == &kind && k.parameter == parameter) return k.template read<V>();
      }
      generation = cell_->measures.generation;
    }
    V value = std::forward<Compute>(compute)();
    std::lock_guard lock(cell_->mutex);
    if (cell_->measures.generation != generation) return value;
    for (const Kept& k : cell_->measures.kept) {
      if (k.kind == &kind && k.parameter == parameter) return value;
    }
    std::vector<Kept>& kept = cell_->measures.kept;
    if (kept.empty()) kept.reserve(kKeptMeasures);
    Kept& slot = kept.emplace_back();
    slot.kind = &kind;
    slot.parameter = parameter;
    std::memcpy(slot.value, &value, sizeof(V));
    return value;
  }

  // A new cell holding a copy of the value and the digest and measures kept
  // for it, if any (one lock, so they agree).
  [[nodiscard]] SharedCell copy() const {
    std::lock_guard lock(cell_->mutex);
    SharedCell out(cell_->value);
    if constexpr (kCellKeepsDigest<T>) {
      out.cell_->measures.digest = cell_->measures.digest;
      out.cell_->measures.kept = cell_->measures.kept;
    }
    return out;
  }

  // The cell's identity: its address. Takes no lock.
  [[nodiscard]] const void* address() const noexcept { return cell_.get(); }
  [[nodiscard]] bool same_cell(const SharedCell& other) const noexcept { return cell_ == other.cell_; }
  [[nodiscard]] long use_count() const noexcept { return cell_.use_count(); }

 private:
  struct NoDigest {};
  // A measure kept: its kind (the CellMeasure's address), its parameter and
  // the bytes of its value (a V of that kind), held in place so that keeping
  // one costs no allocation of its own.
  static constexpr std::size_t kKeptBytes = 64;
  static constexpr std::size_t kKeptAlign = alignof(double);
  // Room made for this many measures at the first one a cell keeps.
  static constexpr std::size_t kKeptMeasures = 4;
  struct Kept {
    const void* kind = nullptr;
    std::uint64_t parameter = 0;
    alignas(kKeptAlign) std::byte value[kKeptBytes];
    template <class V>
    [[nodiscard]] V read() const {
      V out;
      std::memcpy(&out, value, sizeof(V));
      return out;
    }
  };
  struct Measures {
    std::optional<geometry::WideDigest> digest;
    std::vector<Kept> kept;
    // Counts the changes of the value, so that a measure computed while the
    // value changed is not kept.
    std::uint64_t generation = 0;
  };
  using DigestSlot = std::conditional_t<kCellKeepsDigest<T>, Measures, NoDigest>;
  struct Cell {
    explicit Cell(T v) : value(std::move(v)) {}
    void forget_digest() {
      if constexpr (kCellKeepsDigest<T>) {
        measures.digest.reset();
        measures.kept.clear();
        ++measures.generation;
      }
    }
    std::mutex mutex;
    T value;
    [[no_unique_address]] DigestSlot measures;
  };
  std::shared_ptr<Cell> cell_;
};

// The values whose cells are read without a lock: plain values made of whole
// 8-byte words (a vertex point), which a read copies word by word.
template <class T>
inline constexpr bool kCellReadsWithoutLock =
    !kCellKeepsDigest<T> && std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T> &&
    sizeof(T) % sizeof(std::uint64_t) == 0 && sizeof(T) <= 8 * sizeof(std::uint64_t) &&
    alignof(T) <= alignof(std::uint64_t);

// The same cell for such a value: one writer at a time (a change waits for
// the count to be even and makes it odd), any number of readers without a
// lock (a read copies the words between two equal even counts). The words
// are atomics, so a read racing a change is no data race: it only reads
// again. Changes are rare (an operation settling the points of vertices it
// made) and take the place of the lock.
template <class T>
  requires kCellReadsWithoutLock<T>
class SharedCell<T> {
 public:
  explicit SharedCell(T value) : cell_(std::make_shared<Cell>(value)) {}

  // A copy of the value, read without a lock.
  [[nodiscard]] T get() const { return cell_->load(); }
  void set(T value) const {
    const typename Cell::Writing writing(*cell_);
    cell_->store(value);
  }
  // Runs `f` on the value. A function that can take the value as const reads
  // a copy of it (no lock); any other changes a copy, which then replaces the
  // value, with other changes waiting meanwhile. The result is returned by
  // value, since the value read is a copy.
  template <class F>
  auto with(F&& f) const {
    if constexpr (std::is_invocable_v<F, const T&>) {
      const T value = cell_->load();
      return std::forward<F>(f)(value);
    } else {
      const typename Cell::Writing writing(*cell_);
      T value = cell_->peek();
      if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
        std::forward<F>(f)(value);
        cell_->store(value);
      } else {
        auto out = std::forward<F>(f)(value);
        cell_->store(value);
        return out;
      }
    }
  }

  // A new cell holding a copy of the value.
  [[nodiscard]] SharedCell copy() const { return SharedCell(get()); }

  // The cell's identity: its address. Takes no lock.
  [[nodiscard]] const void* address() const noexcept { return cell_.get(); }
  [[nodiscard]] bool same_cell(const SharedCell& other) const noexcept { return cell_ == other.cell_; }
  [[nodiscard]] long use_count() const noexcept { return cell_.use_count(); }

 private:
  static constexpr std::size_t kWords = sizeof(T) / sizeof(std::uint64_t);
  using Bits = std::array<std::uint64_t, kWords>;
  struct Cell {
    explicit Cell(const T& v) {
      const Bits bits = std::bit_cast<Bits>(v);
      for (std::size_t i = 0; i < kWords; ++i) words[i].store(bits[i], std::memory_order_relaxed);
    }
    // The value between two reads of an equal even count (the reads of the
    // words may not move past the second read: the fence).
    [[nodiscard]] T load() const {
      for (;;) {
        const std::uint64_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
          Bits bits;
          for (std::size_t i = 0; i < kWords; ++i) bits[i] = words[i].load(std::memory_order_relaxed);
          std::atomic_thread_fence(std::memory_order_acquire);
          if (sequence.load(std::memory_order_relaxed) == before) return std::bit_cast<T>(bits);
        }
        std::this_thread::yield();
      }
    }
    // The value as the writer holding the cell sees it.
    [[nodiscard]] T peek() const {
      Bits bits;
      for (std::size_t i = 0; i < kWords; ++i) bits[i] = words[i].load(std::memory_order_relaxed);
      return std::bit_cast<T>(bits);
    }
    // Writes the value; only while Writing holds the cell.
    void store(const T& v) {
      const Bits bits = std::bit_cast<Bits>(v);
      for (std::size_t i = 0; i < kWords; ++i) words[i].store(bits[i], std::memory_order_relaxed);
    }
    // Holds the cell for one change: the count odd from its start to its
    // end (also when the change throws), the words' stores kept between.
    struct Writing {
      explicit Writing(Cell& c) : cell(c) {
        std::uint64_t s = cell.sequence.load(std::memory_order_relaxed);
        for (;;) {
          if ((s & 1) == 0 &&
              cell.sequence.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            break;
          }
          if ((s & 1) != 0) {
            std::this_thread::yield();
            s = cell.sequence.load(std::memory_order_relaxed);
          }
        }
        std::atomic_thread_fence(std::memory_order_release);
      }
      ~Writing() { cell.sequence.fetch_add(1, std::memory_order_release); }
      Writing(const Writing&) = delete;
      Writing& operator=(const Writing&) = delete;
      Cell& cell;
    };
    // Even when no change is under way; counts two per change.
    std::atomic<std::uint64_t> sequence{0};
    std::array<std::atomic<std::uint64_t>, kWords> words;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace lv::topology
