/*
 * Builds the curves and edges of profiles, then joins finished wires into planar faces. Circular
 * shapes share one route: an arc of the unit circle is made first, and a matrix holding radius,
 * directions and centre maps its control points into place. Cubic chains get knots spaced so that
 * a smooth joint can lose one, and remove_knot then takes it out. attach_plane compares vertices
 * by identity, not position, so neighbouring edges have to be built on the same vertex object. Bad
 * arc or wire geometry comes back as a ModelingError, while a wrong chain point count throws.
 */
#include "kernel/modeling/profile_edges.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/planar_loops.hpp"

namespace lv::modeling {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using core::Vector4;

// Two of an arc's three points closer than this fraction of the largest
// distance between them count as one point; three points whose chords span
// a sine below it count as collinear. Only guards the circumcentre against
// division by (nearly) zero: profile arcs are screened by their own, coarser
// collinearity test first.
constexpr double kArcDegeneracy = 1e-12;

// Angle bounds of the four quarter arcs of a circle wire, as doubles.
constexpr double kQuarterAngles[5] = {0.0, 1.5707963267948966, 3.141592653589793, 4.71238898038469,
                                      6.283185307179586};

// Knot spacing of a cubic chain: the handle ratio at a joint is clamped to
// [kMinHandleRatio, kMaxHandleRatio].
constexpr double kMinHandleRatio = 0.001;
// The clamp holds per joint, but the span lengths multiply along the chain and can drift further.
// Handles of 0.001 and 10 give a ratio of 10000, cut to 1000, so the derivatives no longer match
// there.
constexpr double kMaxHandleRatio = 1000.0;

// Directions get a last component of 0 and the origin 1, so a weighted control point picks up the
// origin times its own weight and stays a valid rational point.
core::Matrix4 frame_matrix(Vector3 x, Vector3 y, Vector3 z, Point3 origin) {
  return {core::extend(x, 0.0), core::extend(y, 0.0), core::extend(z, 0.0), core::to_homogeneous(origin)};
}

}  // namespace

// Does not compare the positions itself; segments_to_wire has already refused neighbouring points
// within its tolerance.
topology::Edge new_edge_checked(const topology::Vertex& front, const topology::Vertex& back) {
  const Point3 p = front.point();
  const Point3 q = back.point();
  return topology::Edge::make(front, back, geometry::Line{p, q});
}

std::expected<topology::Edge, ModelingError> new_arc_edge(const topology::Vertex& front,
                                                        const topology::Vertex& back, Point3 through) {
  const Point3 s = front.point();
  const Point3 e = back.point();
  const Vector3 u = s - through;
  const Vector3 v = e - through;
  const double lu = core::magnitude(u);
  const double lv = core::magnitude(v);
  const double lc = core::magnitude(e - s);
  // The longest chord is the yardstick, which makes the coincidence test independent of model
  // size: with a spread of 10, each chord must exceed 1e-11.
  const double spread = std::max({lu, lv, lc});
  // Written so that NaN lengths fail as well.
  if (!(spread > 0.0) || !std::isfinite(spread) || !(std::min({lu, lv, lc}) > kArcDegeneracy * spread)) {
    return std::unexpected(ModelingError{DegenerateArcTangent{}});
  }
  const Vector3 w = core::cross(v, u);
  const double lw = core::magnitude(w);
  // lw is lu * lv times the sine of the angle at the through point, so this bounds the sine alone,
  // whatever the chord lengths.
  if (!(lw > kArcDegeneracy * lu * lv)) return std::unexpected(ModelingError{ArcTangentParallelToChord{}});

  // Circumcentre relative to the through point: with a = S - T, b = E - T,
  // ((|a|^2 b - |b|^2 a) x (a x b)) / (2 |a x b|^2).
  const Vector3 axb = core::cross(u, v);
  const Point3 c = through + core::cross(u * core::magnitude2(v) * -1.0 + v * core::magnitude2(u), axb) /
                                 (2.0 * core::magnitude2(axb));
  const Vector3 n = w / lw;
  // beta is the angle at the through point, and the inscribed angle theorem makes the sweep 2 pi -
  // 2 beta. For S = (1, 0), T = (0, 1), E = (-1, 0), beta is pi/2 and the sweep pi,
  // counter-clockwise about +z around the centre (0, 0).
  const double beta = std::atan2(lw, core::dot(u, v));
  const double sweep = 2.0 * (std::numbers::pi - beta);
  if (!core::all_finite(c) || !core::all_finite(n) || !std::isfinite(sweep)) {
    return std::unexpected(ModelingError{DegenerateArcTangent{}});
  }
  // x is left at radius length and n is a unit vector normal to it, so cross(n, x) has the same
  // length and the unit arc scales to a true circle starting at s.
  const Vector3 x = s - c;
  const geometry::NurbsCurve curve = framed_arc_curve({0.0, sweep, frame_matrix(x, core::cross(n, x), n, c), true});
  return topology::Edge::make(front, back, curve);
}

