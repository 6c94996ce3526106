#include "kernel/boolean/plane_cylinder_arcs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <variant>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/crossed_cylinders.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/boolean/turn_arcs.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/plane_cylinder.hpp"
#include "kernel/geometry/plane_sections.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr double kEllipseTurn = kWholeTurn;
// Chords of a whole turn's polyline: at least this many, at most the other.
constexpr double kEllipseMinChords = 16.0;
constexpr double kEllipseMaxChords = 4096.0;
// Crossings nearer than this share of the tolerance along the ellipse are
// one: the same crossing found from the two segments that meet at a
// boundary vertex differs by the rounding of its coordinates.
constexpr double kSameEllipseCrossingShare = 1e-6;
// Halvings of a cylinder chord's parameter where the ellipse crosses it.
constexpr int kChordHalvings = 60;
// A boundary point nearer the axis than this share of the radius has no
// angle about it.
constexpr double kEllipseAxisShare = 1e-9;

// Where the ellipse crosses a face's boundary: its angle, and the point of
// the boundary's polyline there, where the insertion finds the loop edge
// and splits it at the exact point (as the other crossings of the pair's
// faces end there).
struct EllipseCrossing {
  double angle = 0.0;
  Point3 on_boundary;
  // Where the ellipse runs along the planar face's boundary edge and leaves
  // it, how far off that crossing may lie (0 for the others).
  double unsure = 0.0;
};

double turned_angle(double angle) { return angle < 0.0 ? angle + kEllipseTurn : angle; }

