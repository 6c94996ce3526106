#include "kernel/fillet/arc_blend_record.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/core/matrix.hpp"
#include "kernel/fillet/flat_wires.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;

namespace {

// The refusal of every edge the torus blend does not cover: such an edge is
// left to the builder's other answers exactly as a curved edge was before.
constexpr std::string_view kNotStraight = "a selected edge is not straight";
// Interior points checked on the circle and on the turned face.
constexpr int kCircleSamples = 8;
// Normals closer to parallel than this count as parallel; the turned face's
// normal is across the edge when its cosine with the tangent is below it.
constexpr double kParallelSine = 1e-6;
// The ring radius of a round's torus, as a share of the size, below which
// the ball centres stand on the axis.
constexpr double kLeastRing = 1e-6;
// A line crosses a circle's plane at one point when the cosine of its angle
// to the circle's axis is above this; below it the line runs in the plane.
constexpr double kCrossingCosine = 1e-6;

BlendStop refused() { return unsupported_stop(std::string(kNotStraight)); }

Vector3 turned(Vector3 v, Vector3 axis, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return v * c + core::cross(axis, v) * s + axis * (core::dot(axis, v) * (1.0 - c));
}

Point3 turned(Point3 p, Point3 centre, Vector3 axis, double angle) {
  return centre + turned(p - centre, axis, angle);
}

// The ball's cross-section at the point x of the edge, whose stored curve
// runs along t there, with the convexity sign; the checks of a straight
// record, read at x.
struct SectionAt {
  BlendSection section;
  double sign = 1.0;
};
BlendResult<SectionAt> section_at(const StraightBlendContext& context, const topology::Edge& edge,
                                  const std::array<std::size_t, 2>& faces, Point3 x, Vector3 t) {
  std::array<Vector3, 2> n;
  std::array<Vector3, 2> inward;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto normal = face_normal_near(context, faces[k], x);
    if (!normal || !(normal->gap <= 10.0 * context.tolerance())) return std::unexpected(refused());
    n[k] = normal->normal;
    const auto found = find_edge_in_face(context.faces.at(faces[k]), edge);
    if (!found) return std::unexpected(failed_stop("internal: edge not on its face"));
    // The stored curve runs along t; the face's boundary runs the edge as its
    // flag says.
    const bool along = found->orientation;
    inward[k] = core::cross(n[k], along ? t : -t);
    if (!(std::fabs(core::dot(n[k], t)) <= kParallelSine)) return std::unexpected(refused());
  }
  if (core::magnitude(core::cross(n[0], n[1])) < kParallelSine) return std::unexpected(refused());
  const double a = core::dot(inward[0], n[1]);
  const double b = core::dot(inward[1], n[0]);
  if ((a < 0.0) != (b < 0.0)) return std::unexpected(unsupported_stop("inconsistent edge convexity"));
  const double s = a < 0.0 ? 1.0 : -1.0;
  const double d = context.size;
  SectionAt out;
  out.sign = s;
  if (context.chamfer) {
    // A chamfer's section (as a straight record's): the edge point, and the
    // points the distance into each face across the edge.
    out.section.center = x;
    out.section.spring_points = {x + inward[0] * d, x + inward[1] * d};
  } else {
    const auto offset = three_plane_point(n[0], n[1], t, -s * d, -s * d, 0.0);
    if (!offset) return std::unexpected(refused());
    out.section.center = x + *offset;
    out.section.spring_points = {out.section.center + n[0] * (s * d), out.section.center + n[1] * (s * d)};
  }
  const Vector3 m0 = n[0] * s;
  const Vector3 m1 = n[1] * s;
  const double m = core::dot(m0, m1);
  out.section.start_dir = m0;
  out.section.sweep_dir = core::normalize(m1 - m0 * m);
  out.section.sweep_angle = std::atan2(core::dot(m1, out.section.sweep_dir), m);
  return out;
}

