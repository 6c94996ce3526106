#include "kernel/mesh/sweep_events.hpp"

#include <algorithm>
#include <cmath>


namespace lv::mesh {
namespace {

// A triangle whose cross product has every component within this bound is
// degenerate and takes no part in the sweep.
constexpr double kDegenerateCross = 1e-6;

// The smaller and the larger of two values with a NaN operand skipped (both
// NaN: NaN), as fmin_skip_nan and fmax_skip_nan give them but inline; of
// +0 and -0 they may return the other one, which the sweep cannot tell (an
// event's value is only compared).
inline double smaller_skip_nan(double a, double b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

inline double larger_skip_nan(double a, double b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

// A corner's position; one beyond the positions faults in corner_position.
inline const lv::core::Point3& corner_at(const IndexedMesh& mesh, const StandardVertex& v) {
  return v.pos < mesh.positions.size() ? mesh.positions[v.pos] : corner_position(mesh, v);
}

void add_events(std::vector<SweepEvent>& out, const IndexedMesh& mesh, std::uint32_t which,
                const lv::core::Vector3& axis) {
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const auto& t = mesh.triangles[i];
    const lv::core::Point3& p0 = corner_at(mesh, t[0]);
    const lv::core::Point3& p1 = corner_at(mesh, t[1]);
    const lv::core::Point3& p2 = corner_at(mesh, t[2]);
    const lv::core::Vector3 c = lv::core::cross(p1 - p0, p2 - p0);
    if (std::fabs(c.x) <= kDegenerateCross && std::fabs(c.y) <= kDegenerateCross &&
        std::fabs(c.z) <= kDegenerateCross) {
      continue;
    }
    const double s0 = lv::core::dot(lv::core::to_vector(p0), axis);
    const double s1 = lv::core::dot(lv::core::to_vector(p1), axis);
    const double s2 = lv::core::dot(lv::core::to_vector(p2), axis);
    const double lo = smaller_skip_nan(smaller_skip_nan(s0, s1), s2);
    const double hi = larger_skip_nan(larger_skip_nan(s0, s1), s2);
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