// The point's coordinates about the axis: along u, along v, along the axis.
struct EllipseCoordinates {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

EllipseCoordinates ellipse_coordinates(const PlaneCylinderEllipse& e, Point3 p) {
  const Vector3 w = p - e.centre;
  return {core::dot(w, e.u), core::dot(w, e.v), core::dot(w, e.axis)};
}

// Whether p lies within tau of the plane and of the cylinder: near the
// ellipse, the two crossing at 30 degrees or more.
bool near_ellipse(const PlaneCylinderEllipse& e, Point3 p, double tau) {
  const EllipseCoordinates c = ellipse_coordinates(e, p);
  return std::abs(std::hypot(c.x, c.y) - e.radius) <= tau && std::abs(core::dot(p - e.centre, e.plane_normal)) <= tau;
}

// Where the planar face's boundary segment a b crosses the ellipse: seen
// along the axis the segment crosses the side's circle there (the plane
// holds both). The foot of the centre on its line, then half the chord
// either way.
void add_plane_edge_crossings(const PlaneCylinderEllipse& e, Point3 a, Point3 b, std::vector<EllipseCrossing>& out) {
  const EllipseCoordinates ca = ellipse_coordinates(e, a);
  const EllipseCoordinates cb = ellipse_coordinates(e, b);
  chord_crossings_of_circle(ca.x, ca.y, cb.x - ca.x, cb.y - ca.y, e.radius,
                            [&](double t, double angle) { out.push_back({angle, a + (b - a) * t}); });
}

// The height of the chord's point at t over the ellipse at that point's
// angle; NaN near the axis.
double rise_over_ellipse(const PlaneCylinderEllipse& e, const EllipseCoordinates& a, const EllipseCoordinates& b,
                         double t) {
  const double x = a.x + (b.x - a.x) * t;
  const double y = a.y + (b.y - a.y) * t;
  const double z = a.z + (b.z - a.z) * t;
  const double rho = std::hypot(x, y);
  if (!(rho > kEllipseAxisShare * e.radius)) return std::nan("");
  return z - (e.rise_u * x + e.rise_v * y) / rho;
}

// Where the cylinder face's boundary chord a b, carried out from the axis
// onto the side, crosses the ellipse: a sign change of its height over the
// ellipse between its ends, halved down.
void add_side_edge_crossings(const PlaneCylinderEllipse& e, Point3 a, Point3 b, std::vector<EllipseCrossing>& out) {
  const EllipseCoordinates ca = ellipse_coordinates(e, a);
  const EllipseCoordinates cb = ellipse_coordinates(e, b);
  double lo = 0.0;
  double hi = 1.0;
  const double flo = rise_over_ellipse(e, ca, cb, lo);
  const double fhi = rise_over_ellipse(e, ca, cb, hi);
  if (std::isnan(flo) || std::isnan(fhi)) return;
  if (flo != 0.0 && fhi != 0.0 && std::signbit(flo) == std::signbit(fhi)) return;
  const bool rising = flo < fhi;
  for (int i = 0; i < kChordHalvings && flo != 0.0 && fhi != 0.0; ++i) {
    const double m = (lo + hi) / 2.0;
    const double fm = rise_over_ellipse(e, ca, cb, m);
    if (std::isnan(fm)) return;
    if (fm == 0.0) {
      lo = m;
      hi = m;
      break;
    }
    ((fm < 0.0) == rising ? lo : hi) = m;
  }
  const double t = flo == 0.0 ? 0.0 : fhi == 0.0 ? 1.0 : (lo + hi) / 2.0;
  out.push_back({turned_angle(std::atan2(ca.y + (cb.y - ca.y) * t, ca.x + (cb.x - ca.x) * t)), a + (b - a) * t});
}

// How far p lies out from the cylinder (negative inside it).
double off_side(const PlaneCylinderEllipse& e, Point3 p) {
  const EllipseCoordinates c = ellipse_coordinates(e, p);
  return std::hypot(c.x, c.y) - e.radius;
}

// Whether the planar face holds p (in its plane): by its boundary's chords,
// or, where an edge has no polyline, by its mesh seen along the normal
// within `reach`. Beside a long rim the mesh is slivers too thin for the
// ray test, and a point a tolerance inside the rim was taken for outside.
bool plane_face_holds(const PlaneCylinderEllipse& e, CircleFace plane, Point3 p, double reach) {
  if (const auto holds = planar_boundary_holds(plane.boundary, e.plane_normal, p)) return *holds;
  return segment_crosses_mesh(plane.mesh, p - e.plane_normal * reach, p + e.plane_normal * reach);
}

// Where the ellipse runs along a boundary segment of the planar face (both
// ends within tau of it), the boundary's vertices lie on its own edge's
// curve while its chords stand a sagitta inside: the meshes' inside test is
// no better than that there. Such a point is inside the face where the
// boundary beside it lies beyond the cylinder on the face's outer side:
// the face reaches past the side there. The outer side is the one of the
// segment's two sides, in the plane, that the face does not hold
// (probed a tolerance off its middle). None where no such segment lies
// within tau of p.
std::optional<bool> inside_along_boundary(const PlaneCylinderEllipse& e, CircleFace plane, Point3 p, double tau) {
  std::optional<bool> inside;
  double nearest = tau;
  (void)plane.boundary.any_near(p, tau, [&](std::span<const Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const Point3 a = points[i];
      const Point3 b = points[i + 1];
      const double d = core::segment_distance(p, a, b);
      if (!(d <= nearest) || !near_ellipse(e, a, tau) || !near_ellipse(e, b, tau)) continue;
      const Vector3 across = core::cross(e.plane_normal, b - a);
      const double length = core::magnitude(across);
      if (!(length > 0.0)) continue;
      const Point3 middle = a + (b - a) * 0.5;
      const Vector3 w = across * (tau / length);
      const bool left = plane_face_holds(e, plane, middle + w, tau);
      const bool right = plane_face_holds(e, plane, middle - w, tau);
      if (left == right) continue;
      const Vector3 outward = left ? -w : w;
      // The vertex nearer p tells which side of the cylinder the boundary
      // keeps there.
      const Point3 v = core::distance2(p, a) <= core::distance2(p, b) ? a : b;
      const EllipseCoordinates c = ellipse_coordinates(e, v);
      const Vector3 radial = e.u * c.x + e.v * c.y;
      const bool boundary_out = off_side(e, v) > 0.0;
      const bool outward_is_out = core::dot(radial, outward) > 0.0;
      nearest = d;
      inside = boundary_out == outward_is_out;
    }
    return false;
  });
  return inside;
}

// How far off a parallel rim, in tolerances, the planar face is probed on
// either side of it.
constexpr double kParallelRimProbe = 4.0;

bool inside_plane_face(const PlaneCylinderEllipse& e, CircleFace plane, const CrossedRims& rims, Point3 p,
                       double tau) {
  // Beside a parallel rim the circle stays within the chords' sagitta of it
  // over the rounding over the sine: the rim's own circle tells which side
  // of it p lies on, and the face a few tolerances off the rim which side
  // it keeps.
  const auto holds = [&](Point3 q) { return plane_face_holds(e, plane, q, tau); };
  if (const auto side = rims.parallel_side(p, tau, kParallelRimProbe * tau, holds)) return *side;
  if (const auto side = rims.concentric_side(p, kParallelRimProbe * tau, holds)) return *side;
  if (const auto along = inside_along_boundary(e, plane, p, tau)) return *along;
  return plane_face_holds(e, plane, p, std::max(e.major, tau));
}

