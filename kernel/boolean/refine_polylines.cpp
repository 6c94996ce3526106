#include "kernel/boolean/refine_polylines.hpp"

#include <cmath>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/plane_cylinder.hpp"
#include "kernel/boolean/polyline_curve.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/intersection_projection.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

std::optional<geometry::SurfaceParameter> place_on(const geometry::Surface& s, core::Point3 p) {
  auto uv = geometry::surface_search_nearest_parameter(s, p, std::nullopt, kSearchTrials);
  if (!uv) uv = geometry::surface_search_parameter(s, p, std::nullopt, kSearchTrials);
  if (!uv) uv = surface_nearest_parameter_bounded(s, p);
  return uv;
}

// The vertex on both surfaces; the nearest-point searches start from the
// previous vertex's parameters where there is one (the coarse vertices lie
// a mesh cell apart).
geometry::ProjectionResult refine_vertex(const geometry::Surface& a, const geometry::Surface& b, core::Point3 p,
                                         core::Vector3 tangent, const LeaderParameters* previous,
                                         const std::optional<PlaneCylinder>& meeting) {
  // A plane and a cylinder side meet in closed form.
  if (meeting) {
    if (auto found = plane_cylinder_projection(*meeting, p, tangent)) return found;
  }
  const SeededLeaderOps ops(a, b, previous);
  auto found = geometry::intersection_double_projection_with(ops, a, std::nullopt, b, std::nullopt, p, tangent,
                                                             geometry::kIntersectionTrials);
  if (!found) found = geometry::intersection_nearest_point_with(ops, a, b, p, kSearchTrials);
  return project_to_both_surfaces(std::move(found), a, b, p);
}

}  // namespace

geometry::ProjectionResult project_to_both_surfaces(geometry::ProjectionResult found,
                                                    const geometry::Surface& surface0,
                                                    const geometry::Surface& surface1, core::Point3 p) {
  if (found) return found;
  const auto uv0 = place_on(surface0, p);
  const auto uv1 = place_on(surface1, p);
  if (!uv0 || !uv1) return std::nullopt;
  const core::Point3 s0 = geometry::surface_subs(surface0, uv0->first, uv0->second);
  const core::Point3 s1 = geometry::surface_subs(surface1, uv1->first, uv1->second);
  return geometry::IntersectionPoint{*uv0, s0 + (s1 - s0) * 0.5, *uv1};
}

void despike(std::vector<core::Point3>& p) {
  if (p.size() <= 2) return;
  std::size_t j = 1;
  while (j + 1 < p.size()) {
    if (box_near(p[j - 1], p[j + 1])) {
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(j), p.begin() + static_cast<std::ptrdiff_t>(j + 2));
      if (j != 1) --j;
    } else {
      ++j;
    }
  }
}

std::vector<CurvePiece> refine_polylines(std::span<const std::vector<core::Point3>> polylines,
                                         const geometry::Surface& surface_a, const geometry::Surface& surface_b,
                                         bool& failed) {
  std::vector<CurvePiece> out;
  const std::optional<PlaneCylinder> meeting =
      polylines.empty() ? std::nullopt : plane_cylinder(surface_a, surface_b);
  for (const auto& input : polylines) {
    std::vector<core::Point3> p = input;
    despike(p);
    if (p.size() < 2) continue;
    const PolylineCurve coarse{p};
    PolylineCurve leader;
    std::vector<LeaderParameters> parameters;
    leader.points.reserve(p.size());
    parameters.reserve(p.size());
    const std::size_t n = p.size();
    // Each leader point keeps its parameters on both surfaces: the later
    // searches near it start there.
    const auto keep = [&](const geometry::IntersectionPoint& x) {
      leader.points.push_back(x.point);
      parameters.push_back({x.uv0, x.uv1});
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const auto x = refine_vertex(surface_a, surface_b, p[k], polyline_der(coarse, static_cast<double>(k)),
                                   parameters.empty() ? nullptr : &parameters.back(), meeting);
      if (!x) {
        failed = true;
        return out;
      }
      keep(*x);
    }
    if (box_near(p.front(), p.back())) {
      leader.points.push_back(leader.points.front());
      parameters.push_back(parameters.front());
    } else {
      const auto x = refine_vertex(surface_a, surface_b, p[n - 1], polyline_der(coarse, static_cast<double>(n - 1)),
                                   parameters.empty() ? nullptr : &parameters.back(), meeting);
      if (!x) {
        failed = true;
        return out;
      }
      keep(*x);
    }
    out.push_back({std::move(p), IntersectionCurve{surface_a, surface_b, std::move(leader), std::move(parameters)}});
  }
  return out;
}

}  // namespace lv::boolean
