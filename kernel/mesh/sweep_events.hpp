#pragma once
// Sort-and-sweep events for finding pairs of triangles, one from each of two
// meshes, whose extents along an axis overlap.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::mesh {

struct SweepEvent {
  double value = 0.0;          // the triangle's projection bound along the axis
  std::uint32_t mesh = 0;      // 0 first mesh, 1 second
  std::uint32_t triangle = 0;  // index in its mesh's triangles list
  bool end = false;            // false: interval start (minimum); true: end (maximum)

  friend bool operator==(const SweepEvent&, const SweepEvent&) = default;
};

// Whether a triangle takes no part in the sweep: every component of its
// cross product (p1 - p0) x (p2 - p0) within 1e-6 of zero.
[[nodiscard]] inline bool sweep_degenerate(const lv::core::Point3& p0, const lv::core::Point3& p1,
                                           const lv::core::Point3& p2) noexcept {
  constexpr double kDegenerateCross = 1e-6;
  const lv::core::Vector3 c = lv::core::cross(p1 - p0, p2 - p0);
  return std::fabs(c.x) <= kDegenerateCross && std::fabs(c.y) <= kDegenerateCross &&
         std::fabs(c.z) <= kDegenerateCross;
}

// Appends a triangle's two events (start, then end): the smallest and the
// largest projection of its corners on the axis, a projection that is not
// a number left out (all three not numbers give not a number).
inline void add_triangle_events(std::vector<SweepEvent>& out, const std::array<lv::core::Point3, 3>& p,
                                std::uint32_t mesh, std::uint32_t triangle, const lv::core::Vector3& axis) {
  const double s0 = lv::core::dot(lv::core::to_vector(p[0]), axis);
  const double s1 = lv::core::dot(lv::core::to_vector(p[1]), axis);
  const double s2 = lv::core::dot(lv::core::to_vector(p[2]), axis);
  const double lo = lv::core::fmin_skip_nan(lv::core::fmin_skip_nan(s0, s1), s2);
  const double hi = lv::core::fmax_skip_nan(lv::core::fmax_skip_nan(s0, s1), s2);
  out.push_back(SweepEvent{lo, mesh, triangle, false});
  out.push_back(SweepEvent{hi, mesh, triangle, true});
}

// Two events (start, then end) per triangle of the first mesh's triangles
// list that is not sweep_degenerate, then of the second's; quads and
// polygons are not visited. The axis is used as given, not normalised.
std::vector<SweepEvent> triangle_sweep_events(const IndexedMesh& first, const IndexedMesh& second,
                                              const lv::core::Vector3& axis);

// Sweep order: ascending value, starts before ends, mesh 0 before 1, then
// triangle index. A NaN value is never less than another value: NaN events
// sort after all numeric ones. Events of different triangles never tie, so
// the order is total: two sorted lists merged in it are the sorted union.
// Inline: the sort, merges and searches of the sweeps call it for every
// comparison.
[[nodiscard]] inline bool sweep_event_before(const SweepEvent& a, const SweepEvent& b) noexcept {
  const bool an = std::isnan(a.value), bn = std::isnan(b.value);
  if (an != bn) return bn;
  if (!an && a.value != b.value) return a.value < b.value;
  if (a.end != b.end) return !a.end;
  if (a.mesh != b.mesh) return a.mesh < b.mesh;
  return a.triangle < b.triangle;
}
// Sorts into sweep order. Events the order does not tell apart (listed
// twice, or at both zeros) keep their input order, as a stable sort keeps
// them.
void sort_sweep_events(std::vector<SweepEvent>& events);

}  // namespace lv::mesh