// The ball of the size touching a ball about a point of a circle's axis and
// a plane across the axis, in the section at x across t: its centre and its
// feet (in the record's face order). A round of the circle is that ball's
// section; a chamfer its chord (as a straight edge along a cylinder takes
// it). Nothing when the round face's normal at x misses the axis or the size
// leaves no such ball.
struct BallTouch {
  Point3 centre;
  std::array<Point3, 2> feet;
};
std::optional<BallTouch> ball_touch(const StraightBlendContext& context, std::size_t round_face, Vector3 np,
                                    std::size_t round_slot, Point3 x, Vector3 t, double s, Point3 circle_centre,
                                    Vector3 axis) {
  const double tol = context.tolerance();
  const double d = context.size;
  const auto nr = face_normal_near(context, round_face, x);
  if (!nr || !(nr->gap <= 10.0 * tol)) return std::nullopt;
  const auto meet = segment_closest_points(x, nr->normal, circle_centre, axis);
  if (!meet || !(meet->gap <= 10.0 * tol)) return std::nullopt;
  const Point3 o = meet->midpoint;
  const double rho = core::distance(x, o);
  const double k = core::dot(nr->normal, x - o) > 0.0 ? 1.0 : -1.0;
  const double reach = rho - s * k * d;
  if (!(reach > 10.0 * tol)) return std::nullopt;
  // The centre on the plane's offset line in the section, reach from o.
  const Vector3 e = core::normalize(core::cross(t, np));
  const Point3 base = x - np * (s * d);
  const Vector3 g = base - o;
  const double half_b = core::dot(g, e);
  const double disc = half_b * half_b - (core::dot(g, g) - reach * reach);
  if (!(disc >= 0.0)) return std::nullopt;
  const double root = std::sqrt(disc);
  const Point3 c1 = base + e * (-half_b + root);
  const Point3 c2 = base + e * (-half_b - root);
  const Point3 c = core::distance(c1, x) <= core::distance(c2, x) ? c1 : c2;
  BallTouch out{c, {}};
  out.feet[1 - round_slot] = c + np * (s * d);
  out.feet[round_slot] = o + (c - o) * (rho / reach);
  return out;
}

// The chamfer of an arc record: its section's segment turned about the
// axis, a cone (a flat ring or a cylinder where the segment runs across or
// along the axis). Its spring circles are off the axis: the builder's
// spring edges have checked them.
ArcBlendSurface chamfer_cone(const BlendEdgeRecord& record) {
  const auto& arc = *record.arc;
  const Point3 q0 = record.spring_points[0];
  const Point3 q1 = record.spring_points[1];
  geometry::Surface surface{geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{q0, q1}, geometry::Revolution{arc.centre, arc.axis}}}};
  const double half = arc.turn / 2.0;
  const Point3 mid = turned(core::midpoint(q0, q1), arc.centre, arc.axis, half);
  const Vector3 along = core::cross(arc.axis, mid - arc.centre);
  Vector3 normal = core::normalize(core::cross(turned(q1 - q0, arc.axis, half), along));
  // Outward of the solid: the way the faces' own normals point (M0 + M1 is
  // their sum turned by the convexity sign).
  const Vector3 faces_out = turned(record.start_dir * (1.0 + std::cos(record.sweep_angle)) +
                                       record.sweep_dir * std::sin(record.sweep_angle),
                                   arc.axis, half) *
                            record.sign;
  if (core::dot(normal, faces_out) < 0.0) normal = -normal;
  return ArcBlendSurface{std::move(surface), mid, normal};
}

// The angle from u to w about the axis, in [0, 2 pi).
double angle_about(Vector3 u, Vector3 w, Vector3 axis) {
  double a = std::atan2(core::dot(core::cross(u, w), axis), core::dot(u, w));
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  return a;
}

// Whether the band the blend takes from the flat face (between the edge and
// the spring on that face, turned about the axis over the edge's turn) keeps
// clear of the face's other wires.
bool band_clear_of_other_wires(const topology::Face& face, const topology::Edge& edge, const FacePlane& flat,
                               Point3 rim, Point3 spring, Point3 centre, Vector3 axis, double turn) {
  const FlatFrame frame = flat_frame_across(centre, flat.normal);
  std::vector<core::Point2> band;
  for (std::size_t k = 0; k <= kFlatWireSegments; ++k) {
    band.push_back(frame.at(turned(rim, centre, axis, turn * static_cast<double>(k) / kFlatWireSegments)));
  }
  for (std::size_t k = kFlatWireSegments + 1; k-- > 0;) {
    band.push_back(frame.at(turned(spring, centre, axis, turn * static_cast<double>(k) / kFlatWireSegments)));
  }
  return flat_band_clear_of_other_wires(face, edge, frame, band);
}

}  // namespace

