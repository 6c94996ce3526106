#include "kernel/boolean/coplanar_split.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/cylinder_lines.hpp"
#include "kernel/boolean/ring_index.hpp"
#include "kernel/boolean/vertex_pool.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/cancel/release_on_cancel.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::boolean {

namespace {

constexpr double kParallelSegments = 1e-14;
constexpr double kProperLow = 1e-6;
constexpr double kProperHigh = 0.999999;
constexpr int kNewtonSteps = 30;
constexpr double kConverged = 1e-13;
// Newton steps at most past the convergence test, while they close a gap
// wider than this many units in the last place of the coordinates.
constexpr int kPolishSteps = 3;
constexpr double kPolishRoundingUnits = 8.0;
constexpr double kTangentSine = 1e-6;
constexpr double kSingular = 1e-8;
// Curved faces whose boxes come within this share of the model's size of
// each other are looked at for a common cylinder, cone or sphere.
constexpr double kSheetBoxMargin = 1e-6;
constexpr double kMinScale = 1e-3;
// How far (in tolerances) a crossing of two circles may lie past an edge's
// end along its circle and still be taken at that end: the crossing's
// rounding. Farther on, the other circle passes beside the end: a turned
// ball's meridian crossed the circles of a box corner's two sides 2.4e-4
// and 3.9e-4 past the corner where they meet on the other piece's sphere,
// at a tolerance of 2e-3; split at the corner, it pinched the face between
// them there (its wire passed the corner twice).
constexpr double kBeyondEndShare = 1e-3;

// Segments of a polyline or a ring boxed together where those of two faces
// on one sheet are crossed (run_boxes).
constexpr std::size_t kCrossedRun = 16;

double cross2(core::Vector2 a, core::Vector2 b) { return a.x * b.y - a.y * b.x; }

std::optional<core::Point2> segment_crossing(core::Point2 p0, core::Point2 p1, core::Point2 q0, core::Point2 q1) {
  const core::Vector2 d1 = p1 - p0;
  const core::Vector2 d2 = q1 - q0;
  const double k = cross2(d1, d2);
  if (std::abs(k) < kParallelSegments * core::magnitude(d1) * core::magnitude(d2)) return std::nullopt;
  const core::Vector2 w = q0 - p0;
  const double t = (d2.y * w.x - d2.x * w.y) / k;
  const double s = (w.x * d1.y - w.y * d1.x) / k;
  if (!(t >= 0.0 && t <= 1.0 && s >= 0.0 && s <= 1.0)) return std::nullopt;
  return p0 + d1 * t;
}

// The crossing of two edge curves that Newton's steps from P settle on, the
// end of an edge where the steps are held there (the curves would meet
// beyond it), P itself when the refinement cannot settle otherwise, or none
// when the curves touch tangentially or meet at a singular step. A crossing
// settled on far from P is still the crossing: the polylines of two curves
// that meet at a small angle also cross where the curves only run within a
// tolerance of each other, and such a point, split into both edges, was a
// crossing of the curves that is not there (a ball's meridian and a piece's
// circle then took the sliver between them for one side).
std::optional<core::Point3> refine_crossing(const topology::Edge& ea, const topology::Edge& eb, core::Point3 p,
                                            const CoplanarFrame& frame) {
  const geometry::Curve a = ea.curve();
  const geometry::Curve b = eb.curve();
  auto ta = geometry::curve_search_nearest_parameter(a, p, std::nullopt, kSearchTrials);
  auto tb = geometry::curve_search_nearest_parameter(b, p, std::nullopt, kSearchTrials);
  if (!ta || !tb) return p;
  const auto [a0, a1] = geometry::curve_range_tuple(a);
  const auto [b0, b1] = geometry::curve_range_tuple(b);
  if (a0 > a1 || b0 > b1) throw core::KernelFault("curve range with its lower bound above its upper bound");
  // The curves' points at the parameters, their gap seen in the plane and
  // their derivatives there.
  struct Gap {
    core::Point3 pa;
    core::Point3 pb;
    core::Vector2 r;
    core::Vector2 da;
    core::Vector2 db;
  };
  const auto gap_at = [&](double sa, double sb) {
    const core::Point3 pa = geometry::curve_subs(a, sa);
    const core::Point3 pb = geometry::curve_subs(b, sb);
    return Gap{pa, pb, frame.project(pa) - frame.project(pb), frame.flat(pa, geometry::curve_der(a, sa)),
               frame.flat(pb, geometry::curve_der(b, sb))};
  };
  // A Newton step from the gap g at the parameters sa, sb: its determinant
  // and the parameters it steps to, held to the curves' ranges.
  struct Step {
    double det;
    double sa;
    double sb;
  };
  const auto step_from = [&](const Gap& g, double sa, double sb) {
    const double det = g.da.y * g.db.x - g.da.x * g.db.y;
    return Step{det, std::clamp(sa + (g.r.x * g.db.y - g.r.y * g.db.x) / det, a0, a1),
                std::clamp(sb + (g.r.x * g.da.y - g.r.y * g.da.x) / det, b0, b1)};
  };
  for (int step = 0; step < kNewtonSteps; ++step) {
    Gap g = gap_at(*ta, *tb);
    const double sizes = core::magnitude(g.da) * core::magnitude(g.db);
    if (core::magnitude(g.r) < (core::magnitude(core::to_vector(g.pa)) + 1.0) * kConverged) {
      if (std::abs(cross2(g.da, g.db)) / sizes < kTangentSine) return std::nullopt;
      // The test's share of the distance from the origin is hundreds of
      // roundings there: curves crossing at a grazing angle stood a few
      // 1e-11 apart under it and their crossing 1e-9 along them off (a
      // box's side crossing a cylinder's flush rim, moved 500 out). The
      // steps go on while they close the gap.
      const double rounding =
          kPolishRoundingUnits * std::numeric_limits<double>::epsilon() * (core::magnitude(core::to_vector(g.pa)) + 1.0);
      for (int more = 0; more < kPolishSteps && core::magnitude(g.r) > rounding; ++more) {
        const Step st = step_from(g, *ta, *tb);
        if (!(std::abs(st.det) > kSingular * core::magnitude(g.da) * core::magnitude(g.db))) break;
        const Gap next = gap_at(st.sa, st.sb);
        if (!(core::magnitude(next.r) < core::magnitude(g.r))) break;
        g = next;
        *ta = st.sa;
        *tb = st.sb;
      }
      return g.pa + (g.pb - g.pa) * 0.5;
    }
    const Step st = step_from(g, *ta, *tb);
    if (std::abs(st.det) <= kSingular * sizes) {
      if (std::isfinite(st.det) && sizes > 0.0) return std::nullopt;
      return p;
    }
    *ta = st.sa;
    *tb = st.sb;
  }
  // Steps held at the end of a range that still leave the curves apart
  // seek a crossing beyond that end: the curves meet, if at all, past the
  // edge's vertex, and the polylines crossed beside it only where their
  // chords stray (a ball's seam passing 2.3e-4 beside a box corner's
  // crossing with the sphere, where the corner's circle ends, crossed that
  // circle's polyline 2.6e-3 along it; split there on both sides, the two
  // points stood 6.5e-4 apart, the circle was cut in one operand alone, and
  // the union of the pieces found no boundary shells at any rung). The
  // crossing is then that vertex, which the other curve passes beside.
  const bool held_a = *ta == a0 || *ta == a1;
  const bool held_b = *tb == b0 || *tb == b1;
  const core::Point3 pa = geometry::curve_subs(a, *ta);
  const core::Point3 pb = geometry::curve_subs(b, *tb);
  if (held_a && held_b) return pa + (pb - pa) * 0.5;
  if (held_a) return pa;
  if (held_b) return pb;
  return p;
}

// The circle of an edge whose curve is an arc of one in the plane across
// `normal`, or none.
std::optional<geometry::CircularExtrusion> edge_circle(const topology::Edge& edge, core::Vector3 normal) {
  const geometry::Curve curve = edge.curve();
  const auto* nurbs = std::get_if<geometry::NurbsCurve>(&curve);
  if (nurbs == nullptr) return std::nullopt;
  const double size = core::magnitude(core::to_vector(edge.vertices[0].point())) +
                      core::magnitude(core::to_vector(edge.vertices[1].point()));
  return geometry::nurbs_curve_circle(*nurbs, normal, kCircleFit * (1.0 + size));
}

// Two circles of one plane that are not one circle within tol: their
// crossings, in closed form.
struct DistinctCircles {
  std::array<core::Point3, 2> points{};
  std::size_t count = 0;
  // Whether one of the two is a line (line_circle_crossings).
  bool line = false;
};

// The crossings of two distinct circles that meet, if at all, on a line
// through `mid` along the unit vector `along`, half2 the square of the
// distance from mid to either crossing (not above zero where the line
// misses them): two where the circles cross; none where they lie apart or
// touch, however near, or cross at two points within tol of each other
// (which the split would take for one). Circles that come within the
// tolerance of each other without crossing bound the face between them with
// two wires apart (a hole beside its outer wire, or two outer wires of
// faces side by side), where a vertex of both at their nearest point would
// pinch it (its wire passing that vertex twice, which no face takes).
DistinctCircles circle_crossings_on_line(core::Point3 mid, core::Vector3 along, double half2, double tol) {
  DistinctCircles out;
  if (!(half2 > 0.0) || !std::isfinite(half2)) return out;
  const double half = std::sqrt(half2);
  if (!(2.0 * half >= tol)) return out;
  out.points = {mid + along * half, mid - along * half};
  out.count = 2;
  return out;
}

// The crossings of two circles (both within tol of one plane across the
// unit normal), in closed form, as circle_crossings_on_line takes them on
// their radical line; none also where they are one circle within tol
// (centres and radii within tol), whose edges touch where one's vertices
// lie on the other.
std::optional<DistinctCircles> distinct_circles(const geometry::CircularExtrusion& a,
                                                const geometry::CircularExtrusion& b, core::Vector3 normal,
                                                double tol) {
  const auto line = radical_line(a.centre, a.radius, b.centre, b.radius, normal);
  // Concentric circles of different radii never meet (circles that are
  // not finite tell nothing).
  if (!line) {
    const bool apart = std::abs(a.radius - b.radius) > tol && std::isfinite(core::distance(a.centre, b.centre));
    return apart ? std::optional{DistinctCircles{}} : std::nullopt;
  }
  if (line->gap <= tol && std::abs(a.radius - b.radius) <= tol) return std::nullopt;
  return circle_crossings_on_line(line->mid, line->along, line->half2, tol);
}

// The line of a straight edge lying within tol of the plane across the
// unit `normal` (its two vertices' points, the unit direction between them),
// or none: another curve, or a line that leaves the plane.
struct EdgeLine {
  core::Point3 from;
  core::Vector3 along;
};

std::optional<EdgeLine> edge_line(const topology::Edge& edge, core::Vector3 normal, double tol) {
  const geometry::Curve curve = edge.curve();
  const auto* line = std::get_if<geometry::Line>(&curve);
  if (line == nullptr) return std::nullopt;
  const core::Vector3 d = line->p1 - line->p0;
  const double length = core::magnitude(d);
  if (!(length > 0.0) || !std::isfinite(length) || !(std::abs(core::dot(d, normal)) <= tol)) return std::nullopt;
  return EdgeLine{line->p0, d / length};
}

// The crossings of a line and a circle of one plane, in closed form, as
// circle_crossings_on_line takes them about the foot of the circle's centre
// on the line. A straight edge that leaves an arc at a grazing angle (a
// box's side from a corner on a rim, a hair off the rim's tangent) crosses
// it again a few tolerances on, where the arc's inscribed chords stay
// inside the line and no crossing of the polylines is found: the second
// crossing was split into neither edge, the arrangement's walk came back to
// a half-edge it had walked, and the flush faces were not imprinted at all.
DistinctCircles line_circle_crossings(const EdgeLine& line, const geometry::CircularExtrusion& circle, double tol) {
  const core::Point3 foot = line.from + line.along * core::dot(circle.centre - line.from, line.along);
  const core::Vector3 off = foot - circle.centre;
  DistinctCircles out =
      circle_crossings_on_line(foot, line.along, circle.radius * circle.radius - core::dot(off, off), tol);
  out.line = true;
  return out;
}

// The circle of an edge whose curve is an arc of one on the sphere: the
// plane of three of its points a third of its range apart, the arc within
// kCircleFit of that plane and circle, and the circle within tol of the
// sphere (its centre on the sphere's axis across the plane, its radius the
// section's). None for any other curve, or an arc too short to span a plane.
std::optional<geometry::CircularExtrusion> sphere_edge_circle(const topology::Edge& edge, const SphereSheet& sphere,
                                                              double tol) {
  const geometry::Curve curve = edge.curve();
  const auto* nurbs = std::get_if<geometry::NurbsCurve>(&curve);
  if (nurbs == nullptr) return std::nullopt;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  if (!(t1 > t0)) return std::nullopt;
  const core::Point3 p0 = geometry::curve_subs(curve, t0);
  const core::Point3 p1 = geometry::curve_subs(curve, t0 + (t1 - t0) / 3.0);
  const core::Point3 p2 = geometry::curve_subs(curve, t0 + 2.0 * (t1 - t0) / 3.0);
  const core::Vector3 n = core::cross(p1 - p0, p2 - p0);
  const double length = core::magnitude(n);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  const double size = core::magnitude(core::to_vector(edge.vertices[0].point())) +
                      core::magnitude(core::to_vector(edge.vertices[1].point()));
  auto circle = geometry::nurbs_curve_circle(*nurbs, n / length, kCircleFit * (1.0 + size));
  if (!circle) return std::nullopt;
  const core::Vector3 off = circle->centre - sphere.centre;
  const double along = core::dot(off, circle->axis);
  const double aside = core::magnitude(off - circle->axis * along);
  const double section = std::sqrt(std::max(0.0, sphere.radius * sphere.radius - along * along));
  if (!(aside <= tol) || !(std::abs(circle->radius - section) <= tol)) return std::nullopt;
  return circle;
}

// The crossings of two circles of one sphere that are not one circle
// within tol (centres and radii within tol), in closed form, as
// circle_crossings_on_line takes them where the line their planes share
// meets the sphere. Circles of parallel planes never meet.
std::optional<DistinctCircles> distinct_sphere_circles(const geometry::CircularExtrusion& a,
                                                       const geometry::CircularExtrusion& b,
                                                       const SphereSheet& sphere, double tol) {
  if (core::distance(a.centre, b.centre) <= tol && std::abs(a.radius - b.radius) <= tol) return std::nullopt;
  const core::Vector3 line = core::cross(a.axis, b.axis);
  const double sine2 = core::dot(line, line);
  if (!(sine2 > 0.0) || !std::isfinite(sine2)) return DistinctCircles{};
  // The planes' offsets from the centre along their normals, and the point
  // of their line nearest the centre.
  const double ha = core::dot(a.axis, a.centre - sphere.centre);
  const double hb = core::dot(b.axis, b.centre - sphere.centre);
  const double k = core::dot(a.axis, b.axis);
  const core::Vector3 foot = a.axis * ((ha - k * hb) / sine2) + b.axis * ((hb - k * ha) / sine2);
  return circle_crossings_on_line(sphere.centre + foot, line / std::sqrt(sine2),
                                  sphere.radius * sphere.radius - core::dot(foot, foot), tol);
}

// Whether a point p of the edge's circle lies beyond an end of the edge
// within tol of it: farther on along the circle than the end by more than
// kBeyondEndShare of tol (a crossing found at the very end, to its
// rounding, is at the end).
bool beyond_an_end(const geometry::Curve& curve, core::Point3 p, double tol) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  for (const auto& [t, outward] : {std::pair{t0, -1.0}, std::pair{t1, 1.0}}) {
    const core::Point3 end = geometry::curve_subs(curve, t);
    if (!(core::distance(p, end) < tol)) continue;
    const core::Vector3 d = geometry::curve_der(curve, t) * outward;
    const double length = core::magnitude(d);
    if (length > 0.0 && core::dot(p - end, d) / length > kBeyondEndShare * tol) return true;
  }
  return false;
}

