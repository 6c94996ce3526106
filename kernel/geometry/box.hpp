#pragma once
// A small owning pointer that copies its value deeply: the recursive members
// of the curve and surface kinds (a parameter curve's surface, an
// intersection curve's leader, ...).
//
// The copy and delete functions are captured where a Box is made from a
// complete value, so a Box<T> may be copied, moved and destroyed where T is
// only declared. That lets a variant hold kinds whose full definition lives
// further up the include graph.

#include <memory>
#include <utility>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

template <class T>
class Box {
 public:
  // A Box always holds a value; the moved-from state is only for assignment.
  template <class... Args>
  explicit Box(std::in_place_t, Args&&... args)
      : ptr_(new T(std::forward<Args>(args)...)), ops_(&ops_for_complete<T>) {}
  // Implicit from a value, so that aggregates with boxed members read naturally.
  Box(const T& value) : Box(std::in_place, value) {}  // NOLINT(google-explicit-constructor)
  Box(T&& value) : Box(std::in_place, std::move(value)) {}  // NOLINT(google-explicit-constructor)

  Box(const Box& other) : ptr_(other.ops_->clone(other.get())), ops_(other.ops_) {}
  Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)), ops_(other.ops_) {}
  Box& operator=(const Box& other) {
    if (this != &other) *this = Box(other);
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
      ops_ = other.ops_;
    }
    return *this;
  }
  ~Box() { reset(); }

  [[nodiscard]] const T& get() const {
    if (ptr_ == nullptr) throw core::KernelFault("a moved-from geometry box was read");
    return *ptr_;
  }
  [[nodiscard]] T& get() {
    if (ptr_ == nullptr) throw core::KernelFault("a moved-from geometry box was read");
    return *ptr_;
  }
  [[nodiscard]] const T& operator*() const { return get(); }
  [[nodiscard]] T& operator*() { return get(); }
  [[nodiscard]] const T* operator->() const { return &get(); }
  [[nodiscard]] T* operator->() { return &get(); }

 private:
  struct Ops {
    T* (*clone)(const T&);
    void (*destroy)(T*);
  };
  template <class U>
  static constexpr Ops ops_for_complete{[](const U& v) { return new U(v); }, [](U* p) { delete p; }};

  void reset() noexcept {
    if (ptr_ != nullptr) ops_->destroy(ptr_);
    ptr_ = nullptr;
  }

  T* ptr_ = nullptr;
  const Ops* ops_ = nullptr;
};

}  // namespace lv::geometry