bool inside_cylinder_face(const PlaneCylinderEllipse& e, CircleFace cylinder, Point3 p) {
  const Point3 foot = e.centre + e.axis * core::dot(p - e.centre, e.axis);
  return segment_crosses_mesh(cylinder.mesh, foot, foot + (p - foot) * 2.0);
}

bool inside_plane_and_side(const PlaneCylinderEllipse& e, CircleFace plane, CircleFace cylinder, const CrossedRims& rims,
                           Point3 p, double tau) {
  return inside_plane_face(e, plane, rims, p, tau) && inside_cylinder_face(e, cylinder, p);
}

// The exact point where one of the planar face's edge curves crosses the
// side nearest to x, within kCrossingReach of it; none where no edge's does.
std::optional<ExactCrossing> edge_leaves_side(std::span<const GeometricWire> plane_edges,
                                              const geometry::Surface& side, Point3 x) {
  std::optional<ExactCrossing> best;
  double nearest = kCrossingReach;
  for (const GeometricWire& wire : plane_edges) {
    for (const GeometricEdge& edge : wire.edges) {
      const auto c = exact_crossing(edge.curve(), side, x);
      if (!c) continue;
      const double d = core::distance(c->point, x);
      if (d < nearest) {
        nearest = d;
        best = c;
      }
    }
  }
  return best;
}

