#pragma once
// The reference-counted, mutex-guarded cell that holds every vertex point,
// edge curve and face surface. Copying a cell copies the handle, never the
// value; the value is freed with the last handle. Every access locks the
// cell's own mutex for the time of the access only, so no code ever holds two
// cell locks and no lock order exists.

#include <memory>
#include <mutex>
#include <utility>

namespace lv::topology {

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
  }
  // Runs `f` on the value under the lock (reading or changing it in place).
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(cell_->mutex);
    return std::forward<F>(f)(cell_->value);
  }

  // The cell's identity: its address. Takes no lock.
  [[nodiscard]] const void* address() const noexcept { return cell_.get(); }
  [[nodiscard]] bool same_cell(const SharedCell& other) const noexcept { return cell_ == other.cell_; }
  [[nodiscard]] long use_count() const noexcept { return cell_.use_count(); }

 private:
  struct Cell {
    explicit Cell(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace lv::topology
