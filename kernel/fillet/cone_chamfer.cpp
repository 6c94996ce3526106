#include "kernel/fillet/cone_chamfer.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/fillet/vertex_chamfer.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

namespace {

constexpr std::size_t kFirstSpringSpans = 4;
constexpr std::size_t kMostSpans = 256;
// The derivative's step, as a share of the run between the ends.
constexpr double kDerivativeStep = 1e-5;
// The balls' sections through a round along a ruling: first this many, then
// doubled (less one) while the face between them leaves the balls'
// envelope, up to the most.
constexpr std::size_t kFirstRoundSections = 17;
constexpr std::size_t kMostRoundSections = 1025;
// The rounds of the search for the ball whose arc crosses a section (each
// shrinks the step by the arc's small turn along the axis).
constexpr int kRoundPointRounds = 60;
// A plane lies across the axis when the sine of its normal's angle to the
// axis is below this.
constexpr double kAcrossAxisSine = 1e-9;
// A plane holds the axis when the cosine of its normal's angle to the axis
// is below this.
constexpr double kHoldsAxisCosine = 1e-9;

// The edge as the shell stores it (a replacement that keeps it as it is).
Edge stored(const Edge& e) { return e.orientation ? e : e.inverse(); }

}  // namespace

std::optional<std::vector<geometry::BsplineCurve<Point3>>> fitted_paths(std::size_t count, const PathPoints& at,
                                                                         double tol) {
  std::vector<Point3> p(count);
  std::vector<Point3> lo(count);
  std::vector<Point3> hi(count);
  for (std::size_t n = kFirstSpringSpans; n <= kMostSpans; n *= 2) {
    const auto spans = static_cast<double>(n);
    const double h = kDerivativeStep;
    std::vector<std::vector<Point3>> control(count);
    bool ok = true;
    for (std::size_t i = 0; i <= n && ok; ++i) {
      const double s = i == n ? 1.0 : static_cast<double>(i) / spans;
      if (!at(s, p) || !at(s - h, lo) || !at(s + h, hi)) {
        ok = false;
        break;
      }
      for (std::size_t k = 0; k < count; ++k) {
        const Vector3 third = (hi[k] - lo[k]) / (2.0 * h) / (3.0 * spans);
        if (i > 0) control[k].push_back(p[k] - third);
        control[k].push_back(p[k]);
        if (i < n) control[k].push_back(p[k] + third);
      }
    }
    if (!ok) return std::nullopt;
    std::vector<double> knots{0.0, 0.0, 0.0, 0.0};
    for (std::size_t k = 1; k < n; ++k) {
      const double value = static_cast<double>(k) / spans;
      knots.insert(knots.end(), {value, value, value});
    }
    knots.insert(knots.end(), {1.0, 1.0, 1.0, 1.0});
    std::vector<geometry::BsplineCurve<Point3>> out;
    for (std::size_t k = 0; k < count; ++k) {
      out.push_back({geometry::knot_vector_from_vec(std::vector<double>(knots)), std::move(control[k])});
    }
    double deviation = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      for (const double f : {0.25, 0.5, 0.75}) {
        const double s = (static_cast<double>(k) + f) / spans;
        if (!at(s, p)) return std::nullopt;
        for (std::size_t j = 0; j < count; ++j) {
          const double gap = core::distance(geometry::curve_subs(geometry::Curve{out[j]}, s), p[j]);
          deviation = std::isnan(gap) ? deviation : std::max(deviation, gap);
        }
      }
    }
    if (deviation <= 0.01 * tol) return out;
  }
  return std::nullopt;
}

geometry::BsplineSurface<Point3> ruled_between(const geometry::BsplineCurve<Point3>& a,
                                               const geometry::BsplineCurve<Point3>& b) {
  std::vector<std::vector<Point3>> net(a.control_points.size());
  for (std::size_t i = 0; i < net.size(); ++i) net[i] = {a.control_points[i], b.control_points[i]};
  return {{a.knot_vec, geometry::knot_vector_from_vec({0.0, 0.0, 1.0, 1.0})}, std::move(net)};
}

std::optional<std::array<geometry::BsplineCurve<Point3>, 2>> cone_spring_curves(const BlendEdgeRecord& record,
                                                                                double d, double u0, double u1,
                                                                                double tol) {
  const auto at = [&](double s, std::span<Point3> points) {
    const auto springs = cone_springs_at(record, d, u0 + (u1 - u0) * s);
    if (!springs) return false;
    std::copy(springs->begin(), springs->end(), points.begin());
    return true;
  };
  auto fitted = fitted_paths(2, at, tol);
  if (!fitted) return std::nullopt;
  return std::array<geometry::BsplineCurve<Point3>, 2>{std::move((*fitted)[0]), std::move((*fitted)[1])};
}