// Whether a point p of the edge's circle lies within tol of the edge: of an
// end but not beyond it (beyond_an_end), or of the curve's point nearest to
// it inside the range.
bool near_edge(const topology::Edge& edge, core::Point3 p, double tol) {
  const geometry::Curve curve = edge.curve();
  if (beyond_an_end(curve, p, tol)) return false;
  if (core::distance(p, edge.vertices[0].point()) < tol || core::distance(p, edge.vertices[1].point()) < tol) {
    return true;
  }
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const auto t = geometry::curve_search_nearest_parameter(curve, p, std::nullopt, kSearchTrials);
  return t && t0 <= *t && *t <= t1 && core::distance(geometry::curve_subs(curve, *t), p) < tol;
}

std::optional<FaceSheet> plane_sheet(const topology::Face& face) {
  if (auto plane = face_plane(face.surface_cell, face.orientation)) return FaceSheet{*plane};
  return std::nullopt;
}

api::BoundingBox grown(api::BoundingBox box, const api::BoundingBox& by, double margin) {
  box.min = {std::min(box.min.x, by.min.x - margin), std::min(box.min.y, by.min.y - margin),
             std::min(box.min.z, by.min.z - margin)};
  box.max = {std::max(box.max.x, by.max.x + margin), std::max(box.max.y, by.max.y + margin),
             std::max(box.max.z, by.max.z + margin)};
  return box;
}