BlendResult<BlendEdgeRecord> arc_blend_record(const StraightBlendContext& context, const topology::Edge& edge) {
  if (context.curvature_continuous) return std::unexpected(refused());
  const auto& faces = context.faces_of(edge);
  if (faces.size() != 2) return std::unexpected(unsupported_stop("a selected edge is not between exactly two faces"));
  const bool plane0 = context.planes.at(faces[0]).has_value();
  const bool plane1 = context.planes.at(faces[1]).has_value();
  if (plane0 == plane1) return std::unexpected(refused());
  const FacePlane flat = *context.planes.at(plane0 ? faces[0] : faces[1]);
  const std::size_t round_face = plane0 ? faces[1] : faces[0];

  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const Point3 p0 = geometry::curve_subs(curve, t0);
  const Point3 pm = geometry::curve_subs(curve, (t0 + t1) / 2.0);
  const Point3 p1 = geometry::curve_subs(curve, t1);
  const double tol = context.tolerance();
  if (edge.vertices[0].same(edge.vertices[1]) || !(core::distance(p0, p1) > 10.0 * tol)) {
    return std::unexpected(refused());
  }
  // The circle through the ends and the middle.
  const auto circle = circle_through(p0, pm, p1);
  if (!circle) return std::unexpected(refused());
  const Point3 centre = circle->centre;
  const double rho = circle->radius;
  Vector3 axis = circle->normal;
  // The direction of travel is the curve's; the tangent is the circle's, so
  // that a curve fitted through the circle (as an offset or a section may
  // leave it) gives the same sections as the exact circle the blend follows.
  if (core::dot(core::cross(axis, p0 - centre), geometry::curve_der(curve, t0)) < 0.0) axis = -axis;
  const Vector3 t_front = core::normalize(core::cross(axis, p0 - centre));
  if (core::magnitude(core::cross(axis, flat.normal)) > kParallelSine) return std::unexpected(refused());
  for (int k = 1; k < kCircleSamples; ++k) {
    const Point3 x = geometry::curve_subs(curve, t0 + k * (t1 - t0) / kCircleSamples);
    if (!(std::fabs(core::distance(x, centre) - rho) <= 10.0 * tol) ||
        !(std::fabs(core::dot(x - centre, axis)) <= 10.0 * tol)) {
      return std::unexpected(refused());
    }
  }
  const double turn = angle_about(p0 - centre, p1 - centre, axis);

  const std::array<std::size_t, 2> pair{faces[0], faces[1]};
  auto front = section_at(context, edge, pair, p0, t_front);
  if (!front) return std::unexpected(front.error());
  // The ball's contact with the turned face lies on that face all along
  // (true of a cylinder or a cone about the axis): read at interior points.
  const std::size_t round_slot = round_face == faces[0] ? 0 : 1;
  const auto on_round_face = [&](Point3 spring0) {
    for (int k = 1; k < kCircleSamples; ++k) {
      const double angle = turn * k / kCircleSamples;
      const auto normal = face_normal_near(context, round_face, turned(spring0, centre, axis, angle));
      if (!normal || !(normal->gap <= 10.0 * tol)) return false;
    }
    return true;
  };
  if (!on_round_face(front->section.spring_points[round_slot])) {
    // A ball's tangent plane leaves the ball: the round is the section of
    // the ball of the size touching both faces, the chamfer its chord.
    const auto ball = ball_touch(context, round_face, flat.normal, round_slot, p0, t_front, front->sign, centre, axis);
    if (!ball || !on_round_face(ball->feet[round_slot])) return std::unexpected(refused());
    BlendSection& section = front->section;
    section.spring_points = ball->feet;
    if (!context.chamfer) {
      const double d = context.size;
      const Vector3 m0 = (ball->feet[0] - ball->centre) / d;
      const Vector3 m1 = (ball->feet[1] - ball->centre) / d;
      const double m = core::dot(m0, m1);
      section.center = ball->centre;
      section.start_dir = m0;
      section.sweep_dir = core::normalize(m1 - m0 * m);
      section.sweep_angle = std::atan2(core::dot(m1, section.sweep_dir), m);
    }
  }

  // The springs (and a round's ball centre) turn about the axis on the
  // edge's side of it: a size that carries one across the axis (a disc's
  // rim chamfered or rounded wider than the disc) turns it the other way
  // round, and the blend would fold through the axis. Such an edge is
  // outside what the torus or cone blend covers.
  const Vector3 outward = (p0 - centre) / rho;
  const auto past_axis = [&](Point3 q) { return core::dot(q - centre, outward) < -10.0 * tol; };
  if (past_axis(front->section.spring_points[0]) || past_axis(front->section.spring_points[1]) ||
      (!context.chamfer && past_axis(front->section.center))) {
    return std::unexpected(refused());
  }

  const std::size_t flat_face = plane0 ? faces[0] : faces[1];
  if (!band_clear_of_other_wires(context.faces.at(flat_face), edge, flat, p0,
                                 front->section.spring_points[1 - round_slot], centre, axis, turn)) {
    return std::unexpected(failed_stop("the size is too large for a neighbouring edge"));
  }

  BlendEdgeRecord r{edge.vertices[0],
                    edge.vertices[1],
                    pair,
                    front->section.spring_points,
                    t_front,
                    front->sign,
                    front->section.center,
                    front->section.start_dir,
                    front->section.sweep_dir,
                    front->section.sweep_angle,
                    edge,
                    std::nullopt,
                    nullptr};
  r.edge.orientation = true;
  r.arc = BlendEdgeRecord::Arc{centre, axis, turn};
  return r;
}

