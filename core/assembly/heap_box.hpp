#pragma once
// Deep-copying holders kept on the heap, for the large members of assembly
// records that are absent in most records (a mate's third reference, a
// reference's face selector, a component's custom material) or that would
// make every record as large as the largest kind (an embedded part). A large
// file holds tens of thousands of such records: inline, their unused members
// would cost several times the file's own size in memory traffic.

#include <memory>
#include <optional>
#include <utility>

#include "kernel/core/fault.hpp"

namespace lv::assembly {

// An optional value on the heap: empty, or one value owned and copied
// deeply.
template <class T>
class HeapOptional {
 public:
  HeapOptional() = default;
  HeapOptional(std::nullopt_t) {}                                   // NOLINT(google-explicit-constructor)
  HeapOptional(const T& value) : ptr_(std::make_unique<T>(value)) {}  // NOLINT(google-explicit-constructor)
  HeapOptional(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  HeapOptional(std::optional<T>&& value) {  // NOLINT(google-explicit-constructor)
    if (value) ptr_ = std::make_unique<T>(std::move(*value));
  }
  HeapOptional(const HeapOptional& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(const HeapOptional& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  HeapOptional& operator=(HeapOptional&&) noexcept = default;
  ~HeapOptional() = default;

  bool has_value() const noexcept { return ptr_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { ptr_.reset(); }

  // Reading an empty holder is a programming fault.
  const T& operator*() const { return *get(); }
  T& operator*() { return *get(); }
  const T* operator->() const { return get(); }
  T* operator->() { return get(); }

  friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
    if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  T* get() const {
    if (!ptr_) throw core::KernelFault("an empty optional record member was read");
    return ptr_.get();
  }
  std::unique_ptr<T> ptr_;
};

// One value on the heap, always present but in a moved-from box (reading
// one is a programming fault), copied deeply.
template <class T>
class HeapBox {
 public:
  HeapBox() : ptr_(std::make_unique<T>()) {}
  HeapBox(const T& value) : ptr_(std::make_unique<T>(value)) {}             // NOLINT(google-explicit-constructor)
  HeapBox(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}      // NOLINT(google-explicit-constructor)
  HeapBox(const HeapBox& other) : ptr_(std::make_unique<T>(*other)) {}
  HeapBox(HeapBox&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  HeapBox& operator=(const HeapBox& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other);
    return *this;
  }
  HeapBox& operator=(HeapBox&& other) noexcept {
    if (this != &other) ptr_ = std::exchange(other.ptr_, nullptr);
    return *this;
  }
  ~HeapBox() = default;

  const T& operator*() const { return *ptr(); }
  T& operator*() { return *ptr(); }
  const T* operator->() const { return ptr(); }
  T* operator->() { return ptr(); }

  friend bool operator==(const HeapBox& a, const HeapBox& b) { return *a == *b; }

 private:
  T* ptr() const {
    if (!ptr_) throw core::KernelFault("a moved-from record box was read");
    return ptr_.get();
  }
  std::unique_ptr<T> ptr_;
};

}  // namespace lv::assembly