ConeChamferFace cone_chamfer_face(const BlendEdgeRecord& record,
                                  const std::array<geometry::BsplineCurve<Point3>, 2>& springs) {
  ConeChamferFace out{ruled_between(springs[0], springs[1]), {}, {}};
  out.reference = geometry::surface_subs(out.surface, 0.5, 0.5);
  // The face turns little along the edge: the way out of its front chord
  // serves.
  out.normal = chamfer_plane_normal(record);
  return out;
}

std::optional<ConeRoundPoint> cone_round_point(const BlendEdgeRecord& record, double d, double u, double tau) {
  if (!record.cone) return std::nullopt;
  const BlendEdgeRecord::ConeRuling& c = *record.cone;
  const double h = std::sqrt(1.0 + c.slope * c.slope);
  // The angle round the ball's arc, which runs from its foot on face 0.
  const auto angle = [&](const ConeBall& b) { return (c.wall_slot == 0 ? tau : 1.0 - tau) * b.sweep_angle; };
  const auto off_centre = [&](const ConeBall& b) {
    const double theta = angle(b);
    return (b.start_dir * std::cos(theta) + b.sweep_dir * std::sin(theta)) * d;
  };
  // The ball whose arc crosses the section at tau of its way from the wall:
  // its point there lies off its centre's section by an amount that changes
  // slowly with the ball, so the ball is where that offset leads back to u.
  double uc = u + tau * record.sign * c.sense * d * c.slope / h;
  for (int k = 0; k < kRoundPointRounds; ++k) {
    const auto b = cone_ball_at(record, d, uc);
    if (!b) return std::nullopt;
    const double next = u - core::dot(c.axis, off_centre(*b));
    const double step = next - uc;
    uc = next;
    if (!(std::fabs(step) > 1e-15 * (1.0 + std::fabs(u)))) break;
  }
  const auto b = cone_ball_at(record, d, uc);
  if (!b) return std::nullopt;
  return ConeRoundPoint{b->center + off_centre(*b), b->center};
}

std::optional<geometry::BsplineCurve<Point3>> cone_round_section(const BlendEdgeRecord& record, double d, double u,
                                                                 double tol) {
  const auto at = [&](double tau, std::span<Point3> points) {
    const auto p = cone_round_point(record, d, u, tau);
    if (!p) return false;
    points[0] = p->point;
    return true;
  };
  auto fitted = fitted_paths(1, at, tol);
  if (!fitted) return std::nullopt;
  return std::move((*fitted)[0]);
}

std::optional<ConeChamferFace> cone_round_face(const BlendEdgeRecord& record, double d, double u0, double u1,
                                               double tol) {
  // The balls' arcs, each exact, at evenly spaced centres' sections, as
  // many as keep the face between them on the balls' envelope: d from the
  // centre of the ball midway and square to the centres' path there.
  const auto ball = [&](double uc) { return cone_ball_at(record, d, uc); };
  for (std::size_t count = kFirstRoundSections; count <= kMostRoundSections; count = 2 * count - 1) {
    const auto along = [&](std::size_t i, double f) {
      return u0 + (u1 - u0) * (static_cast<double>(i) + f) / static_cast<double>(count - 1);
    };
    std::vector<FilletSection> sections;
    sections.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto b = ball(along(i, 0.0));
      if (!b) return std::nullopt;
      FilletSection section{};
      section.center = b->center;
      section.contact0 = b->spring_points[0];
      section.contact1 = b->spring_points[1];
      section.arc_point = b->center + core::normalize((b->spring_points[0] - b->center) +
                                                      (b->spring_points[1] - b->center)) * d;
      sections.push_back(section);
    }
    auto surface = blend_surface_from_sections(sections, false, false);
    if (!surface) return std::nullopt;
    // The net's rows are the arcs: the sections run along its v.
    const geometry::Surface net{*surface};
    const auto [ur, vr] = geometry::surface_range_tuple(net);
    double deviation = 0.0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const double uc = along(i, 0.5);
      const auto mid = ball(uc);
      const auto lo = ball(uc - kDerivativeStep * (u1 - u0));
      const auto hi = ball(uc + kDerivativeStep * (u1 - u0));
      if (!mid || !lo || !hi) return std::nullopt;
      const Vector3 path = core::normalize(hi->center - lo->center);
      const double v = vr.first + (vr.second - vr.first) * (static_cast<double>(i) + 0.5) / static_cast<double>(count - 1);
      for (int k = 0; k <= 4; ++k) {
        const Vector3 off = geometry::surface_subs(net, ur.first + (ur.second - ur.first) * k / 4.0, v) - mid->center;
        deviation = std::max({deviation, std::fabs(core::magnitude(off) - d), std::fabs(core::dot(off, path))});
      }
    }
    if (!(deviation <= 0.01 * tol)) continue;
    const FilletSection& middle = sections[count / 2];
    // Out of the material: away from the ball's centre on a convex edge,
    // towards it on a concave one.
    return ConeChamferFace{net, middle.arc_point, (middle.arc_point - middle.center) * (record.sign / d)};
  }
  return std::nullopt;
}