// A box holding a curved face: its vertices with its surface's control net
// or, for other surfaces, the surface over its boundary's parameters; none
// when neither is known.
std::optional<api::BoundingBox> curved_face_box(const topology::Face& face) {
  std::optional<api::BoundingBox> surface = face_control_box(face);
  if (!surface) surface = adapter::face_surface_box(face);
  if (!surface) return std::nullopt;
  api::BoundingBox box = *surface;
  for (const topology::Wire& w : face.boundaries) {
    for (const topology::Edge& e : w.edges) {
      const core::Point3 p = e.front().point();
      box = grown(box, api::BoundingBox{p, p}, 0.0);
    }
  }
  return box;
}

// Faces without a box may meet anything.
bool boxes_meet(const std::optional<api::BoundingBox>& a, const std::optional<api::BoundingBox>& b, double margin) {
  if (!a || !b) return true;
  return a->min.x <= b->max.x + margin && b->min.x <= a->max.x + margin && a->min.y <= b->max.y + margin &&
         b->min.y <= a->max.y + margin && a->min.z <= b->max.z + margin && b->min.z <= a->max.z + margin;
}

const topology::Edge& edge_at(std::span<const topology::Edge> edges, std::size_t i) {
  if (i >= edges.size()) throw core::KernelFault("out of bounds access");
  return edges[i];
}

// The box of some plane points, to pass over work that cannot find
// anything: a point beyond a ring's box by more than the reach is neither
// inside the ring nor within the reach of it, and two segments whose boxes
// lie apart do not cross. Boxes are only trusted with finite coordinates,
// and "beyond" takes a margin far above the rounding of the tests.
struct Box2 {
  core::Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  core::Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  bool finite = true;

  void add(core::Point2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) finite = false;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  [[nodiscard]] bool empty() const { return !(lo.x <= hi.x && lo.y <= hi.y); }

  [[nodiscard]] double margin(double reach) const {
    constexpr double kMarginShare = 1e-9;
    return kMarginShare * (1.0 + std::abs(reach) + std::max({std::abs(lo.x), std::abs(lo.y), std::abs(hi.x),
                                                              std::abs(hi.y)}));
  }
  // Whether p lies beyond the box by more than reach (with the margin).
  [[nodiscard]] bool beyond(core::Point2 p, double reach) const {
    if (!finite || empty()) return false;
    const double m = reach + margin(reach) + 1e-9 * std::max(std::abs(p.x), std::abs(p.y));
    return p.x < lo.x - m || p.x > hi.x + m || p.y < lo.y - m || p.y > hi.y + m;
  }
  // Whether the boxes lie apart by more than reach (with the margin).
  [[nodiscard]] bool apart(const Box2& o, double reach) const {
    if (!finite || !o.finite || empty() || o.empty()) return false;
    const double m = reach + margin(reach) + o.margin(reach);
    return o.lo.x > hi.x + m || lo.x > o.hi.x + m || o.lo.y > hi.y + m || lo.y > o.hi.y + m;
  }
};

Box2 box_of(std::span<const core::Point2> points) {
  Box2 b;
  for (const core::Point2& p : points) b.add(p);
  return b;
}

Box2 box_of_rings(std::span<const Ring> rings) {
  Box2 b;
  for (const Ring& r : rings) {
    for (const core::Point2& p : r) b.add(p);
  }
  return b;
}

Box2 segment_box(core::Point2 a, core::Point2 b) {
  Box2 out;
  out.add(a);
  out.add(b);
  return out;
}

// The boxes of each run of kCrossedRun consecutive segments, from the
// segments' boxes. A box apart from a run's box is apart from each of its
// segments' (their margins are no larger), so that segments are crossed
// only where a segment's box meets a run's, and every pair that is tried
// is tried in the same order as before: two faces' arcs on one sphere at a
// fine tolerance, some thousand segments each, were tried pair by pair.
std::vector<Box2> run_boxes(std::span<const Box2> segments) {
  std::vector<Box2> out;
  out.reserve(segments.size() / kCrossedRun + 1);
  for (std::size_t k = 0; k < segments.size(); k += kCrossedRun) {
    Box2 run;
    for (std::size_t m = k; m < std::min(k + kCrossedRun, segments.size()); ++m) {
      const Box2& b = segments[m];
      if (!b.finite) run.finite = false;
      if (b.empty()) continue;
      run.add(b.lo);
      run.add(b.hi);
    }
    out.push_back(run);
  }
  return out;
}