geometry::NurbsCurve framed_arc_curve(const FramedArc& arc) {
  geometry::NurbsCurve curve = geometry::nurbs_circle_arc(arc.theta0, arc.theta1);
  for (Vector4& p : curve.control_points) p = arc.frame * p;
  if (!arc.forward) {
    // Knots and control points must be reversed together; reversing one alone would change the
    // shape whenever the knots are unevenly spaced.
    geometry::knot_vector_invert(curve.knot_vec);
    std::reverse(curve.control_points.begin(), curve.control_points.end());
  }
  return curve;
}

geometry::NurbsCurve arc_in_frame(double theta, Vector3 x, Vector3 y, Vector3 axis, Point3 center) {
  return framed_arc_curve({0.0, theta, frame_matrix(x, y, axis, center), true});
}

topology::Wire circle_wire(Point3 point, Point3 center, Vector3 axis) {
  // Relies on a unit axis: h is then the point's height above the centre, and removing it leaves r
  // perpendicular to the axis with the radius as its length.
  const double h = core::dot(point - center, axis);
  const Point3 c = center + axis * h;
  const Vector3 r = point - c;
  const Vector3 s = core::cross(axis, r);
  const core::Matrix4 m = frame_matrix(r, s, axis, c);
  std::vector<topology::Vertex> vertices;
  vertices.reserve(4);
  for (int k = 0; k < 4; ++k) {
    // The double values of cos and sin at the quarter angles, so that the
    // vertices carry the same 1e-16 terms as the arcs' first control points.
    const double t = kQuarterAngles[k];
    vertices.emplace_back(core::to_point(m * Vector4{std::cos(t), std::sin(t), 0.0, 1.0}));
  }
  topology::Wire wire;
  for (int k = 0; k < 4; ++k) {
    const auto curve = framed_arc_curve({kQuarterAngles[k], kQuarterAngles[k + 1], m, true});
    // The modulo ends the fourth edge on the first vertex object itself, which the identity test
    // in attach_plane needs to see the wire as closed.
    wire.edges.push_back(topology::Edge::make(vertices[k], vertices[(k + 1) % 4], curve));
  }
  return wire;
}

geometry::NurbsCurve cubic_chain_curve(const PlaneFrame& frame, std::span<const Point2> points) {
  if (points.size() < 4 || (points.size() - 1) % 3 != 0) {
    throw core::KernelFault("a cubic chain needs 3k + 1 control points with k >= 1");
  }
  const std::size_t k = (points.size() - 1) / 3;
  std::vector<double> knots{0.0, 0.0, 0.0, 0.0};
  double scale = 1.0;
  double t = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    if (j > 0) {
      const double incoming = core::distance(points[3 * j - 1], points[3 * j]);
      const double outgoing = core::distance(points[3 * j], points[3 * j + 1]);
      // A cubic's end derivative is three times its handle over its span length. Handles of 1 and
      // 2 give spans of 1 and 2, hence equal speeds and knots 0, 1/3, 1. A zero handle has no
      // usable ratio and keeps the previous span length.
      const double ratio = incoming > 0.0 && outgoing > 0.0 ? outgoing / incoming : 1.0;
      scale *= std::min(kMaxHandleRatio, std::max(kMinHandleRatio, ratio));
    }
    t += scale;
    // Three copies at a joint and four at each end give 3k + 5 knots, the 3k + 1 points plus the
    // order 4.
    knots.insert(knots.end(), j + 1 == k ? 4 : 3, t);
  }
  for (double& knot : knots) knot /= t;
  std::vector<Vector4> control;
  control.reserve(points.size());
  for (const Point2& q : points) control.push_back(core::to_homogeneous(frame.point(q)));
  geometry::NurbsCurve curve{geometry::knot_vector_from_vec(std::move(knots)), std::move(control)};
  if (k >= 2) {
    // A removal shifts the later indices, so the scan restarts from the end; it finishes because
    // each success shortens the knot vector.
    for (bool removed = true; removed;) {
      removed = false;
      for (std::size_t r = curve.knot_vec.size() - 1; r >= 1 && !removed; --r) removed = remove_knot(curve, r);
    }
  }
  return curve;
}