std::optional<TwoFaceEnd> cone_ruling_end(const StraightBlendContext& context, const BlendEdgeRecord& record,
                                          const Vertex& vertex, const std::unordered_set<const void*>& selected) {
  if (!record.cone) return std::nullopt;
  const BlendEdgeRecord::ConeRuling& cone = *record.cone;
  const double tol = context.tolerance();
  const Point3 p = vertex.point();
  const auto& edges = context.edges_at(vertex);
  if (edges.size() != 4) return std::nullopt;
  const std::size_t wall_face = record.faces[cone.wall_slot];
  const std::size_t cone_face = record.faces[1 - cone.wall_slot];
  // The wall's edge to the end plane, the ruling on from the edge, and the
  // section circle between the end plane and the cone's next face.
  const Edge* side = nullptr;
  const Edge* run_on = nullptr;
  for (const Edge& e : edges) {
    if (e.same(record.edge)) continue;
    if (selected.contains(e.identity())) return std::nullopt;
    const auto& faces = context.faces_of(e);
    if (faces.size() != 2) return std::nullopt;
    if (holds(faces, wall_face)) side = &e;
    if (holds(faces, cone_face)) run_on = &e;
  }
  if (side == nullptr || run_on == nullptr || side == run_on) return std::nullopt;
  const auto& side_faces = context.faces_of(*side);
  const std::size_t end_face = side_faces[0] == wall_face ? side_faces[1] : side_faces[0];
  const auto& run_faces = context.faces_of(*run_on);
  const std::size_t next_face = run_faces[0] == cone_face ? run_faces[1] : run_faces[0];
  const auto& end_plane = context.planes.at(end_face);
  if (!end_plane || context.planes.at(next_face)) return std::nullopt;
  if (!(core::magnitude(core::cross(end_plane->normal, cone.axis)) <= kAcrossAxisSine)) return std::nullopt;
  if (!edge_is_straight(*side) || !edge_is_straight(*run_on)) return std::nullopt;
  // The next face runs on along the ruling: the edge leaves the vertex
  // the other way.
  const Vector3 along = core::normalize(record.back.point() - record.front.point());
  const Vector3 run_dir = core::normalize(far_vertex(*run_on, vertex).point() - p);
  if (!(core::dot(along, run_dir) * (vertex.same(record.front) ? 1.0 : -1.0) <= -1.0 + 1e-9)) return std::nullopt;

  const double u = cone_axial(cone, p);
  const auto springs = cone_springs_at(record, context.size, u);
  if (!springs) return std::nullopt;
  const Point3 w = (*springs)[cone.wall_slot];
  const Point3 q = (*springs)[1 - cone.wall_slot];
  // The spring on the wall lies on the side edge, inside it.
  const Vector3 span = far_vertex(*side, vertex).point() - p;
  const double lambda = core::dot(w - p, span) / core::dot(span, span);
  if (!(lambda > 1e-9 && lambda < 0.999999999)) return std::nullopt;
  if (!(core::distance(w, p + span * lambda) <= 10.0 * tol)) return std::nullopt;
  // The arc of the section's circle from the vertex to the spring on the
  // cone, the short way round.
  const Point3 centre = cone.origin + cone.axis * u;
  const Vector3 a1 = p - centre;
  const double radius = core::magnitude(a1);
  const Vector3 to_q = q - centre;
  if (!(std::fabs(core::magnitude(to_q) - radius) <= 10.0 * tol)) return std::nullopt;
  const Vector3 across = to_q - a1 * (core::dot(to_q, a1) / (radius * radius));
  const double across_length = core::magnitude(across);
  if (!(across_length > 10.0 * tol)) return std::nullopt;
  const Vector3 a2 = across * (radius / across_length);
  const double theta = std::atan2(core::dot(to_q, a2), core::dot(to_q, a1));
  if (!(theta > 0.0 && theta < std::numbers::pi)) return std::nullopt;

  const Vertex on_wall(w);
  const Vertex on_cone(q);
  const std::array<Vertex, 2> ends =
      cone.wall_slot == 0 ? std::array<Vertex, 2>{on_wall, on_cone} : std::array<Vertex, 2>{on_cone, on_wall};
  TwoFaceEnd out{{}, {}, ends, vertex, nullptr, {}, {}};
  if (context.chamfer) {
    out.end_edges.push_back({end_face, vertex, modeling::new_edge_checked(ends[0], ends[1])});
  } else {
    // The round's curve in the section runs from the wall to the cone.
    auto section = cone_round_section(record, context.size, u, tol);
    if (!section) return std::nullopt;
    const Edge curve = Edge::make(on_wall, on_cone, geometry::Curve{std::move(*section)});
    out.end_edges.push_back({end_face, vertex, cone.wall_slot == 0 ? curve : curve.inverse()});
  }
  const Edge arc = Edge::make(vertex, on_cone, geometry::Curve{geometry::conic_arc_nurbs(centre, a1, a2, 0.0, theta)});
  out.gap_edges.push_back({end_face, vertex, arc});
  out.gap_edges.push_back({cone_face, vertex, arc});
  // The ruling on keeps its end (its faces' corner points are the springs';
  // the section circle, between faces that have none, keeps its ends too).
  out.shortened_edges.emplace_back(run_on->identity(), stored(*run_on));
  return out;
}