// Where the chord of a parallel rim's polyline beside its crossing x passes
// the half-plane from the rim's axis through x: the point of the boundary's
// polyline the pair of the two sides ends its line at
// (cylinder_line_pieces), where the insertion finds the loop edge and
// splits it at the exact point. None away from the parallel rims.
std::optional<Point3> parallel_rim_chord_point(const CrossedRims& rims, const BoundaryIndex& plane, Point3 x,
                                               double tau) {
  for (const geometry::CircularExtrusion& rim : rims.parallel) {
    const Vector3 w = x - rim.centre;
    const Point3 foot = rim.centre + rim.axis * core::dot(w, rim.axis);
    const Vector3 out = x - foot;
    if (!(std::abs(core::magnitude(out) - rim.radius) <= tau)) continue;
    const Vector3 m = core::cross(rim.axis, out);
    std::optional<Point3> found;
    (void)plane.any_near(x, tau, [&](std::span<const Point3> points) {
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double ha = core::dot(points[i] - foot, m);
        const double hb = core::dot(points[i + 1] - foot, m);
        if (!(ha != hb) || (ha > 0.0 && hb > 0.0) || (ha < 0.0 && hb < 0.0)) continue;
        const Point3 y = points[i] + (points[i + 1] - points[i]) * (ha / (ha - hb));
        if (core::dot(y - foot, out) > 0.0 && core::distance(x, y) <= tau) {
          found = y;
          return true;
        }
      }
      return false;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// The crossings with both faces' boundaries as angles in [0, 2 pi), sorted
// and each once.
std::vector<EllipseCrossing> ellipse_crossing_angles(const PlaneCylinderEllipse& e, const BoundaryIndex& plane,
                                                     const BoundaryIndex& cylinder,
                                                     std::span<const GeometricWire> plane_edges,
                                                     const geometry::Surface& side, const CrossedRims& rims,
                                                     double tau) {
  std::vector<EllipseCrossing> found;
  const double reach = e.major + tau;
  // The crossed rims' chords place none (see plane_cylinder_arcs).
  (void)plane.any_near(e.centre, reach, [&](std::span<const Point3> points) {
    // A segment along the ellipse (both ends within tau of it) is crossed
    // at its chord's ends by rounding alone: the ellipse leaves the face
    // there where the boundary's own curve crosses the cylinder, between
    // vertices on either side of it (the vertices lie on that curve).
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const Point3 a = points[i];
      const Point3 b = points[i + 1];
      // A parallel rim's chords, a sagitta inside it, cross the circle up
      // to the sagitta over the sine away from its crossings: only the
      // rim's own crossings stand.
      if (rims.near_parallel(a, tau) && rims.near_parallel(b, tau)) continue;
      // A concentric rim's chords cross it by their sagitta alone.
      if (rims.near_concentric(a, tau) && rims.near_concentric(b, tau)) continue;
      if (!near_ellipse(e, a, tau) || !near_ellipse(e, b, tau)) {
        add_plane_edge_crossings(e, a, b, found);
        continue;
      }
      if (rims.near(a, tau) && rims.near(b, tau)) continue;
      const double fa = off_side(e, a);
      const double fb = off_side(e, b);
      // A vertex on the side to the last bit (a rim the side holds to the
      // rounding) is where the segment after it crosses, once: a crossing
      // asked strictly of both ends was lost on either side of it.
      if ((fa > 0.0) == (fb > 0.0) || std::isnan(fa) || std::isnan(fb)) continue;
      const Point3 x = a + (b - a) * (fa / (fa - fb));
      const auto exact = edge_leaves_side(plane_edges, side, x);
      if (!exact) continue;
      const EllipseCoordinates c = ellipse_coordinates(e, exact->point);
      // The edge stays within tau of the side over tau over the cosine at
      // which it leaves it: anywhere there it is on both, to the run's
      // tolerance, and the crossing is placed no better.
      const double unsure = exact->cosine > tau / kCrossingReach ? tau / exact->cosine : kCrossingReach;
      found.push_back({turned_angle(std::atan2(c.y, c.x)), exact->point, unsure});
    }
    return false;
  });
  // Each placed as its reach allows; a crossing of the cylinder face's own
  // boundary within it stands for it.
  for (const CircleCrossing& x : rims.crossings) {
    if (!near_ellipse(e, x.point, tau)) continue;
    const EllipseCoordinates c = ellipse_coordinates(e, x.point);
    // A parallel rim's crossing is the two sides' own, to the rounding: it
    // ends their line too, on the rim's chord, and is no one's to move.
    const std::optional<Point3> chord = parallel_rim_chord_point(rims, plane, x.point, tau);
    if (chord) {
      found.push_back({turned_angle(std::atan2(c.y, c.x)), *chord, 0.0});
      continue;
    }
    found.push_back({turned_angle(std::atan2(c.y, c.x)), x.point, std::max(tau, x.reach)});
  }
  (void)cylinder.any_near(e.centre, reach, [&](std::span<const Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) add_side_edge_crossings(e, points[i], points[i + 1], found);
    return false;
  });
  // Where the planar face's edge leaves the side no better than its cosine
  // to it allows, a crossing of the cylinder face's boundary within that
  // reach is the same point, placed well (the planes of both faces' edges
  // meet the side there, say). Judged on all crossings as found, then
  // dropped.
  std::vector<bool> stands_for(found.size(), false);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (!(found[k].unsure > 0.0)) continue;
    stands_for[k] = std::any_of(found.begin(), found.end(), [&](const EllipseCrossing& y) {
      return y.unsure == 0.0 && core::distance(found[k].on_boundary, y.on_boundary) <= found[k].unsure;
    });
  }
  std::vector<EllipseCrossing> kept;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (!stands_for[k]) kept.push_back(found[k]);
  }
  found = std::move(kept);
  return one_crossing_to_each_angle(std::move(found), kSameEllipseCrossingShare * tau / e.radius);
}

using EllipseArc = TurnArc;

// The arcs of the ellipse between its crossings that lie inside both faces.
std::vector<EllipseArc> ellipse_arcs_inside_both(const PlaneCylinderEllipse& e, CircleFace plane, CircleFace cylinder,
                                                 const CrossedRims& rims, std::span<const EllipseCrossing> crossings,
                                                 double tau) {
  return arcs_inside(crossings,
                     [&](double angle) { return inside_plane_and_side(e, plane, cylinder, rims, e.at(angle), tau); });
}

}  // namespace

Point3 PlaneCylinderEllipse::at(double theta) const {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return centre + u * (radius * c) + v * (radius * s) + axis * (rise_u * c + rise_v * s);
}