// The samples of overlap_sample_points, with an index of the rings at the
// same tolerance, appended to `out` in their order up to the first for
// which `stop` holds (all of them where none does); whether one did. The
// candidates are made and tried one by one: a pair of faces that overlap
// finds its first sample in both long before the thousands beside a long
// boundary are all read.
template <class Stop>
bool sample_points_until(std::span<const Ring> rings, const RingIndex& index, double tol,
                         std::vector<core::Point2>& out, const Stop& stop) {
  bool any = false;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double xmin = inf, xmax = -inf, ymin = inf, ymax = -inf;
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      any = true;
      const core::Point2 p = r[i];
      xmin = core::fmin_skip_nan(xmin, p.x);
      xmax = core::fmax_skip_nan(xmax, p.x);
      ymin = core::fmin_skip_nan(ymin, p.y);
      ymax = core::fmax_skip_nan(ymax, p.y);
    }
  }
  if (!any) return false;
  const auto take = [&](core::Point2 c) {
    if (!index.inside(c) && !index.near(c)) return false;
    out.push_back(c);
    return stop(c);
  };
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const core::Point2 p = r[i];
      const core::Vector2 d = r[(i + 1) % r.size()] - p;
      const double l = core::magnitude(d);
      if (!(l >= tol)) continue;
      // Offset by a share of the segment, and, where that is more than four
      // tolerances, by four tolerances as well: a band of overlap narrower
      // than the share of a long segment lies between the two faces'
      // parallel boundaries, where nothing crosses. Coaxial cylinders of
      // one radius overlapping end to end by 3.1e-4 have their shared side
      // bounded by cap circles divided into chords 0.064 long; offset by
      // 6.4e-4 from them, no sample lay in the band and the sides were
      // never imprinted (the intersection refused at every rung, a cut
      // 0.034 off).
      const double share = 0.01 * l;
      const double clear = 4.0 * tol;
      const core::Vector2 normal = core::Vector2{-d.y, d.x} / l;
      const auto beside = [&](double h) {
        for (const double f : {0.25, 0.5, 0.75}) {
          if (take(p + d * f + normal * h) || take(p + d * f - normal * h)) return true;
        }
        return false;
      };
      if (beside(std::isnan(clear) ? share : std::max(share, clear))) return true;
      if (share > clear && beside(clear)) return true;
    }
  }
  for (int k = 1; k <= 7; ++k) {
    for (int l = 1; l <= 7; ++l) {
      if (take({xmin + k * (xmax - xmin) / 8, ymin + l * (ymax - ymin) / 8})) return true;
    }
  }
  return false;
}

std::size_t ring_points(std::span<const Ring> rings) {
  std::size_t n = 0;
  for (const Ring& r : rings) n += r.size();
  return n;
}

// The overlap test of one pipeline's coplanar faces, with what it reads of
// a first-operand face (its frame, its rings there and their sample
// points) kept while the second operand's faces are tried against it.
class OverlapTester {
 public:
  explicit OverlapTester(const OverlapContext& context) : ctx_(context) {}

  bool overlap(std::size_t i, std::size_t j);

 private:
  struct FirstFace {
    std::optional<SheetFrame> frame;
    std::vector<Ring> rings;
    Box2 box;
    // Read the first time a pair needs them (see overlap).
    std::optional<std::vector<core::Point2>> samples;
    std::optional<RingIndex> index;
    // The samples' order by x, and a bound on the size of their
    // coordinates (see samples_near), made with the samples.
    std::vector<std::uint32_t> by_x;
    std::vector<std::uint32_t> unsorted;
    double sample_size = 0.0;
    // The rings' segments and their boxes, made the first time a pair
    // tries them.
    std::optional<std::vector<std::pair<core::Point2, core::Point2>>> segments;
    std::vector<Box2> segment_boxes;
  };
  static void read_samples(FirstFace& f, double tol);
  template <class Test>
  static bool any_sample_near(const FirstFace& f, const Box2& box, const Test& test);
  FirstFace& frame_of(std::size_t i);
  FirstFace& rings_of(std::size_t i);
  std::vector<Ring> polygons(const topology::Face& face, const CoplanarFrame& frame) const {
    return ctx_.divisions ? face_polygons_2d(face, frame, *ctx_.divisions) : face_polygons_2d(face, frame, ctx_.tol);
  }

  const OverlapContext& ctx_;
  std::optional<std::size_t> cached_;
  FirstFace first_;
};

OverlapTester::FirstFace& OverlapTester::frame_of(std::size_t i) {
  if (cached_ == i) return first_;
  first_ = FirstFace{};
  cached_ = i;
  first_.frame = SheetFrame::of(*ctx_.sheets_first[i], ctx_.first[i]);
  return first_;
}

// The rings are read when a pair first gets as far as them, as each pair
// would read them.
OverlapTester::FirstFace& OverlapTester::rings_of(std::size_t i) {
  FirstFace& f = frame_of(i);
  if (f.index) return f;
  f.rings = polygons(ctx_.first[i], *f.frame);
  f.box = box_of_rings(f.rings);
  f.index.emplace(f.rings, ctx_.tol);
  return f;
}

