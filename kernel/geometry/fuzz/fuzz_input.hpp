#pragma once

// Shared pieces of the geometry fuzz programs: a reader that turns the fuzz
// input into bytes and doubles, and a guard that lets kernel faults through
// as allowed outcomes. How small values are drawn stays with each program,
// since each wants a different mix of repeats.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/core/fault.hpp"

namespace lv::geometry::fuzz {

struct FuzzBytes {
  const std::uint8_t* data;
  std::size_t size;

  // Past the end every byte reads as zero, so a short input still builds a
  // whole (small) case.
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }

  // The next eight bytes, most significant first, as the bits of a double:
  // NaNs, infinities, subnormals and huge values included.
  double raw_double() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
};

// Runs `fn`; a kernel fault is an allowed result, anything worse is not caught.
template <class Fn>
void guarded(Fn&& fn) {
  try {
    fn();
  } catch (const lv::core::KernelFault&) {
  }
}

}  // namespace lv::geometry::fuzz