namespace {

// The plane and the side of the pair (in either order), the plane's unit
// normal and its cosine to the axis; none for other pairs.
struct PlaneAndSide {
  const geometry::Plane* plane = nullptr;
  geometry::CylinderSide side;
  Vector3 normal;
  double across = 0.0;
  bool plane_first = true;
};

std::optional<PlaneAndSide> plane_and_side(const geometry::Surface& a, const geometry::Surface& b) {
  const auto* plane = std::get_if<geometry::Plane>(&a);
  bool plane_first = plane != nullptr;
  if (!plane) plane = std::get_if<geometry::Plane>(&b);
  if (!plane) return std::nullopt;
  const auto side = geometry::cylinder_side(plane_first ? b : a);
  if (!side) return std::nullopt;
  const Vector3 n = core::cross(plane->p - plane->o, plane->q - plane->o);
  const double length = core::magnitude(n);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  const Vector3 normal = n / length;
  const double across = core::dot(normal, side->axis);
  if (!(std::abs(across) >= kEllipseLeastCosine) || !(side->radius > 0.0)) return std::nullopt;
  return PlaneAndSide{plane, *side, normal, across, plane_first};
}

// Whether the plane is square to the side's axis, told by the sine of its
// lean as two planes are told apart.
bool square_to_axis(const PlaneAndSide& m) {
  return !(core::magnitude(core::cross(m.normal, m.side.axis)) > geometry::kPlaneCylinderAngle);
}

std::optional<PlaneCylinderEllipse> ellipse_of(const PlaneAndSide& m) {
  const geometry::CylinderSide& side = m.side;
  PlaneCylinderEllipse e;
  e.side = side;
  e.axis = side.axis;
  e.radius = side.radius;
  const Vector3 start = side.spans[0].start - side.centre;
  e.u = core::normalize(start - side.axis * core::dot(start, side.axis));
  e.v = core::cross(side.axis, e.u);
  // A plane square to the axis gives the circle, whose major direction
  // (the section's, not read here) is u.
  const std::optional<geometry::PlaneSection> section =
      geometry::plane_cylinder_section(m.plane->o, m.normal, e.u, side.centre, side.axis, side.radius);
  if (!section) return std::nullopt;
  e.centre = section->centre;
  e.major = section->major;
  e.rise_u = -side.radius * core::dot(m.normal, e.u) / m.across;
  e.rise_v = -side.radius * core::dot(m.normal, e.v) / m.across;
  for (std::size_t i = 0; i < side.span_count; ++i) e.arc_angle += 2.0 * side.spans[i].half_angle;
  e.plane_normal = m.normal;
  e.plane_first = m.plane_first;
  if (!core::all_finite(e.centre) || !core::all_finite(e.u) || !std::isfinite(e.rise_u) ||
      !std::isfinite(e.rise_v)) {
    return std::nullopt;
  }
  return e;
}

}  // namespace

std::optional<PlaneCylinderEllipse> plane_cylinder_ellipse(const geometry::Surface& a, const geometry::Surface& b) {
  const std::optional<PlaneAndSide> m = plane_and_side(a, b);
  if (!m) return std::nullopt;
  // A plane square to the axis crosses the side in a circle: that crossing
  // is left to the paths that take circles, which tell a rod's end from a
  // tube's side a hair apart. Square is told by the sine of the lean, as two
  // planes are told apart: its cosine stays within 1e-12 of 1 up to a lean
  // of 1.4e-6, where a cap turned 1e-6 about a chord still cuts the other's
  // side in an ellipse rising 1e-5 over the radius, well beyond the finest
  // runs' tolerance, and the meshes' crossing along the rim broke into
  // hundreds of pieces.
  if (square_to_axis(*m)) return std::nullopt;
  return ellipse_of(*m);
}

std::optional<PlaneCylinderEllipse> grazing_rim_circle(const geometry::Surface& a, const geometry::Surface& b,
                                                       std::span<const GeometricWire> plane_edges,
                                                       const BoundaryIndex& cylinder, double tau,
                                                       core::Point3 origin) {
  const std::optional<PlaneAndSide> m = plane_and_side(a, b);
  if (!m || !square_to_axis(*m)) return std::nullopt;
  const std::optional<PlaneCylinderEllipse> e = ellipse_of(*m);
  if (!e) return std::nullopt;
  const CrossedRims rims = crossed_rims(plane_edges, {e->side.centre, e->side.axis, e->side.radius}, e->plane_normal,
                                        kCrossedCylindersReach * tau, kGrazingSine, origin);
  // A rim about the side's own axis a few tolerances off the circle (told
  // apart from it): the circle keeps that distance all round, within the
  // rim's chords' sagitta of them.
  const bool beside_concentric = std::any_of(rims.concentric.begin(), rims.concentric.end(), [&](const auto& rim) {
    const double gap = std::abs(rim.radius - e->radius);
    return gap > tau && gap <= kParallelRimProbe * tau;
  });
  if (!beside_concentric && (rims.parallel.empty() || rims.crossings.empty())) return std::nullopt;
  // A circle along the cylinder face's own rim (a bore's cap on the other's
  // end plane) is the paths' that take circles.
  const bool along = cylinder.any_near(e->centre, e->major + tau, [&](std::span<const Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (near_ellipse(*e, points[i], tau) && near_ellipse(*e, points[i + 1], tau)) return true;
    }
    return false;
  });
  if (along) return std::nullopt;
  return e;
}

