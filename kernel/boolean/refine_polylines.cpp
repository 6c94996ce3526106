#include "kernel/boolean/refine_polylines.hpp"

#include <cmath>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/plane_cylinder.hpp"
#include "kernel/boolean/polyline_curve.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/geometry/analytic_surface.hpp"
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

// The double projection from p along the tangent onto that circle: where
// the line the plane shares with the plane through p normal to the tangent
// crosses the circle, the crossing nearer to the line's point; none where
// the line misses it or runs along the tangent.
std::optional<core::Point3> plane_sphere_projection(const PlaneSphere& m, core::Point3 p, core::Vector3 tangent) {
  const core::Vector3 line = core::cross(m.normal, tangent);
  const double sine = core::magnitude(line);
  if (!(sine > 0.0) || !std::isfinite(sine)) return std::nullopt;
  const core::Vector3 d = line / sine;
  // The line's point: p's foot on the plane, moved across the line (in the
  // plane) into the normal plane.
  const core::Point3 foot = p - m.normal * core::dot(p - m.centre, m.normal);
  const core::Vector3 across = core::cross(d, m.normal);
  const double rate = core::dot(across, tangent);
  if (!(rate != 0.0)) return std::nullopt;
  const core::Point3 a = foot + across * (core::dot(p - foot, tangent) / rate);
  // |w + s d|^2 = r^2, its two roots without cancellation.
  const core::Vector3 w = a - m.centre;
  const double qb = core::dot(w, d);
  const double qc = core::dot(w, w) - m.radius2;
  const double disc = qb * qb - qc;
  if (!(disc >= 0.0)) return std::nullopt;
  const double q = -(qb + std::copysign(std::sqrt(disc), qb));
  if (!(q != 0.0)) return std::nullopt;
  const double s = std::abs(q) <= std::abs(qc / q) ? q : qc / q;
  const core::Point3 x = a + d * s;
  if (!core::all_finite(x)) return std::nullopt;
  return x;
}

// The vertex on both surfaces; the nearest-point searches start from the
// previous vertex's parameters where there is one (the coarse vertices lie
// a mesh cell apart). Where they find nothing and the surfaces are a plane
// and a sphere, the vertex goes onto their circle in closed form: a ball
// sunk 1e-5 into a face meets it at 2.6e-3 rad, and the coarse loop, a
// small one off to one side of the circle's centre, lay 5e-3 from it; the
// searches failed from there, their fallback left each vertex midway
// between the surfaces, and the loop, seen from there, did not cross them
// and was dropped as a tangent touch.
geometry::ProjectionResult refine_vertex(const geometry::Surface& a, const geometry::Surface& b, core::Point3 p,
                                         core::Vector3 tangent, const LeaderParameters* previous,
                                         const std::optional<PlaneCylinder>& meeting,
                                         std::optional<std::optional<PlaneSphere>>& circle) {
  // A plane and a cylinder side meet in closed form.
  if (meeting) {
    if (auto found = plane_cylinder_projection(*meeting, p, tangent)) return found;
  }
  const SeededLeaderOps ops(a, b, previous);
  auto found = geometry::intersection_double_projection_with(ops, a, std::nullopt, b, std::nullopt, p, tangent,
                                                             geometry::kIntersectionTrials);
  if (!found) found = geometry::intersection_nearest_point_with(ops, a, b, p, kSearchTrials);
  if (!found && !meeting) {
    if (!circle) circle = plane_sphere(a, b);
    if (*circle) {
      if (const auto x = plane_sphere_projection(**circle, p, tangent)) {
        const auto uv0 = place_on(a, *x);
        const auto uv1 = place_on(b, *x);
        if (uv0 && uv1) found = geometry::IntersectionPoint{*uv0, *x, *uv1};
      }
    }
  }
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
  // The plane and sphere's circle, made where a vertex first needs it.
  std::optional<std::optional<PlaneSphere>> circle;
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
                                   parameters.empty() ? nullptr : &parameters.back(), meeting, circle);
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
                                   parameters.empty() ? nullptr : &parameters.back(), meeting, circle);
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
