#include "kernel/geometry/surface_nets.hpp"

#include <cmath>

#include "kernel/geometry/nurbs_circle.hpp"

namespace lv::geometry {

namespace {
constexpr double kMinWeight = 1e-6;
constexpr double kOnAxis2 = 1e-12;
}  // namespace

std::optional<std::vector<std::vector<core::Vector4>>> revolution_control_rows(
    std::span<const core::Vector4> profile, core::Point3 origin, core::Vector3 k,
    std::span<const core::Vector4> circle) {
  std::vector<std::vector<core::Vector4>> rows;
  rows.reserve(profile.size());
  for (const auto& p : profile) {
    const double w = p.w;
    if (std::abs(w) <= kMinWeight) return std::nullopt;
    const core::Point3 x = core::to_point(p.truncate() / w);
    const core::Point3 c = origin + k * core::dot(x - origin, k);
    const core::Vector3 rho = x - c;
    std::vector<core::Vector4> row;
    row.reserve(circle.size());
    if (core::magnitude2(rho) <= kOnAxis2) {
      for (const auto& cj : circle) row.push_back(p * cj.w);
    } else {
      const core::Vector3 side = core::cross(k, rho);
      const core::Vector3 cv = core::to_vector(c);
      for (const auto& cj : circle) {
        const core::Vector3 q = rho * cj.x + side * cj.y + k * cj.z + cv * cj.w;
        row.push_back(core::extend(q * w, w * cj.w));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<NurbsSurface> revolved_nurbs_net(const NurbsCurve& profile, core::Point3 origin,
                                               core::Vector3 axis) {
  const core::Vector3 k = axis * (1.0 / std::sqrt(core::dot(axis, axis)));
  const NurbsCurve circle = nurbs_unit_circle();
  auto rows = revolution_control_rows(profile.control_points, origin, k, circle.control_points);
  if (!rows) return std::nullopt;
  return NurbsSurface{{profile.knot_vec, circle.knot_vec}, std::move(*rows)};
}

NurbsSurface extrusion_to_nurbs(const NurbsCurve& profile, core::Vector3 d) {
  std::vector<std::vector<core::Vector4>> rows;
  rows.reserve(profile.control_points.size());
  for (const auto& p : profile.control_points) {
    rows.push_back({p, core::Vector4{p.x + d.x * p.w, p.y + d.y * p.w, p.z + d.z * p.w, p.w}});
  }
  return NurbsSurface{{profile.knot_vec, bezier_knot_vector(1)}, std::move(rows)};
}

}  // namespace lv::geometry