bool OverlapTester::overlap(std::size_t i, std::size_t j) {
  if (i >= ctx_.sheets_first.size() || j >= ctx_.sheets_second.size()) {
    throw core::KernelFault("out of bounds access");
  }
  const auto& pi = ctx_.sheets_first[i];
  const auto& pj = ctx_.sheets_second[j];
  if (!pi || !pj) return false;
  // Two planar faces lie on one sheet where each lies within the tolerance
  // of the other's plane: planes a hair apart in angle part across the
  // faces by more than their origins' offset tells. A box's face and its
  // copy's, turned 1.3e-8 rad and spread 2.5 tolerances apart, were
  // imprinted as one face, the run's coincidence tolerance took the
  // neighbours' crossings along their edges for the edges, and no rung
  // closed the shells.
  const auto* plane_i = std::get_if<FacePlane>(&*pi);
  const auto* plane_j = std::get_if<FacePlane>(&*pj);
  if (plane_i && plane_j) {
    if (!faces_within_planes(ctx_.first[i], *plane_i, ctx_.second[j], *plane_j, ctx_.tol)) return false;
  } else if (!same_sheet(*pi, *pj, ctx_.tol)) {
    return false;
  }
  // Faces on one sheet are compared in earnest: a plate's face with
  // thousands of holes against each of a thousand tools' caps.
  cancel::check_cancelled();
  if (!frame_of(i).frame) return false;
  const topology::Face& face_i = ctx_.first[i];
  const topology::Face& face_j = ctx_.second[j];
  // A sphere face's frame chosen for this partner, where the plain frames
  // do not both fit.
  std::optional<FirstFace> tilted;
  if (!std::holds_alternative<FacePlane>(*pi)) {
    // Both faces are seen in the frames of both (each is arranged in its
    // own), and must develop there.
    const auto develops = [&](const topology::Face& face, const CoplanarFrame& frame, bool is_partner) {
      return ctx_.divisions ? face_develops(face, frame, *ctx_.divisions, is_partner)
                            : face_develops(face, frame, ctx_.tol, is_partner);
    };
    const auto develop = [&](const CoplanarFrame& own, const CoplanarFrame& partner) {
      return develops(face_i, own, false) && develops(face_j, own, true) && develops(face_i, partner, true) &&
             develops(face_j, partner, false);
    };
    const auto partner = SheetFrame::of(*pj, face_j);
    if (!partner || !develop(*first_.frame, *partner)) {
      if (!std::holds_alternative<SphereSheet>(*pi)) return false;
      auto own = SheetFrame::of(*pi, face_i, std::span(&face_j, 1), ctx_.tol);
      const auto other = SheetFrame::of(*pj, face_j, std::span(&face_i, 1), ctx_.tol);
      if (!own || !other || !develop(*own, *other)) return false;
      tilted.emplace();
      tilted->frame = std::move(own);
      tilted->rings = polygons(face_i, *tilted->frame);
      tilted->box = box_of_rings(tilted->rings);
      tilted->index.emplace(tilted->rings, ctx_.tol);
    }
  }
  const double tol = ctx_.tol;
  FirstFace& fi = tilted ? *tilted : rings_of(i);
  const CoplanarFrame& own = *fi.frame;
  const std::vector<Ring>& ri = fi.rings;
  const auto rj = polygons(face_j, own);
  const Box2 bj = box_of_rings(rj);
  // Inside both faces and near no more than one boundary: a point a
  // tolerance clear of one face's boundary inside it lies in the interior
  // the other face shares there. Faces that only abut along an edge (or
  // overlap there by less than a tolerance) have no such point, since it
  // lies near both; a face narrower than two tolerances has no point clear
  // of its own boundary, and lying within its partner it still shares
  // interior with it (a half cap 1.2 tolerances wide on the other piece's
  // sphere, cut off by that piece's meridian). The tests are pure, so the
  // smaller face's go first, after the boxes.
  const bool j_first = ring_points(rj) <= ring_points(ri);
  const RingIndex index_j(rj, tol);
  const auto in_both = [&](core::Point2 p) {
    if (fi.box.beyond(p, 0.0) || bj.beyond(p, 0.0)) return false;
    const RingIndex& a = j_first ? index_j : *fi.index;
    const RingIndex& b = j_first ? *fi.index : index_j;
    if (!a.inside(p) || !b.inside(p)) return false;
    return !a.near(p) || !b.near(p);
  };
  // Either face's sample points in both answer the same (the tests are
  // pure), so the smaller face's samples are tried first as well: a tool cap
  // on a plate's face answers from its own few samples, and the plate's
  // (six beside every segment of its hundreds of hole circles) are read only
  // for a partner that none of its own samples finds inside both.
  const auto first_samples_in_both = [&] {
    if (!fi.samples) read_samples(fi, tol);
    return any_sample_near(fi, bj, in_both);
  };
  // The second face's samples are read until one lies in both (all of
  // them where none does, for the sliver test below).
  std::optional<std::vector<core::Point2>> samples_j;
  const auto second_samples_in_both = [&] {
    samples_j.emplace();
    return sample_points_until(rj, index_j, tol, *samples_j, in_both);
  };
  if (j_first ? second_samples_in_both() || first_samples_in_both()
              : first_samples_in_both() || second_samples_in_both()) {
    return true;
  }
  const auto segments_j = ring_segments(rj);
  std::vector<Box2> boxes_j;
  boxes_j.reserve(segments_j.size());
  for (const auto& [b0, b1] : segments_j) boxes_j.push_back(segment_box(b0, b1));
  if (!fi.segments) {
    fi.segments = ring_segments(ri);
    fi.segment_boxes.reserve(fi.segments->size());
    for (const auto& [a0, a1] : *fi.segments) fi.segment_boxes.push_back(segment_box(a0, a1));
  }
  const std::vector<Box2> runs_j = run_boxes(boxes_j);
  for (std::size_t n = 0; n < fi.segments->size(); ++n) {
    const auto& [a0, a1] = (*fi.segments)[n];
    const Box2& ba = fi.segment_boxes[n];
    if (ba.apart(bj, 0.0)) continue;
    for (std::size_t r = 0; r < runs_j.size(); ++r) {
      if (ba.apart(runs_j[r], 0.0)) continue;
      for (std::size_t k = r * kCrossedRun; k < std::min((r + 1) * kCrossedRun, segments_j.size()); ++k) {
        if (ba.apart(boxes_j[k], 0.0)) continue;
        const auto& [b0, b1] = segments_j[k];
        const core::Vector2 da = a1 - a0;
        const core::Vector2 db = b1 - b0;
        const double w = cross2(da, db);
        if (std::abs(w) < core::magnitude(da) * kParallelSegments * core::magnitude(db)) continue;
        const double t = cross2(b0 - a0, db) / w;
        const double s = cross2(b0 - a0, da) / w;
        if (t >= 0 && t <= 1 && s >= 0 && s <= 1 && t > kProperLow && t < kProperHigh && s > kProperLow &&
            s < kProperHigh) {
          return true;
        }
      }
    }
  }
  // A face narrower than its samples' offsets and grid steps may have none
  // of them inside it, and lie inside the other face all the same: its
  // point clear of its boundary by a share of the tolerance stands for its
  // interior. A lens 1.2 tolerances high between a circle of one piece of
  // a ball and the other piece's meridian, in the middle of a face of that
  // piece, paired with nothing and was kept beside that face's cover of
  // it: the union's shells were not closed. Asked last, of pairs nothing
  // else found overlapping.
  const auto sliver_in_both = [&](const std::vector<Ring>& rings, const RingIndex& index,
                                  std::span<const core::Point2> samples) {
    const auto p = sliver_sample_point(rings, index, samples, tol);
    return p && in_both(*p);
  };
  if (!fi.samples) read_samples(fi, tol);
  return j_first ? sliver_in_both(rj, index_j, *samples_j) || sliver_in_both(ri, *fi.index, *fi.samples)
                 : sliver_in_both(ri, *fi.index, *fi.samples) || sliver_in_both(rj, index_j, *samples_j);
}

// The first face's sample points (overlap_sample_points), with their order
// by x for any_sample_near. The rings' index is made with the rings
// (rings_of, or a tilted frame's), at the same tolerance.
void OverlapTester::read_samples(FirstFace& f, double tol) {
  if (!f.index) throw core::KernelFault("a face's samples read before its rings");
  f.samples.emplace();
  sample_points_until(f.rings, *f.index, tol, *f.samples, [](core::Point2) { return false; });
  const std::vector<core::Point2>& samples = *f.samples;
  if (samples.size() >= std::numeric_limits<std::uint32_t>::max()) {
    f.sample_size = std::numeric_limits<double>::infinity();
    return;
  }
  double size = 0.0;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const core::Point2& p = samples[k];
    if (std::isnan(p.x) || std::isnan(p.y)) {
      f.unsorted.push_back(static_cast<std::uint32_t>(k));
      continue;
    }
    size = std::max({size, std::abs(p.x), std::abs(p.y)});
    f.by_x.push_back(static_cast<std::uint32_t>(k));
  }
  f.sample_size = size;
  std::sort(f.by_x.begin(), f.by_x.end(), [&](std::uint32_t a, std::uint32_t b) {
    return samples[a].x < samples[b].x || (samples[a].x == samples[b].x && a < b);
  });
}

// Whether the test holds at one of the first face's samples, where the
// test fails at every point beyond the box (as in_both does): only the
// samples whose x lies within the box's reach are tried, the window grown
// by at least the margin the box's test takes at any of the samples. The
// test is pure, so the answer is that of trying every sample in turn.
template <class Test>
bool OverlapTester::any_sample_near(const FirstFace& f, const Box2& box, const Test& test) {
  const std::vector<core::Point2>& samples = *f.samples;
  if (!box.finite || box.empty() || !std::isfinite(f.sample_size) ||
      f.by_x.size() + f.unsorted.size() != samples.size()) {
    return std::any_of(samples.begin(), samples.end(), test);
  }
  for (const std::uint32_t k : f.unsorted) {
    if (test(samples[k])) return true;
  }
  constexpr double kWindowGrowth = 2.0;
  const double m = kWindowGrowth * (box.margin(0.0) + 1e-9 * f.sample_size);
  const double lo = box.lo.x - m;
  const double hi = box.hi.x + m;
  auto it = std::lower_bound(f.by_x.begin(), f.by_x.end(), lo,
                             [&](std::uint32_t k, double x) { return samples[k].x < x; });
  for (; it != f.by_x.end() && samples[*it].x <= hi; ++it) {
    if (test(samples[*it])) return true;
  }
  return false;
}

}  // namespace

std::vector<core::Point2> overlap_sample_points(std::span<const Ring> rings, double tol) {
  std::vector<core::Point2> out;
  sample_points_until(rings, RingIndex(rings, tol), tol, out, [](core::Point2) { return false; });
  return out;
}

std::optional<core::Point2> sliver_sample_point(std::span<const Ring> rings, const RingIndex& index,
                                                std::span<const core::Point2> samples, double tol) {
  if (std::any_of(samples.begin(), samples.end(), [&](core::Point2 p) { return index.inside(p); })) {
    return std::nullopt;
  }
  return polygon_interior_point(rings, kSliverClearance * tol);
}

