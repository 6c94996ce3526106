#pragma once
// Sort-and-sweep events for finding pairs of triangles, one from each of two
// meshes, whose extents along an axis overlap.

#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::mesh {

struct SweepEvent {
  double value = 0.0;          // the triangle's projection bound along the axis
  std::uint32_t mesh = 0;      // 0 first mesh, 1 second
  std::uint32_t triangle = 0;  // index in its mesh's triangles list
  bool end = false;            // false: interval start (minimum); true: end (maximum)

  friend bool operator==(const SweepEvent&, const SweepEvent&) = default;
};

// Two events (start, then end) per non-degenerate triangle of the first
// mesh's triangles list, then of the second's; quads and polygons are not
// visited. The axis is used as given, not normalised.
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