bool remove_knot(geometry::NurbsCurve& curve, std::size_t r) {
  const std::vector<double>& u = curve.knot_vec.knots;
  std::vector<Vector4>& p = curve.control_points;
  const std::size_t n = p.size();
  if (u.size() <= n) return false;
  const std::size_t order = u.size() - n;
  // Only interior knots qualify; the end knots that clamp the curve to its first and last points
  // are refused.
  if (r < order || r >= n) return false;
  const std::size_t f = r - order;
  std::vector<Vector4> l{p[f]};
  for (std::size_t i = 1; i < order; ++i) {
    const double den = u[r + i] - u[r + i - order];
    const double alpha = std::fabs(den) <= core::kTolerance ? 0.0 : (u[r] - u[r + i - order]) / den;
    if (std::fabs(alpha) <= core::kTolerance) break;
    // Solves knot insertion backwards, each new point from the one before. With knots 0 (four
    // times), 0.5 (three times), 1 (four times) and r = 4, alpha is 1, 1, 0.5, so the last point
    // is p[2] + 2 (p[3] - p[2]), which is compared with p[4].
    l.push_back(l.back() + (p[f + i] - l.back()) / alpha);
  }
  if (!core::near(l.back(), p[r])) return false;
  for (std::size_t i = 1; i < l.size(); ++i) p[f + i] = l[i];
  p.erase(p.begin() + static_cast<std::ptrdiff_t>(r));
  curve.knot_vec.knots.erase(curve.knot_vec.knots.begin() + static_cast<std::ptrdiff_t>(r));
  return true;
}

std::vector<Point3> wire_sample_points(const topology::Wire& wire) {
  std::vector<Point3> out;
  out.reserve(2 * wire.edges.size());
  for (const topology::Edge& e : wire.edges) {
    out.push_back(e.front().point());
    const geometry::Curve curve = e.curve();
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    // The middle point lets a wire of two arcs show its plane, which its two vertices alone could
    // not.
    out.push_back(geometry::curve_subs(curve, (t0 + t1) / 2.0));
  }
  return out;
}

std::expected<topology::Face, ModelingError> attach_plane(std::vector<topology::Wire> wires) {
  std::unordered_set<const void*> earlier;
  std::vector<std::vector<const void*>> starts(wires.size());
  for (std::size_t w = 0; w < wires.size(); ++w) {
    const auto& edges = wires[w].edges;
    if (edges.empty()) return std::unexpected(ModelingError{topology::TopologyError::EmptyWire});
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!edges[i].back().same(edges[(i + 1) % edges.size()].front())) {
        return std::unexpected(ModelingError{topology::TopologyError::NotClosedWire});
      }
    }
    std::unordered_set<const void*> own;
    for (const auto& e : edges) {
      if (!own.insert(e.front().identity()).second) {
        return std::unexpected(ModelingError{topology::TopologyError::NotSimpleWire});
      }
      starts[w].push_back(e.front().identity());
    }
  }
  // A vertex shared by two wires: the face's text for it is the same one.
  for (const auto& wire_starts : starts) {
    for (const void* v : wire_starts) {
      if (earlier.contains(v)) return std::unexpected(ModelingError{topology::TopologyError::NotSimpleWire});
    }
    // Added only after this wire's own check, or its vertices would match themselves.
    earlier.insert(wire_starts.begin(), wire_starts.end());
  }
  std::vector<std::vector<Point3>> samples;
  samples.reserve(wires.size());
  // Sampling has to come before the wires are moved into the face below.
  for (const auto& w : wires) samples.push_back(wire_sample_points(w));
  auto plane = geometry::plane_through_loops(std::move(samples));
  if (!plane) return std::unexpected(ModelingError{WireNotPlanar{}});
  auto face = topology::Face::try_new(std::move(wires), *plane, true);
  if (!face) return std::unexpected(ModelingError{face.error()});
  return std::move(*face);
}

std::optional<Vector3> face_plane_normal(const topology::Face& face) {
  const auto plane = face.surface_cell.with([](const geometry::Surface& s) -> std::optional<geometry::Plane> {
    if (const auto* p = std::get_if<geometry::Plane>(&s)) return *p;
    return std::nullopt;
  });
  if (!plane) return std::nullopt;
  // A reversed face is its plane with the two span points exchanged.
  const Vector3 a = plane->p - plane->o;
  const Vector3 b = plane->q - plane->o;
  // Swapping the factors negates the cross product, so flipping the orientation flag flips the
  // normal.
  return core::normalize(face.orientation ? core::cross(a, b) : core::cross(b, a));
}

}  // namespace lv::modeling
