#include "kernel/geometry/bspline_forms.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::geometry {

namespace {

// Two unit directions count as the same when their dot product reaches this.
constexpr double kSameDirectionDot = 0.999999999999;
// The first end arc's sweep must stay below the full turn by this margin.
constexpr double kFullTurnMargin = 1e-9;
// Largest difference of the two end arcs' sweeps.
constexpr double kSweepMatch = 1e-9;
// Offsets of the centres are measured against this fraction of the loft's
// scale.
constexpr double kCentreOffsetRatio = 1e-9;

std::optional<ArcFrame> placed_arc_frame(const PlacedThreePointArc& arc) {
  return arc_from_three_points(core::transform_point(arc.placement, arc.start),
                               core::transform_point(arc.placement, arc.through),
                               core::transform_point(arc.placement, arc.end));
}

KnotVec unit_segment_knots() { return KnotVec{{0.0, 0.0, 1.0, 1.0}}; }

// The centre of the circle through a, b and c (non-finite when collinear).
core::Point3 circumcentre(core::Point3 a, core::Point3 b, core::Point3 c) {
  const core::Vector3 ab = b - a;
  const core::Vector3 ac = c - a;
  const core::Vector3 n = core::cross(ab, ac);
  const core::Vector3 num = core::cross(n, ab) * core::dot(ac, ac) + core::cross(ac, n) * core::dot(ab, ab);
  return a + num / (2.0 * core::dot(n, n));
}

}  // namespace

BsplineCurve<core::Point3> line_to_bspline_curve(const Line& line) {
  return bspline_curve_new_or_panic(unit_segment_knots(), std::vector<core::Point3>{line.p0, line.p1});
}

BsplineSurface<core::Point3> bspline_surface_from_plane(const Plane& plane) {
  const core::Point3 far = plane.p + (plane.q - plane.o);
  return bspline_surface_new_or_panic<core::Point3>({unit_segment_knots(), unit_segment_knots()},
                                                    {{plane.o, plane.q}, {plane.p, far}});
}

NurbsSurface revolved_segment_nurbs_surface(const Line& segment, core::Point3 origin, core::Vector3 unit_axis,
                                            const core::Matrix4& transform, bool orientation) {
  const NurbsCurve circle = nurbs_unit_circle();
  const std::vector<core::Vector4> profile{core::to_homogeneous(segment.p0, 1.0),
                                           core::to_homogeneous(segment.p1, 1.0)};
  auto rows = revolution_control_rows(profile, origin, unit_axis, circle.control_points);
  // Unit weights never come near zero, so the rows always exist.
  if (!rows) throw core::KernelFault("revolved segment has no control rows");
  for (auto& row : *rows) {
    for (auto& p : row) p = transform * p;
  }
  NurbsSurface surface{{unit_segment_knots(), circle.knot_vec}, std::move(*rows)};
  if (!orientation) bspline_surface_swap_axes(surface);
  return surface;
}

NurbsCurve fillet_arc_bspline(core::Vector4 e1, core::Vector4 e2, core::Point3 q) {
  const double w1 = e1.w;
  const double w2 = e2.w;
  const core::Point3 p1 = core::to_point(e1);
  const core::Point3 p2 = core::to_point(e2);
  const core::Vector3 a = p1 - q;
  const core::Vector3 b = p2 - q;
  const double theta = std::atan2(core::magnitude(core::cross(a, b)), core::dot(a, b));
  const double alpha = std::numbers::pi - theta;
  const double m = std::sqrt(w1 * w2);
  NurbsCurve arc = bspline_curve_new_or_panic(
      KnotVec{{0, 0, 0, 1, 1, 1}},
      std::vector<core::Vector4>{{w1, 0, 0, w1},
                                 {m * std::cos(alpha), m * std::sin(alpha), 0, m * std::cos(alpha)},
                                 {w2 * std::cos(2 * alpha), w2 * std::sin(2 * alpha), 0, w2}});
  for (double k : {0.25, 0.5, 0.75}) insert_knot_value(arc, k);

  // The similarity taking the local unit circle onto the circle through the
  // three points, the local x axis towards P1 and the arc running
  // counter-clockwise from P1 through Q to P2.
  const core::Point3 c = circumcentre(p1, q, p2);
  const double r = core::distance(p1, c);
  const core::Vector3 ex = (p1 - c) / r;
  const core::Vector3 normal = core::normalize(core::cross(q - p1, p2 - q));
  const core::Vector3 ey = core::cross(normal, ex);
  for (auto& h : arc.control_points) {
    const core::Vector3 spatial = core::to_vector(c) * h.w + (ex * h.x + ey * h.y) * r;
    h = {spatial.x, spatial.y, spatial.z, h.w};
  }
  return arc;
}

std::optional<RevolvedLoftSide> loft_ends_revolvable(const PlacedThreePointArc& first,
                                                     const PlacedThreePointArc& second, double scale) {
  const auto a = placed_arc_frame(first);
  if (!a) return std::nullopt;
  const auto b = placed_arc_frame(second);
  if (!b) return std::nullopt;
  if (!(core::dot(a->normal, b->normal) >= kSameDirectionDot)) return std::nullopt;
  if (!(core::dot(a->x_axis, b->x_axis) >= kSameDirectionDot)) return std::nullopt;
  if (!(a->sweep < 2.0 * std::numbers::pi - kFullTurnMargin)) return std::nullopt;
  if (!(std::abs(a->sweep - b->sweep) <= kSweepMatch)) return std::nullopt;
  // The centres must lie on the common axis at different heights.
  const double tol = kCentreOffsetRatio * scale;
  const core::Vector3 offset = b->center - a->center;
  const double along = core::dot(offset, a->normal);
  const double across = core::magnitude(offset - a->normal * along);
  if (!(across <= tol) || !(std::abs(along) > tol)) return std::nullopt;
  return RevolvedLoftSide{*a, *b};
}

}  // namespace lv::geometry