std::vector<std::pair<core::Point2, core::Point2>> ring_segments(std::span<const Ring> rings) {
  std::vector<std::pair<core::Point2, core::Point2>> out;
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) out.emplace_back(r[i], r[(i + 1) % r.size()]);
  }
  return out;
}

OperandSheets operand_sheets(std::span<const topology::Face> first, std::span<const topology::Face> second) {
  OperandSheets out;
  out.first.reserve(first.size());
  out.second.reserve(second.size());
  for (const topology::Face& f : first) out.first.push_back(plane_sheet(f));
  for (const topology::Face& f : second) out.second.push_back(plane_sheet(f));
  std::vector<std::size_t> curved_a;
  std::vector<std::size_t> curved_b;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (!out.first[i]) curved_a.push_back(i);
  }
  for (std::size_t j = 0; j < second.size(); ++j) {
    if (!out.second[j]) curved_b.push_back(j);
  }
  if (curved_a.empty() || curved_b.empty()) return out;
  std::vector<std::optional<api::BoundingBox>> boxes_a;
  std::vector<std::optional<api::BoundingBox>> boxes_b;
  api::BoundingBox all = api::BoundingBox::empty();
  for (const std::size_t i : curved_a) {
    boxes_a.push_back(curved_face_box(first[i]));
    if (boxes_a.back()) all = grown(all, *boxes_a.back(), 0.0);
  }
  for (const std::size_t j : curved_b) {
    boxes_b.push_back(curved_face_box(second[j]));
    if (boxes_b.back()) all = grown(all, *boxes_b.back(), 0.0);
  }
  const double scale = all.is_empty() ? 1.0 : std::max(core::magnitude(all.max - all.min), kMinScale);
  const double margin = kSheetBoxMargin * scale;
  std::vector<bool> wanted_a(curved_a.size(), false);
  std::vector<bool> wanted_b(curved_b.size(), false);
  for (std::size_t x = 0; x < curved_a.size(); ++x) {
    cancel::check_cancelled();  // every curved face against every other one
    for (std::size_t y = 0; y < curved_b.size(); ++y) {
      if (boxes_meet(boxes_a[x], boxes_b[y], margin)) wanted_a[x] = wanted_b[y] = true;
    }
  }
  for (std::size_t x = 0; x < curved_a.size(); ++x) {
    if (!wanted_a[x]) continue;
    cancel::check_cancelled();
    out.first[curved_a[x]] = face_sheet(first[curved_a[x]], scale);
  }
  for (std::size_t y = 0; y < curved_b.size(); ++y) {
    if (!wanted_b[y]) continue;
    cancel::check_cancelled();
    out.second[curved_b[y]] = face_sheet(second[curved_b[y]], scale);
  }
  return out;
}

bool faces_overlap(const OverlapContext& ctx, std::size_t i, std::size_t j) {
  return OverlapTester(ctx).overlap(i, j);
}

std::optional<std::pair<std::size_t, std::size_t>> next_overlapping_face(const OverlapContext& context,
                                                                         std::size_t i, std::size_t& j,
                                                                         std::size_t n) {
  while (j < n) {
    const std::size_t k = j++;
    if (faces_overlap(context, i, k)) return std::pair{i, k};
  }
  return std::nullopt;
}

std::vector<topology::Edge> distinct_edges(std::span<const topology::Face> faces) {
  std::vector<topology::Edge> out;
  std::unordered_map<const void*, bool> seen;
  for (const topology::Face& f : faces) {
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) {
        if (seen.emplace(e.identity(), true).second) out.push_back(e);
      }
    }
  }
  return out;
}

std::vector<EdgeSamples> edge_polylines_2d(const topology::Face& face, std::span<const topology::Edge> edges,
                                           const CoplanarFrame& frame, double tol) {
  std::unordered_map<const void*, std::size_t> index;
  index.reserve(edges.size());
  for (std::size_t k = 0; k < edges.size(); ++k) index.emplace(edges[k].identity(), k);
  std::vector<EdgeSamples> out;
  for (const topology::Wire& w : face.boundaries) {
    const auto visit = [&](const topology::Edge& e) {
      const auto it = index.find(e.identity());
      if (it == index.end()) return;
      const geometry::Curve curve = edges[it->second].curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      const auto division = geometry::curve_division(curve, t0, t1, tol);
      EdgeSamples record{{}, it->second, {}};
      record.samples.reserve(division.points.size());
      record.polyline.reserve(division.points.size());
      for (std::size_t k = 0; k < division.points.size(); ++k) {
        record.samples.emplace_back(division.parameters[k], division.points[k]);
        record.polyline.push_back(frame.project(division.points[k]));
      }
      out.push_back(std::move(record));
    };
    if (face.orientation) {
      for (const topology::Edge& e : w.edges) visit(e);
    } else {
      for (auto it = w.edges.rbegin(); it != w.edges.rend(); ++it) visit(*it);
    }
  }
  return out;
}

std::vector<core::Point3> edge_end_points(std::span<const EdgeSamples> records, std::span<const topology::Edge> edges) {
  std::vector<core::Point3> out;
  for (const EdgeSamples& r : records) {
    const topology::Edge& e = edge_at(edges, r.edge);
    out.push_back(e.vertices[0].point());
    out.push_back(e.vertices[1].point());
  }
  return out;
}

void record_split_point(SplitPointMap& map, std::size_t index, const topology::Edge& edge, core::Point3 p, double tol) {
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  if (core::distance(p, edge.vertices[0].point()) < tol || core::distance(p, edge.vertices[1].point()) < tol) return;
  const auto t = geometry::curve_search_nearest_parameter(curve, p, std::nullopt, kSearchTrials);
  if (!t || !(t0 < *t && *t < t1)) return;
  const core::Point3 q = geometry::curve_subs(curve, *t);
  if (core::distance(q, p) > tol) return;
  auto& entry = map[index];
  for (const auto& [s, x] : entry) {
    if (core::distance(x, p) < tol) return;
  }
  entry.emplace_back(*t, q);
}