BlendSection blend_section_at(const BlendEdgeRecord& record, const topology::Vertex& end) {
  BlendSection s{record.center, record.spring_points, record.start_dir, record.sweep_dir, record.sweep_angle};
  if (end.same(record.front)) return s;
  if (!record.arc) {
    const Vector3 shift = record.direction * core::dot(end.point() - record.front.point(), record.direction);
    s.center = s.center + shift;
    for (Point3& q : s.spring_points) q = q + shift;
    return s;
  }
  const auto& arc = *record.arc;
  s.center = turned(s.center, arc.centre, arc.axis, arc.turn);
  for (Point3& q : s.spring_points) q = turned(q, arc.centre, arc.axis, arc.turn);
  s.start_dir = turned(s.start_dir, arc.axis, arc.turn);
  s.sweep_dir = turned(s.sweep_dir, arc.axis, arc.turn);
  return s;
}

BlendSection blend_section_through(const BlendEdgeRecord& record, Point3 x) {
  BlendSection s{record.center, record.spring_points, record.start_dir, record.sweep_dir, record.sweep_angle};
  if (record.cone) {
    // The ball centred in the section across the cone's axis through x.
    const auto ball = cone_ball_at(record, record.cone->size, cone_axial(*record.cone, x));
    if (!ball) return s;
    return {ball->center, ball->spring_points, ball->start_dir, ball->sweep_dir, ball->sweep_angle};
  }
  if (!record.arc) {
    const Vector3 shift = record.direction * core::dot(x - record.center, record.direction);
    s.center = s.center + shift;
    for (Point3& q : s.spring_points) q = q + shift;
    return s;
  }
  const auto& arc = *record.arc;
  const auto across = [&](Vector3 v) { return v - arc.axis * core::dot(v, arc.axis); };
  const Vector3 u = across(record.center - arc.centre);
  const Vector3 w = across(x - arc.centre);
  const double angle = std::atan2(core::dot(core::cross(u, w), arc.axis), core::dot(u, w));
  s.center = turned(s.center, arc.centre, arc.axis, angle);
  for (Point3& q : s.spring_points) q = turned(q, arc.centre, arc.axis, angle);
  s.start_dir = turned(s.start_dir, arc.axis, angle);
  s.sweep_dir = turned(s.sweep_dir, arc.axis, angle);
  return s;
}

