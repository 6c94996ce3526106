#pragma once
// The reference-counted, mutex-guarded cell that holds every vertex point,
// edge curve and face surface. Copying a cell copies the handle, never the
// value; the value is freed with the last handle. Every access locks the
// cell's own mutex for the time of the access only, so no code ever holds two
// cell locks and no lock order exists.
//
// A curve or surface cell also keeps its value's 128-bit content digest
// once asked for it (every memo key of a face reads the digests of its
// surface and edge curves, and a body cut again and again is keyed again
// and again). The digest lives beside the value under the same lock and
// every way of changing the value (set, or with() given a function that
// takes the value mutably) drops it, so it can never describe an older
// value.

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "kernel/geometry/geometry_hash.hpp"

namespace lv::topology {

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
    if (!cell_->digest) {
      if constexpr (std::is_same_v<T, geometry::Curve>) {
        cell_->digest = geometry::curve_wide_digest(cell_->value);
      } else {
        cell_->digest = geometry::surface_wide_digest(cell_->value);
      }
    }
    return *cell_->digest;
  }

  // A new cell holding a copy of the value and the digest kept for it, if
  // any (one lock, so the two agree).
  [[nodiscard]] SharedCell copy() const {
    std::lock_guard lock(cell_->mutex);
    SharedCell out(cell_->value);
    if constexpr (kCellKeepsDigest<T>) out.cell_->digest = cell_->digest;
    return out;
  }

  // The cell's identity: its address. Takes no lock.
  [[nodiscard]] const void* address() const noexcept { return cell_.get(); }
  [[nodiscard]] bool same_cell(const SharedCell& other) const noexcept { return cell_ == other.cell_; }
  [[nodiscard]] long use_count() const noexcept { return cell_.use_count(); }

 private:
  struct NoDigest {};
  using DigestSlot = std::conditional_t<kCellKeepsDigest<T>, std::optional<geometry::WideDigest>, NoDigest>;
  struct Cell {
    explicit Cell(T v) : value(std::move(v)) {}
    void forget_digest() {
      if constexpr (kCellKeepsDigest<T>) digest.reset();
    }
    std::mutex mutex;
    T value;
    [[no_unique_address]] DigestSlot digest;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace lv::topology