std::vector<topology::Face> split_edges_in_faces(std::span<const topology::Face> faces,
                                                 std::span<const topology::Edge> edges, const SplitPointMap& map,
                                                 double vertex_reach) {
  if (edges.empty() || map.empty()) return {faces.begin(), faces.end()};
  // The faces' vertices, each once, in face, wire and edge order, found by
  // their points.
  std::vector<topology::Vertex> vertices;
  PointPool vertex_points(vertex_reach);
  if (vertex_reach > 0.0) {
    std::unordered_set<const void*> listed;
    for (const topology::Face& f : faces) {
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) {
          for (const topology::Vertex& v : e.vertices) {
            if (!listed.insert(v.identity()).second) continue;
            vertices.push_back(v);
            vertex_points.add(v.point());
          }
        }
      }
    }
  }
  const auto vertex_at = [&](const topology::Edge& edge, core::Point3 q) {
    const auto i = vertex_reach > 0.0 ? vertex_points.find(q) : std::nullopt;
    if (!i || vertices[*i].same(edge.vertices[0]) || vertices[*i].same(edge.vertices[1])) return topology::Vertex(q);
    return vertices[*i];
  };
  std::unordered_map<const void*, std::vector<topology::Edge>> pieces_of;
  for (const auto& [e, entry] : map) {
    cancel::check_cancelled();  // each split edge's points are searched on its curve
    const topology::Edge& edge = edge_at(edges, e);
    auto points = entry;
    std::stable_sort(points.begin(), points.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    geometry::Curve remainder = edge.curve();
    topology::Vertex front = edge.vertices[0];
    std::vector<topology::Edge> pieces;
    for (const auto& [t, q] : points) {
      const auto tt = geometry::curve_search_nearest_parameter(remainder, q, std::nullopt, kSearchTrials);
      if (!tt) continue;
      const auto [r0, r1] = geometry::curve_range_tuple(remainder);
      if (!(r0 < *tt && *tt < r1)) continue;
      const topology::Vertex v = vertex_at(edge, q);
      if (v.same(front)) continue;
      geometry::Curve tail = geometry::curve_cut(remainder, *tt);
      pieces.push_back(topology::Edge::make(front, v, std::move(remainder)));
      remainder = std::move(tail);
      front = v;
    }
    if (front.same(edge.vertices[1])) continue;
    pieces.push_back(topology::Edge::make(front, edge.vertices[1], std::move(remainder)));
    pieces_of.emplace(edge.identity(), std::move(pieces));
  }
  std::vector<topology::Face> out;
  for (const topology::Face& f : faces) {
    std::vector<topology::Wire> wires;
    for (const topology::Wire& w : f.boundaries) {
      topology::Wire nw;
      for (const topology::Edge& e : w.edges) {
        const auto it = pieces_of.find(e.identity());
        if (it == pieces_of.end()) {
          nw.edges.push_back(e);
        } else if (e.orientation) {
          nw.edges.insert(nw.edges.end(), it->second.begin(), it->second.end());
        } else {
          for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) nw.edges.push_back(p->inverse());
        }
      }
      wires.push_back(std::move(nw));
    }
    topology::Face copy = *topology::Face::try_new({}, f.surface(), f.orientation);
    copy.boundaries = std::move(wires);
    copy.id = f.id;
    out.push_back(std::move(copy));
  }
  return out;
}

bool coplanar_faces_overlap(std::span<const topology::Face> first, std::span<const topology::Face> second,
                            double tol) {
  const OperandSheets sheets = operand_sheets(first, second);
  CurveDivisions divisions(tol);
  const OverlapContext context{sheets.first, sheets.second, tol, first, second, &divisions};
  OverlapTester tester(context);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (!sheets.first[i]) continue;
    for (std::size_t j = 0; j < second.size(); ++j) {
      if (tester.overlap(i, j)) return true;
    }
  }
  return false;
}

