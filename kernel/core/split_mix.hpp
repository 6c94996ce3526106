#pragma once
// A small seeded generator (splitmix64) for randomised tests and
// benchmarks: the same numbers on every platform and standard library,
// where the standard distributions differ between implementations.

#include <cstddef>
#include <cstdint>

#include "kernel/core/vector.hpp"

namespace lv::core {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) noexcept : state_(seed) {}

  std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi), from the top 53 bits.
  double uniform(double lo, double hi) noexcept {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
  }
  std::size_t below(std::size_t n) noexcept { return static_cast<std::size_t>(next() % n); }
  // A unit direction, uniform over the sphere (rejection in the unit ball).
  Vector3 direction() noexcept {
    for (;;) {
      const Vector3 v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      const double m = magnitude(v);
      if (m > 0.1 && m <= 1.0) return v / m;
    }
  }

 private:
  std::uint64_t state_;
};

}  // namespace lv::core
