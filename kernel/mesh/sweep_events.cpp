#include "kernel/mesh/sweep_events.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/numeric.hpp"

namespace lv::mesh {
namespace {

// A triangle whose cross product has every component within this bound is
// degenerate and takes no part in the sweep.
constexpr double kDegenerateCross = 1e-6;

void add_events(std::vector<SweepEvent>& out, const IndexedMesh& mesh, std::uint32_t which,
                const lv::core::Vector3& axis) {
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const auto& t = mesh.triangles[i];
    const lv::core::Point3& p0 = corner_position(mesh, t[0]);
    const lv::core::Point3& p1 = corner_position(mesh, t[1]);
    const lv::core::Point3& p2 = corner_position(mesh, t[2]);
    const lv::core::Vector3 c = lv::core::cross(p1 - p0, p2 - p0);
    if (std::fabs(c.x) <= kDegenerateCross && std::fabs(c.y) <= kDegenerateCross &&
        std::fabs(c.z) <= kDegenerateCross) {
      continue;
    }
    const double s0 = lv::core::dot(lv::core::to_vector(p0), axis);
    const double s1 = lv::core::dot(lv::core::to_vector(p1), axis);
    const double s2 = lv::core::dot(lv::core::to_vector(p2), axis);
    const double lo = lv::core::fmin_skip_nan(lv::core::fmin_skip_nan(s0, s1), s2);
    const double hi = lv::core::fmax_skip_nan(lv::core::fmax_skip_nan(s0, s1), s2);
    const auto index = static_cast<std::uint32_t>(i);
    out.push_back(SweepEvent{lo, which, index, false});
    out.push_back(SweepEvent{hi, which, index, true});
  }
}

}  // namespace

std::vector<SweepEvent> triangle_sweep_events(const IndexedMesh& first, const IndexedMesh& second,
                                              const lv::core::Vector3& axis) {
  std::vector<SweepEvent> out;
  out.reserve(2 * (first.triangles.size() + second.triangles.size()));
  add_events(out, first, 0, axis);
  add_events(out, second, 1, axis);
  return out;
}

void sort_sweep_events(std::vector<SweepEvent>& events) {
  // The common case (two different numbers) decided first: the same order,
  // and a stable sort as before.
  std::stable_sort(events.begin(), events.end(), [](const SweepEvent& a, const SweepEvent& b) noexcept {
    if (a.value < b.value) return true;
    if (b.value < a.value) return false;
    return sweep_event_before(a, b);
  });
}

}  // namespace lv::mesh