std::optional<Point3> line_meets_circle(Point3 o, Vector3 u, Point3 centre, Vector3 axis, double radius, Point3 near,
                                        double tol) {
  const Point3 c0 = centre;
  const double along = core::dot(u, axis);
  if (std::fabs(along) > kCrossingCosine) {
    const Point3 q = o + u * (core::dot(c0 - o, axis) / along);
    if (std::fabs(core::distance(q, c0) - radius) <= 10.0 * tol) return q;
    return std::nullopt;
  }
  if (!(std::fabs(core::dot(o - c0, axis)) <= 10.0 * tol)) return std::nullopt;
  const Vector3 g = o - c0;
  const double half_b = core::dot(g, u);
  const double disc = half_b * half_b - (core::dot(g, g) - radius * radius);
  if (!(disc >= 0.0)) return std::nullopt;
  const double root = std::sqrt(disc);
  const Point3 q1 = o + u * (-half_b + root);
  const Point3 q2 = o + u * (-half_b - root);
  return core::distance(q1, near) <= core::distance(q2, near) ? q1 : q2;
}

std::optional<topology::Edge> arc_spring_edge(const BlendEdgeRecord& record, const topology::Vertex& a,
                                              const topology::Vertex& b, double least, double most) {
  if (!record.arc) return std::nullopt;
  const auto& arc = *record.arc;
  const Point3 c = arc.centre + arc.axis * core::dot(a.point() - arc.centre, arc.axis);
  const Vector3 a1 = a.point() - c;
  const double radius = core::magnitude(a1);
  if (!(radius > least)) return std::nullopt;
  const double angle = angle_about(a1, b.point() - c, arc.axis);
  if (!(angle * radius > least) || !(angle <= most)) return std::nullopt;
  const Vector3 a2 = core::cross(arc.axis, a1);
  return topology::Edge::make(a, b, geometry::Curve{geometry::conic_arc_nurbs(c, a1, a2, 0.0, angle)});
}

BlendResult<ArcBlendSurface> arc_blend_surface(const BlendEdgeRecord& record, double size, bool chamfer) {
  if (!record.arc) return std::unexpected(failed_stop("internal: torus blend of a straight edge"));
  const auto& arc = *record.arc;
  if (chamfer) return chamfer_cone(record);
  const Point3 c0 = arc.centre + arc.axis * core::dot(record.center - arc.centre, arc.axis);
  const double big = core::distance(record.center, c0);
  // A tube wider than the ring (a round nearly as large as the convex arc)
  // is a spindle torus; the round's quarter of it keeps to the outer side of
  // the axis, where the spindle's normal is the ring's. A ball centre on the
  // axis or past it (the round larger than the arc) leaves no torus.
  const Point3 front = record.front.point();
  const Vector3 out_to_edge = front - (arc.centre + arc.axis * core::dot(front - arc.centre, arc.axis));
  if (!(big > size * kLeastRing) || !(core::dot(record.center - c0, out_to_edge) > 0.0)) {
    return std::unexpected(refused());
  }
  const Vector3 x = (record.center - c0) / big;
  const Vector3 y = core::cross(arc.axis, x);
  core::Matrix4 frame = core::Matrix4::identity();
  frame.x = {x.x, x.y, x.z, 0.0};
  frame.y = {y.x, y.y, y.z, 0.0};
  frame.z = {arc.axis.x, arc.axis.y, arc.axis.z, 0.0};
  frame.w = {c0.x, c0.y, c0.z, 1.0};
  geometry::Surface surface{geometry::ToroidalSurface{geometry::Torus{Point3{0, 0, 0}, big, size}, frame, true}};
  const double half = arc.turn / 2.0;
  const Point3 mid_centre = turned(record.center, arc.centre, arc.axis, half);
  const Vector3 bisector = turned(record.start_dir * std::cos(record.sweep_angle / 2.0) +
                                      record.sweep_dir * std::sin(record.sweep_angle / 2.0),
                                  arc.axis, half);
  return ArcBlendSurface{std::move(surface), mid_centre + bisector * size, bisector * record.sign};
}

}  // namespace lv::fillet