std::optional<TwoFaceEnd> cone_run_out_end(const StraightBlendContext& context, const BlendEdgeRecord& record,
                                           const Vertex& vertex, const std::unordered_set<const void*>& selected) {
  if (context.curvature_continuous || record.arc || record.cone || !(record.sign < 0.0)) return std::nullopt;
  const double tol = context.tolerance();
  const Point3 p = vertex.point();
  const auto& edges = context.edges_at(vertex);
  if (edges.size() != 4) return std::nullopt;
  // Each plane's edge to the cone, and the cone face it reaches.
  std::array<const Edge*, 2> to_cone{nullptr, nullptr};
  std::array<std::size_t, 2> cone_faces{};
  for (const Edge& e : edges) {
    if (e.same(record.edge)) continue;
    if (selected.contains(e.identity())) return std::nullopt;
    const auto& faces = context.faces_of(e);
    if (faces.size() != 2) return std::nullopt;
    for (std::size_t k = 0; k < 2; ++k) {
      if (!holds(faces, record.faces[k])) continue;
      if (to_cone[k] != nullptr) return std::nullopt;
      to_cone[k] = &e;
      cone_faces[k] = faces[0] == record.faces[k] ? faces[1] : faces[0];
    }
  }
  if (to_cone[0] == nullptr || to_cone[1] == nullptr || cone_faces[0] == cone_faces[1]) return std::nullopt;
  const auto cone = cone_of_face(context.faces[cone_faces[0]]);
  const auto beyond = cone_of_face(context.faces[cone_faces[1]]);
  if (!cone || !beyond || !(core::dot(cone->axis, beyond->axis) >= 1.0 - 1e-12) ||
      !(core::distance(beyond->origin, cone->origin + cone->axis * core::dot(beyond->origin - cone->origin, cone->axis)) <=
        tol) ||
      !(std::fabs(cone->radius + cone->slope * core::dot(beyond->origin - cone->origin, cone->axis) -
                  beyond->radius) <= tol) ||
      !(std::fabs(cone->slope - beyond->slope) <= 1e-12)) {
    return std::nullopt;
  }
  // The springs run in their planes to the cone, onto the planes' edges
  // there.
  std::array<Point3, 2> ends;
  for (std::size_t k = 0; k < 2; ++k) {
    const Point3 q = record.spring_points[k];
    const auto hit = line_meets_cone(*cone, q + record.direction * core::dot(p - q, record.direction), record.direction, tol);
    if (!hit) return std::nullopt;
    ends[k] = *hit;
    const auto plane = context.planes.at(record.faces[k]);
    if (!plane || !(std::fabs(core::dot(ends[k] - plane->origin, plane->normal)) <= 10.0 * tol)) return std::nullopt;
  }
  // Each plane's edge from the vertex to its spring: a ruling where the
  // plane holds the axis, a circle about it where the plane lies across it.
  std::array<std::optional<Edge>, 2> pieces;
  for (std::size_t k = 0; k < 2; ++k) {
    const Vector3 normal = context.planes.at(record.faces[k])->normal;
    const Vertex end(ends[k]);
    const Point3 far = far_vertex(*to_cone[k], vertex).point();
    if (std::fabs(core::dot(normal, cone->axis)) <= kHoldsAxisCosine) {
      if (!edge_is_straight(*to_cone[k])) return std::nullopt;
      const Vector3 span = far - p;
      const double lambda = core::dot(ends[k] - p, span) / core::dot(span, span);
      if (!(lambda > 1e-9 && lambda < 0.999999999) || !(core::distance(ends[k], p + span * lambda) <= 10.0 * tol)) {
        return std::nullopt;
      }
      pieces[k] = modeling::new_edge_checked(vertex, end);
    } else if (core::magnitude(core::cross(normal, cone->axis)) <= kAcrossAxisSine) {
      const double u = cone_axial(*cone, p);
      const Point3 centre = cone->origin + cone->axis * u;
      const Vector3 a1 = p - centre;
      const double radius = core::magnitude(a1);
      const Vector3 to_end = ends[k] - centre;
      if (!(std::fabs(core::magnitude(to_end) - radius) <= 10.0 * tol) ||
          !(std::fabs(core::dot(to_end, cone->axis)) <= 10.0 * tol)) {
        return std::nullopt;
      }
      const Vector3 across = to_end - a1 * (core::dot(to_end, a1) / (radius * radius));
      const double across_length = core::magnitude(across);
      if (!(across_length > 10.0 * tol)) return std::nullopt;
      const Vector3 a2 = across * (radius / across_length);
      const double theta = std::atan2(core::dot(to_end, a2), core::dot(to_end, a1));
      // Short of the edge's far end.
      const Vector3 to_far = far - centre;
      const double far_theta = std::atan2(core::dot(to_far, a2), core::dot(to_far, a1));
      if (!(theta > 0.0 && theta < std::numbers::pi) || !(far_theta > theta || far_theta < 0.0)) return std::nullopt;
      pieces[k] = Edge::make(vertex, end, geometry::Curve{geometry::conic_arc_nurbs(centre, a1, a2, 0.0, theta)});
    } else {
      return std::nullopt;
    }
  }
  // The chamfer's plane meets the cone in a conic; the round's cylinder in
  // the curve its section's points reach moved along the edge onto the cone.
  std::optional<geometry::Curve> shape;
  if (context.chamfer) {
    shape = plane_meets_cone(*cone, ends[0], ends[1], chamfer_plane_normal(record), tol);
  } else {
    const Vector3 t = record.direction;
    const Point3 centre = record.center + t * core::dot(p - record.center, t);
    const auto at = [&](double s, std::span<Point3> points) {
      const double phi = record.sweep_angle * s;
      const Point3 x = centre + (record.start_dir * std::cos(phi) + record.sweep_dir * std::sin(phi)) * context.size;
      const auto hit = line_meets_cone(*cone, x, t, tol);
      if (!hit) return false;
      points[0] = *hit;
      return true;
    };
    if (auto fitted = fitted_paths(1, at, tol)) shape = geometry::Curve{std::move((*fitted)[0])};
  }
  if (!shape) return std::nullopt;
  {
    const auto [t0, t1] = geometry::curve_range_tuple(*shape);
    if (!(core::distance(geometry::curve_subs(*shape, t0), ends[0]) <= 10.0 * tol) ||
        !(core::distance(geometry::curve_subs(*shape, t1), ends[1]) <= 10.0 * tol)) {
      return std::nullopt;
    }
  }
  const std::array<Vertex, 2> springs{pieces[0]->back(), pieces[1]->back()};
  const Edge end_curve = Edge::make(springs[0], springs[1], std::move(*shape));

  // The cap: on the first cone face's surface, from the vertex along the
  // first plane's edge, the conic, and back along the second's.
  topology::Wire wire;
  wire.edges = {*pieces[0], end_curve, pieces[1]->inverse()};
  const Point3 middle = core::to_point((core::to_vector(p) + core::to_vector(ends[0]) + core::to_vector(ends[1])) / 3.0);
  const auto foot = face_foot(context, cone_faces[0], middle);
  if (!foot) return std::nullopt;
  auto cap = oriented_face_from_wire(std::move(wire), context.faces[cone_faces[0]].surface(), foot->point, foot->normal);
  if (!cap) return std::nullopt;

  TwoFaceEnd result{{}, {}, springs, vertex, nullptr, {}, {}};
  result.end_edges.push_back({kAddedFace, vertex, end_curve});
  result.gap_edges.push_back({cone_faces[0], vertex, *pieces[0]});
  result.gap_edges.push_back({cone_faces[1], vertex, *pieces[1]});
  result.added_faces.push_back(std::move(*cap));
  return result;
}

}  // namespace lv::fillet