bool ellipse_along_boundary(const PlaneCylinderEllipse& e, const BoundaryIndex& plane, const BoundaryIndex& cylinder,
                            double tau) {
  const auto along = [&](std::span<const Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (near_ellipse(e, points[i], tau) && near_ellipse(e, points[i + 1], tau)) return true;
    }
    return false;
  };
  const double reach = e.major + tau;
  return plane.any_near(e.centre, reach, along) || cylinder.any_near(e.centre, reach, along);
}

PlaneCylinderArcs plane_cylinder_arcs(const PlaneCylinderEllipse& e, CircleFace plane,
                                                     CircleFace cylinder, std::span<const GeometricWire> plane_edges,
                                                     const geometry::Surface& side, double tau,
                                                     core::Point3 origin) {
  // The ellipse bends most at the ends of its long axis, r over the cosine
  // from the axis: each chord spans the angle that keeps its middle within
  // kChordSagittaShare of tau there.
  const double longest = std::max(e.radius, e.major);
  const double sagitta = kChordSagittaShare * tau;
  const double step = sagitta < longest ? std::acos(1.0 - sagitta / longest) * 2.0 : std::numbers::pi;
  // A rim of the planar face whose cylinder crosses the side at a grazing
  // angle runs along the ellipse farther than the rounding tells the two
  // apart: its crossings are where it passes the planes the two cylinders
  // cross in, or their lines where the axes are parallel (crossed_rims),
  // and the sign of its chords' ends off the side, which the rounding sets
  // along the whole stretch, places none.
  const CrossedRims rims = crossed_rims(plane_edges, {e.side.centre, e.side.axis, e.side.radius}, e.plane_normal,
                                        kCrossedCylindersReach * tau, kGrazingSine, origin);
  const std::vector<EllipseCrossing> crossings =
      ellipse_crossing_angles(e, plane.boundary, cylinder.boundary, plane_edges, side, rims, tau);
  if (crossings.empty()) {
    // Off both boundaries the ellipse lies wholly inside the faces or
    // wholly outside them: the point over the middle of the side's arc
    // tells (the arc's ends are where its seams lie, which the ellipse may
    // touch).
    if (!inside_plane_and_side(e, plane, cylinder, rims, e.at(0.5 * e.arc_angle), tau)) return {};
    const double chords = std::clamp(std::ceil(kEllipseTurn / step), kEllipseMinChords, kEllipseMaxChords);
    if (!std::isfinite(chords)) return {};
    std::vector<Point3> out;
    const auto count = static_cast<std::size_t>(chords);
    out.reserve(count + 1);
    for (std::size_t k = 0; k < count; ++k) out.push_back(e.at(kEllipseTurn * static_cast<double>(k) / chords));
    out.push_back(out.front());
    PlaneCylinderArcs whole;
    whole.polylines.push_back(std::move(out));
    return whole;
  }
  PlaneCylinderArcs out;
  for (const EllipseArc& arc : ellipse_arcs_inside_both(e, plane, cylinder, rims, crossings, tau)) {
    const double span = arc.to - arc.from;
    const double least = std::max(2.0, std::ceil(kEllipseMinChords * span / kEllipseTurn));
    const double chords = std::clamp(std::ceil(span / step), least, kEllipseMaxChords);
    if (!std::isfinite(chords)) continue;
    const auto count = static_cast<std::size_t>(chords);
    std::vector<Point3> points;
    points.reserve(count + 1);
    for (std::size_t k = 0; k <= count; ++k) points.push_back(e.at(arc.from + span * static_cast<double>(k) / chords));
    points.front() = crossings[arc.first].on_boundary;
    points.back() = crossings[arc.last].on_boundary;
    for (const std::size_t end : {arc.first, arc.last}) {
      if (crossings[end].unsure > 0.0) out.unsure.push_back({crossings[end].on_boundary, crossings[end].unsure});
    }
    out.polylines.push_back(std::move(points));
  }
  return out;
}

}  // namespace lv::boolean
