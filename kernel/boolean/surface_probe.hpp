#pragma once
// Whether the material just inside one closed triangulated surface lies
// inside, outside or partly inside another solid: the surface sampled
// evenly by area (about 3,000 samples), each sample pushed a little into
// its own solid and classified against the other's triangles by ray votes.

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"

namespace lv::boolean {

struct ProbeResult {
  std::uint64_t inside = 0;
  bool all_inside = false;
  bool all_outside = false;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

// Which of the answers the caller reads: both, or only whether every
// sample lies inside (outside); a walk asked for one stops at the first
// sample that rules it out, and the other answer is then false.
enum class ProbeAsk { Both, AllInside, AllOutside };

// X's boundary triangles, whose normals (b - a) x (c - a) point out of X;
// the walk stops once `need` samples were inside and one was outside.
[[nodiscard]] ProbeResult probe_inside(std::span<const adapter::BoundaryTriangle> x,
                                       std::span<const adapter::BoundaryTriangle> y, double offset,
                                       std::uint64_t need, ProbeAsk ask = ProbeAsk::Both);

}  // namespace lv::boolean