std::optional<CoplanarSplit> split_coplanar_faces(std::span<const topology::Face> first,
                                                  std::span<const topology::Face> second, double tol) {
  OperandSheets sheets = operand_sheets(first, second);
  // The faces of both operands are read by the overlap tests and by both
  // arrangements (each face's own edges, then as the other's partner): one
  // division of each curve for all of them (an edge the split points cut
  // is a new edge, divided afresh).
  CurveDivisions divisions(tol);
  // A cancelled split's sheets and divisions are freed in the background
  // (those of a plate with thousands of holes take a tenth of a second).
  const cancel::ReleaseOnCancel release_sheets(sheets, divisions);
  const OverlapContext context{sheets.first, sheets.second, tol, first, second, &divisions};
  OverlapTester tester(context);
  FacePairs pairs;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (!sheets.first[i]) continue;
    for (std::size_t j = 0; j < second.size(); ++j) {
      if (tester.overlap(i, j)) pairs.emplace_back(i, j);
    }
  }
  if (pairs.empty()) return std::nullopt;
  std::vector<topology::Edge> edges_a = distinct_edges(first);
  std::vector<topology::Edge> edges_b = distinct_edges(second);
  SplitPointMap split_a;
  SplitPointMap split_b;
  const cancel::ReleaseOnCancel release_edges(edges_a, edges_b, split_a, split_b);
  // A first-operand face's frame and edges there, kept for the pairs it is
  // in (they come one after another); boxes of every edge polyline pass
  // over the edges that cannot cross or touch one another (only work that
  // finds nothing is passed over, so the split points come in the same
  // order).
  std::optional<std::size_t> edges_of;
  std::optional<SheetFrame> own;
  std::vector<EdgeSamples> ra;
  std::vector<Box2> boxes_a;
  std::optional<std::size_t> circles_of;
  std::vector<std::optional<std::optional<geometry::CircularExtrusion>>> circles_a;
  std::optional<std::size_t> lines_of;
  std::vector<std::optional<std::optional<EdgeLine>>> lines_a;
  for (const auto& [i, j] : pairs) {
    cancel::check_cancelled();  // each pair's edges are crossed and touched
    const auto& sheet = sheets.first[i];
    if (!sheet) continue;
    if (edges_of != i) {
      edges_of = i;
      ra.clear();
      boxes_a.clear();
      std::vector<topology::Face> partners;
      for (const auto& [x, y] : pairs) {
        if (x == i) partners.push_back(second[y]);
      }
      own = SheetFrame::of(*sheet, first[i], partners, tol);
      if (own) {
        ra = edge_polylines_2d(first[i], edges_a, *own, tol);
        for (const EdgeSamples& e : ra) boxes_a.push_back(box_of(e.polyline));
      }
    }
    if (!own) continue;
    const CoplanarFrame& frame = *own;
    const auto rb = edge_polylines_2d(second[j], edges_b, frame, tol);
    std::vector<Box2> boxes_b;
    for (const EdgeSamples& e : rb) boxes_b.push_back(box_of(e.polyline));
    // On a plane, edges that are arcs of two distinct circles cross where
    // the circles do, in closed form, and touch nowhere else (a straight
    // edge and an arc where the line meets the circle, likewise): two equal
    // rims a hair off axis cross at a grazing angle, where their polylines
    // run within the tolerance of each other over a long stretch and may
    // cross there any number of times or not at all, and a vertex of one
    // rim in that stretch lay within the tolerance of the other: the other
    // was split beside it, the vertex merged with that point, and the thin
    // ends of the crescent between the rims were pinched off.
    // Each edge's circle is read when a pair first needs it (a plate's
    // top with hundreds of holes meets each tool cap beside one of them).
    const PlaneFrame* plane = frame.plane_frame();
    const core::Vector3 normal = plane != nullptr ? core::normalize(core::cross(plane->u, plane->v)) : core::Vector3{};
    const SphereSheet* sphere = frame.spherical() ? std::get_if<SphereSheet>(&*sheet) : nullptr;
    if (circles_of != i) {
      circles_of = i;
      circles_a.assign(ra.size(), std::nullopt);
    }
    std::vector<std::optional<std::optional<geometry::CircularExtrusion>>> circles_b(rb.size());
    const auto circle_of = [&](auto& circles, std::size_t k, std::span<const topology::Edge> edges,
                               const EdgeSamples& e) -> const std::optional<geometry::CircularExtrusion>& {
      if (!circles[k]) {
        circles[k] = plane != nullptr    ? edge_circle(edges[e.edge], normal)
                     : sphere != nullptr ? sphere_edge_circle(edges[e.edge], *sphere, tol)
                                         : std::nullopt;
      }
      return *circles[k];
    };
    if (lines_of != i) {
      lines_of = i;
      lines_a.assign(ra.size(), std::nullopt);
    }
    std::vector<std::optional<std::optional<EdgeLine>>> lines_b(rb.size());
    const auto line_of = [&](auto& lines, std::size_t k, std::span<const topology::Edge> edges,
                             const EdgeSamples& e) -> const std::optional<EdgeLine>& {
      if (!lines[k]) lines[k] = edge_line(edges[e.edge], normal, tol);
      return *lines[k];
    };
    const auto circle_crossings = [&](std::size_t ia, std::size_t ib) -> std::optional<DistinctCircles> {
      const auto& a = circle_of(circles_a, ia, edges_a, ra[ia]);
      const auto& b = circle_of(circles_b, ib, edges_b, rb[ib]);
      if (a && b) {
        return plane != nullptr ? distinct_circles(*a, *b, normal, tol) : distinct_sphere_circles(*a, *b, *sphere, tol);
      }
      // A straight edge against an arc, on a plane.
      if (plane == nullptr || (!a && !b)) return std::nullopt;
      const auto& line = a ? line_of(lines_b, ib, edges_b, rb[ib]) : line_of(lines_a, ia, edges_a, ra[ia]);
      if (!line) return std::nullopt;
      return line_circle_crossings(*line, a ? *a : *b, tol);
    };
    // The boxes of each run of the second face's polylines' segments
    // (run_boxes), made when a pair of polylines first needs them: a
    // segment's crossings are sought only in the runs whose boxes meet its
    // own (the arcs of two pieces of one ball at 6.3e-6 were crossed
    // segment by segment: the imprint took 0.26 s, 0.13 s so).
    std::vector<std::optional<std::vector<Box2>>> polyline_runs(rb.size());
    const auto run_boxes_of = [&](std::size_t ib) -> const std::vector<Box2>& {
      if (!polyline_runs[ib]) {
        const std::vector<core::Point2>& line = rb[ib].polyline;
        std::vector<Box2> segments;
        for (std::size_t k = 0; k + 1 < line.size(); ++k) segments.push_back(segment_box(line[k], line[k + 1]));
        polyline_runs[ib] = run_boxes(segments);
      }
      return *polyline_runs[ib];
    };
    for (std::size_t ia = 0; ia < ra.size(); ++ia) {
      const EdgeSamples& ea = ra[ia];
      if (ea.polyline.size() < 2) continue;
      for (std::size_t ib = 0; ib < rb.size(); ++ib) {
        const EdgeSamples& eb = rb[ib];
        if (eb.polyline.size() < 2) continue;
        if (boxes_a[ia].apart(boxes_b[ib], tol)) continue;
        if (const auto circles = circle_crossings(ia, ib)) {
          for (std::size_t c = 0; c < circles->count; ++c) {
            const core::Point3 p = circles->points[c];
            if (!near_edge(edges_a[ea.edge], p, tol) || !near_edge(edges_b[eb.edge], p, tol)) continue;
            record_split_point(split_a, ea.edge, edges_a[ea.edge], p, tol);
            record_split_point(split_b, eb.edge, edges_b[eb.edge], p, tol);
          }
          continue;
        }
        if (boxes_a[ia].apart(boxes_b[ib], 0.0)) continue;
        const std::vector<Box2>& runs = run_boxes_of(ib);
        for (std::size_t s = 0; s + 1 < ea.polyline.size(); ++s) {
          const Box2 segment = segment_box(ea.polyline[s], ea.polyline[s + 1]);
          for (std::size_t r = 0; r < runs.size(); ++r) {
            // Segments whose boxes lie apart do not cross.
            if (segment.apart(runs[r], 0.0)) continue;
            const std::size_t last = std::min((r + 1) * kCrossedRun, eb.polyline.size() - 1);
            for (std::size_t k = r * kCrossedRun; k < last; ++k) {
              const auto x = segment_crossing(ea.polyline[s], ea.polyline[s + 1], eb.polyline[k], eb.polyline[k + 1]);
              if (!x) continue;
              const auto p = refine_crossing(edges_a[ea.edge], edges_b[eb.edge], frame.lift(*x), frame);
              if (!p) continue;
              record_split_point(split_a, ea.edge, edges_a[ea.edge], *p, tol);
              record_split_point(split_b, eb.edge, edges_b[eb.edge], *p, tol);
            }
          }
        }
      }
    }
    // A vertex of an arc touches an arc of a distinct circle only where
    // the circles cross, which the closed form above has split. On a
    // sphere it touches none of a circle it does not cross: the circles
    // bound the face between them with two wires, which the vertex split
    // into both would pinch. Where two circles of a sphere cross, a vertex
    // within the tolerance of the other still splits it: a lens between the
    // crossings narrower than the tolerance, with a vertex of one circle in
    // it, falls into lenses of two corners, which the arrangement leaves
    // out and the sewing joins (left whole, its three corners kept it, and
    // a union of two pieces whose circles cross 1e-5 deep was refused).
    // A vertex within the tolerance of a line or an arc it meets as a line
    // splits it as before, but at a crossing the closed form took.
    const auto touch = [&](const std::vector<EdgeSamples>& from, std::span<const topology::Edge> from_edges,
                           const std::vector<EdgeSamples>& onto, const std::vector<Box2>& onto_boxes,
                           std::span<const topology::Edge> onto_edges, SplitPointMap& map, bool from_first) {
      // Two ends for each record, in the records' order.
      const std::vector<core::Point3> ends = edge_end_points(from, from_edges);
      for (std::size_t end = 0; end < ends.size(); ++end) {
        const core::Point3& e = ends[end];
        const core::Point2 q = frame.project(e);
        for (std::size_t ir = 0; ir < onto.size(); ++ir) {
          const EdgeSamples& r = onto[ir];
          if (onto_boxes[ir].beyond(q, tol)) continue;
          const auto circles = from_first ? circle_crossings(end / 2, ir) : circle_crossings(ir, end / 2);
          if (circles && !circles->line && (plane != nullptr || circles->count == 0)) continue;
          // A vertex at a crossing of the circles is split, or not, as the
          // closed form above takes that crossing.
          if (circles && std::any_of(circles->points.begin(), circles->points.begin() + circles->count,
                                     [&](const core::Point3& x) { return core::distance(x, e) < tol; })) {
            continue;
          }
          for (std::size_t k = 0; k + 1 < r.polyline.size(); ++k) {
            if (core::segment_distance(q, r.polyline[k], r.polyline[k + 1], kMinLength2) < tol) {
              record_split_point(map, r.edge, onto_edges[r.edge], e, tol);
              break;
            }
          }
        }
      }
    };
    touch(rb, edges_b, ra, boxes_a, edges_a, split_a, false);
    touch(ra, edges_a, rb, boxes_b, edges_b, split_b, true);
  }
  // A point split into an edge within the tolerance of another vertex of
  // its operand is that vertex: the arrangements keep a face's own vertices
  // apart however near, and merge the other operand's into them. A turned
  // ball's seam passing 1.7e-4 beside a box corner's crossing with the
  // sphere, crossed there by the other piece's meridian through the
  // corner, was split at a vertex of its own beside the corner: the face
  // between them was one face in this operand and two, meeting at the
  // corner, in the other, the sewing merged the two vertices and that
  // face's wire passed the corner twice, and the union of the ball less a
  // box with the ball found no boundary shells at any rung.
  std::vector<topology::Face> cut_a = split_edges_in_faces(first, edges_a, split_a, tol);
  std::vector<topology::Face> cut_b = split_edges_in_faces(second, edges_b, split_b, tol);
  CoplanarSplit out;
  const cancel::ReleaseOnCancel release_cut(cut_a, cut_b, out);
  auto arranged_a = arrange_coplanar_faces(cut_a, cut_b, tol, pairs, partners_in_first, sheets.first, sheets.second,
                                           out.first_status, &divisions);
  if (!arranged_a) return std::nullopt;
  const cancel::ReleaseOnCancel release_arranged(arranged_a);
  auto arranged_b = arrange_coplanar_faces(cut_b, cut_a, tol, pairs, partners_in_second, sheets.second, sheets.first,
                                           out.second_status, &divisions);
  if (!arranged_b) return std::nullopt;
  out.first = std::move(*arranged_a);
  out.second = std::move(*arranged_b);
  return out;
}

}  // namespace lv::boolean
