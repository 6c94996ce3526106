/*
 * Keeps optional text behind one owning pointer and short runs of numbers inside the object
 * itself. The two text types hold a null pointer for empty text, and reading, comparing and
 * printing go through `view`, which turns null back into an empty string_view. The number list
 * tells by its capacity alone whether its union holds values or a heap pointer, so storage and
 * capacity have to change together. All three own what they hold: a copy duplicates it, a move
 * leaves the source empty and usable.
 */
#pragma once
// Small value types that keep the STEP tables compact: a file of a hundred
// megabytes holds millions of records, and every byte and heap block per
// record counts when the model is built.
//
// - `ConstantName`: the name of a #NAME or @NAME reference, one pointer,
//   empty (null) for the numbered references that files almost only use.
// - `Label`: the name attribute of a geometric or topological record, one
//   pointer, empty (null) for the '' most exporters write.
// - `RealList`: the coordinates and direction ratios of a record, up to
//   three of them stored in place, more on the heap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv::io::step_types {

class ConstantName {
 public:
  ConstantName() = default;
  // Empty text becomes null here, and copies and moves keep it so: a held string is not empty, and
  // null is the one form of "no name".
  explicit ConstantName(std::string_view name)
      : name_(name.empty() ? nullptr : std::make_unique<std::string>(name)) {}
  ConstantName(const ConstantName& o) : name_(o.name_ ? std::make_unique<std::string>(*o.name_) : nullptr) {}
  ConstantName(ConstantName&&) noexcept = default;
  ConstantName& operator=(const ConstantName& o) {
    if (this != &o) name_ = o.name_ ? std::make_unique<std::string>(*o.name_) : nullptr;
    return *this;
  }
  ConstantName& operator=(ConstantName&&) noexcept = default;

  [[nodiscard]] std::string_view view() const { return name_ ? std::string_view(*name_) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const ConstantName& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& os, const ConstantName& n) { return os << n.view(); }

 private:
  std::unique_ptr<std::string> name_;
};

class Label {
 public:
  Label() = default;
  Label(std::string_view text) : text_(text.empty() ? nullptr : std::make_unique<std::string>(text)) {}  // NOLINT
  Label(const char* text) : Label(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  Label(const Label& o) : text_(o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr) {}
  Label(Label&&) noexcept = default;
  Label& operator=(const Label& o) {
    if (this != &o) text_ = o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr;
    return *this;
  }
  Label& operator=(Label&&) noexcept = default;

  // The view points into the owned string, so it ends with this label or its next assignment.
  [[nodiscard]] std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] bool empty() const { return text_ == nullptr; }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const Label& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& os, const Label& l) { return os << l.view(); }

 private:
  std::unique_ptr<std::string> text_;
};

class RealList {
 public:
  RealList() = default;
  RealList(std::initializer_list<double> values) { assign(values.begin(), values.size()); }
  explicit RealList(std::span<const double> values) { assign(values.data(), values.size()); }
  RealList(const RealList& o) { assign(o.data(), o.size_); }
  RealList(RealList&& o) noexcept { take(o); }
  RealList& operator=(const RealList& o) {
    if (this != &o) {
      // Dropping the old values first spares `grow` from copying numbers that are about to be
      // overwritten.
      clear();
      assign(o.data(), o.size_);
    }
    return *this;
  }
  RealList& operator=(RealList&& o) noexcept {
    if (this != &o) {
      // The old heap block goes first, since `take` overwrites the union that holds its address.
      release();
      take(o);
    }
    return *this;
  }
  ~RealList() { release(); }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const double* data() const { return on_heap() ? heap_ : inline_; }
  [[nodiscard]] double* data() { return on_heap() ? heap_ : inline_; }
  [[nodiscard]] const double* begin() const { return data(); }
  [[nodiscard]] const double* end() const { return data() + size_; }
  [[nodiscard]] double operator[](std::size_t i) const { return data()[i]; }
  [[nodiscard]] double& operator[](std::size_t i) { return data()[i]; }
  [[nodiscard]] std::vector<double> to_vector() const { return {begin(), end()}; }
  operator std::span<const double>() const { return {data(), size_}; }  // NOLINT(google-explicit-constructor)

  void clear() { size_ = 0; }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void push_back(double v) {
    // Capacity goes 3, 6, 12 and so on. `v` is a copy, so pushing an element of this same list
    // survives the change of storage.
    if (size_ == capacity_) grow(capacity_ * 2);
    data()[size_++] = v;
  }

  friend bool operator==(const RealList& a, const RealList& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const RealList& a, const std::vector<double>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend void PrintTo(const RealList& l, std::ostream* os) {
    *os << '(';
    for (std::size_t i = 0; i < l.size_; ++i) *os << (i == 0 ? "" : ", ") << l[i];
    *os << ')';
  }

 private:
  static constexpr std::uint32_t kInline = 3;

  // `grow` is reached only with more than 3 values wanted, so a capacity above 3 means that
  // `heap_` is the live member.
  [[nodiscard]] bool on_heap() const { return capacity_ > kInline; }

  void assign(const double* values, std::size_t n) {
    reserve(n);
    if (n > 0) std::memcpy(data(), values, n * sizeof(double));
    size_ = static_cast<std::uint32_t>(n);
  }
  void grow(std::size_t n) {
    // The order matters: `heap_` shares its bytes with `inline_`, so the values are copied out
    // before the pointer is written, and allocating first means a throw leaves the list as it was.
    auto* p = new double[n];
    if (size_ > 0) std::memcpy(p, data(), size_ * sizeof(double));
    release();
    heap_ = p;
    capacity_ = static_cast<std::uint32_t>(n);
  }
  // Leaves `size_` alone, because `grow` keeps its count across this call.
  void release() {
    if (on_heap()) delete[] heap_;
    capacity_ = kInline;
  }
  // Expects this list to own no heap block. The source becomes an empty in-place list, so its
  // destructor does not free the block now held here.
  void take(RealList& o) {
    size_ = o.size_;
    capacity_ = o.capacity_;
    if (o.on_heap()) {
      heap_ = o.heap_;
    } else {
      std::memcpy(inline_, o.inline_, sizeof inline_);
    }
    o.size_ = 0;
    o.capacity_ = kInline;
  }

  union {
    double inline_[kInline];
    double* heap_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

}  // namespace lv::io::step_types
