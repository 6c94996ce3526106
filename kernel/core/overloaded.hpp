#pragma once
// An overload set of callables, for std::visit over a variant's alternatives.

namespace lv::core {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 16, the fuzz
// build's).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace lv::core
