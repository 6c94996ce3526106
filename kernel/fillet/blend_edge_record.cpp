#include "kernel/fillet/blend_edge_record.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/flat_wires.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;

namespace {

Point3 moved(Point3 p, Vector3 v) { return p + v; }

constexpr std::size_t kSearchTrials = 100;
// A turned line is a cylinder's ruling when the sine of its angle to the
// axis is below this; a straight edge runs along a cylinder when the sine of
// its angle (read from its end points) to the axis is below the second.
constexpr double kRulingSine = 1e-9;
constexpr double kEdgeAlongAxisSine = 1e-6;

// A cylinder: a point of its axis, the unit axis and the radius.
struct CylinderAxis {
  Point3 origin;
  Vector3 axis;
  double radius = 0.0;
};

// The cylinder a face lies on, as the kernel builds one (a circular arc
// extruded along a line, or a line turned about a parallel axis); nothing
// for any other surface.
std::optional<CylinderAxis> cylinder_of(const topology::Face& face) {
  const geometry::Surface surface = face.surface();
  if (const auto* net = std::get_if<geometry::NurbsSurface>(&surface)) {
    const auto side = geometry::cylinder_side(*net);
    if (!side) return std::nullopt;
    return CylinderAxis{side->centre, side->axis, side->radius};
  }
  if (const auto* turned = std::get_if<geometry::RevolutionSurface>(&surface)) {
    if (turned->transform != core::Matrix4::identity()) return std::nullopt;
    const auto* line = std::get_if<geometry::Line>(&turned->entity.curve);
    const double length = core::magnitude(turned->entity.revolution.axis);
    if (line == nullptr || !(length > 0.0)) return std::nullopt;
    const Vector3 a = turned->entity.revolution.axis / length;
    const Vector3 along = line->p1 - line->p0;
    if (!(core::magnitude(core::cross(along, a)) <= kRulingSine * core::magnitude(along))) return std::nullopt;
    const Vector3 w = line->p0 - turned->entity.revolution.origin;
    const double radius = core::magnitude(w - a * core::dot(w, a));
    if (!(radius > 0.0)) return std::nullopt;
    return CylinderAxis{turned->entity.revolution.origin, a, radius};
  }
  return std::nullopt;
}

// A cone as the kernel builds one: a line turned about an axis it crosses
// at an angle, in a plane through that axis (the record's frame: a point of
// the axis, the unit axis, the radius there and its change per unit along
// the axis); nothing for any other surface.
std::optional<BlendEdgeRecord::ConeRuling> cone_of(const topology::Face& face) {
  const geometry::Surface surface = face.surface();
  const auto* turned = std::get_if<geometry::RevolutionSurface>(&surface);
  if (turned == nullptr || turned->transform != core::Matrix4::identity()) return std::nullopt;
  const auto* line = std::get_if<geometry::Line>(&turned->entity.curve);
  const double length = core::magnitude(turned->entity.revolution.axis);
  if (line == nullptr || !(length > 0.0)) return std::nullopt;
  const Vector3 a = turned->entity.revolution.axis / length;
  const Point3 o = turned->entity.revolution.origin;
  const Vector3 along = line->p1 - line->p0;
  const double extent = core::magnitude(along);
  // In a plane through the axis (a skew line turns into a hyperboloid).
  if (!(std::fabs(core::dot(core::cross(a, along), line->p0 - o)) <= kRulingSine * extent * extent)) {
    return std::nullopt;
  }
  const auto radial = [&](Point3 p) {
    const Vector3 w = p - o;
    return core::magnitude(w - a * core::dot(w, a));
  };
  const double u0 = core::dot(line->p0 - o, a);
  const double u1 = core::dot(line->p1 - o, a);
  if (!(std::fabs(u1 - u0) > kEdgeAlongAxisSine * extent)) return std::nullopt;
  const double slope = (radial(line->p1) - radial(line->p0)) / (u1 - u0);
  // A cylinder is not a cone.
  if (!(std::fabs(slope) > kEdgeAlongAxisSine)) return std::nullopt;
  BlendEdgeRecord::ConeRuling cone;
  cone.origin = o;
  cone.axis = a;
  cone.radius = radial(line->p0) - slope * u0;
  cone.slope = slope;
  return cone;
}

// The two faces' normals where a curved side's edge starts, and the sign
// the record takes for the edge's convexity, with the refusals of a
// straight edge between planes: a face not flat enough there to take its
// normal, tangent faces, inconsistent convexity.
struct SideFaces {
  std::array<Vector3, 2> normals;
  double sense = 1.0;
};

// Whether, on each flat face of a straight edge's record, the band the
// blend takes (between the edge and its spring line, which runs beside the
// edge from front to back) keeps clear of the face's other wires: a size
// beyond the room to another wire (a hole beside a plate's edge) is refused.
// A face of one wire has no other.
bool straight_bands_clear(const StraightBlendContext& context, const BlendEdgeRecord& r) {
  for (std::size_t k = 0; k < 2; ++k) {
    const topology::Face& face = context.faces.at(r.faces[k]);
    const auto& plane = context.planes.at(r.faces[k]);
    if (face.boundaries.size() < 2 || !plane) continue;
    const Point3 p0 = r.front.point();
    const Point3 p1 = r.back.point();
    const FlatFrame frame = flat_frame_across(p0, plane->normal);
    const Vector3 across = r.spring_points[k] - p0;
    const std::array<core::Point2, 4> band{frame.at(p0), frame.at(p1), frame.at(p1 + across),
                                           frame.at(r.spring_points[k])};
    if (!flat_band_clear_of_other_wires(face, r.edge, frame, band)) return false;
  }
  return true;
}

// The same of a cone-ruling record's wall, where the spring is a curve: the
// band runs along the edge from front to back and returns along the wall's
// spring, read at kFlatWireSegments sections across the axis. Where a
// section holds no ball the band is not read: building the blend refuses
// that size for the curved face.
bool cone_wall_band_clear(const StraightBlendContext& context, const BlendEdgeRecord& r) {
  const BlendEdgeRecord::ConeRuling& cone = *r.cone;
  const topology::Face& wall = context.faces.at(r.faces[cone.wall_slot]);
  if (wall.boundaries.size() < 2) return true;
  const Point3 p0 = r.front.point();
  const Point3 p1 = r.back.point();
  const FlatFrame frame = flat_frame_across(p0, cone.wall_normal);
  const double u0 = cone_axial(cone, p0);
  const double u1 = cone_axial(cone, p1);
  std::vector<core::Point2> band{frame.at(p0), frame.at(p1)};
  band.reserve(kFlatWireSegments + 3);
  for (std::size_t k = 0; k <= kFlatWireSegments; ++k) {
    const double f = static_cast<double>(kFlatWireSegments - k) / static_cast<double>(kFlatWireSegments);
    const auto springs = cone_springs_at(r, context.size, u0 + (u1 - u0) * f);
    if (!springs) return true;
    band.push_back(frame.at((*springs)[cone.wall_slot]));
  }
  return flat_band_clear_of_other_wires(wall, r.edge, frame, band);
}

BlendResult<SideFaces> side_faces_at(const StraightBlendContext& context, const topology::Edge& edge,
                                     const std::array<std::size_t, 2>& faces, Point3 p0) {
  const double tol = context.tolerance();
  SideFaces out;
  std::array<Vector3, 2> u;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto normal = face_normal_near(context, faces[k], p0);
    if (!normal || !(normal->gap <= 10.0 * tol)) {
      return std::unexpected(unsupported_stop("a face next to a selected edge is not planar"));
    }
    out.normals[k] = normal->normal;
    const auto inward = inward_direction(context, edge, faces[k], out.normals[k]);
    if (!inward) return std::unexpected(inward.error());
    u[k] = *inward;
  }
  if (core::magnitude(core::cross(out.normals[0], out.normals[1])) < 1e-6) {
    return std::unexpected(unsupported_stop("a selected edge is between tangent faces"));
  }
  const double a = core::dot(u[0], out.normals[1]);
  const double b = core::dot(u[1], out.normals[0]);
  if ((a < 0.0) != (b < 0.0)) return std::unexpected(unsupported_stop("inconsistent edge convexity"));
  out.sense = a < 0.0 ? 1.0 : -1.0;
  return out;
}

// The chamfer of a straight edge where a plane through a cone's axis meets
// the cone along a ruling. The ball of the size touching both faces has its
// centre d off the wall and d off the cone (on the material's side of both
// for a convex edge, outside both for a concave one): on a hyperbola, so
// the springs are curves; the record holds them at the front's section
// across the axis and the frame to read any other section. The round is the
// envelope of those balls, its springs the chamfer's.
BlendResult<BlendEdgeRecord> cone_side_record(const StraightBlendContext& context, const topology::Edge& edge,
                                              const std::array<std::size_t, 2>& faces, std::size_t round_slot) {
  const auto not_planar = [] { return std::unexpected(unsupported_stop("a face next to a selected edge is not planar")); };
  auto cone = cone_of(context.faces.at(faces[round_slot]));
  if (!cone) return not_planar();
  const std::size_t wall_slot = 1 - round_slot;
  const FacePlane& wall = *context.planes.at(faces[wall_slot]);
  const Point3 p0 = edge.vertices[0].point();
  const Point3 p1 = edge.vertices[1].point();
  const double len = core::distance(p0, p1);
  const double tol = context.tolerance();
  if (tol > len) return std::unexpected(unsupported_stop("a selected edge has zero length"));
  const Vector3 t = (p1 - p0) / len;
  // The wall holds the axis, and the edge lies on the cone in the wall.
  if (!(std::fabs(core::dot(wall.normal, cone->axis)) <= kEdgeAlongAxisSine) ||
      !(std::fabs(core::dot(cone->origin - wall.origin, wall.normal)) <= 10.0 * tol)) {
    return not_planar();
  }
  const auto off_axis = [&](Point3 p) {
    const Vector3 w = p - cone->origin;
    return w - cone->axis * core::dot(w, cone->axis);
  };
  for (const Point3 p : {p0, p1}) {
    const double rho = core::magnitude(off_axis(p));
    if (!(std::fabs(rho - (cone->radius + cone->slope * cone_axial(*cone, p))) <= 10.0 * tol)) return not_planar();
  }
  const Vector3 far = off_axis(core::magnitude(off_axis(p0)) >= core::magnitude(off_axis(p1)) ? p0 : p1);
  cone->outward = core::normalize(far);
  cone->wall_normal = wall.normal;
  cone->wall_slot = wall_slot;
  cone->size = context.size;
  const auto sides = side_faces_at(context, edge, faces, p0);
  if (!sides) return std::unexpected(sides.error());
  const std::array<Vector3, 2>& n = sides->normals;
  const double s = sides->sense;
  cone->sense = core::dot(n[round_slot], cone->outward - cone->axis * cone->slope) > 0.0 ? 1.0 : -1.0;

  BlendEdgeRecord r{edge.vertices[0], edge.vertices[1], faces, {}, t, s, p0, {}, {}, 0.0, edge, std::nullopt,
                    std::make_shared<const BlendEdgeRecord::ConeRuling>(*cone)};
  r.edge.orientation = true;
  const auto springs = cone_springs_at(r, context.size, cone_axial(*cone, p0));
  if (!springs) return std::unexpected(failed_stop("the size is too large for the curved face"));
  r.spring_points = *springs;
  const Vector3 m0 = n[0] * s;
  const Vector3 m1 = n[1] * s;
  const double m = core::dot(m0, m1);
  r.start_dir = m0;
  r.sweep_dir = core::normalize(m1 - m0 * m);
  r.sweep_angle = std::atan2(core::dot(m1, r.sweep_dir), m);
  if (!cone_wall_band_clear(context, r)) return std::unexpected(failed_stop(std::string(stage::kWireCrossesOtherWire)));
  return r;
}

// The round of a straight edge between a plane and a cylinder it runs
// along: every cross-section is the same, the ball centre at the distance
// from the plane and from the cylinder, touching the cylinder on the line
// through the centre from the axis. The record's frame is the straight
// record's with each face's normal taken where the ball touches it. The
// chamfer of such an edge is the chord of that round: its springs are where
// the ball touches the faces (as the fillet engine bevels the edge alone),
// and its centre is the edge's point. Nothing for any other pair of faces.
BlendResult<BlendEdgeRecord> cylinder_side_record(const StraightBlendContext& context, const topology::Edge& edge,
                                                  const std::array<std::size_t, 2>& faces) {
  const auto not_planar = [] { return std::unexpected(unsupported_stop("a face next to a selected edge is not planar")); };
  if (context.curvature_continuous) return not_planar();
  const bool flat0 = context.planes.at(faces[0]).has_value();
  if (flat0 == context.planes.at(faces[1]).has_value()) return not_planar();
  const std::size_t round_slot = flat0 ? 1 : 0;
  const auto cylinder = cylinder_of(context.faces.at(faces[round_slot]));
  if (!cylinder) return cone_side_record(context, edge, faces, round_slot);
  const Point3 p0 = edge.vertices[0].point();
  const Point3 p1 = edge.vertices[1].point();
  const double len = core::distance(p0, p1);
  const double tol = context.tolerance();
  if (tol > len) return std::unexpected(unsupported_stop("a selected edge has zero length"));
  const Vector3 t = (p1 - p0) / len;
  if (!(core::magnitude(core::cross(t, cylinder->axis)) <= kEdgeAlongAxisSine)) return not_planar();
  // The axis point in the cross-section through p0.
  const Point3 a0 = cylinder->origin + t * core::dot(p0 - cylinder->origin, t);
  const double rho = core::distance(p0, a0);
  if (!(std::fabs(rho - cylinder->radius) <= 10.0 * tol)) return not_planar();
  const auto sides = side_faces_at(context, edge, faces, p0);
  if (!sides) return std::unexpected(sides.error());
  const std::array<Vector3, 2>& n = sides->normals;
  const double s = sides->sense;
  const double d = context.size;
  // The ball centre: on the plane's offset line, at radius rho - s k d from
  // the axis, k = +1 where the cylinder's normal points away from the axis.
  const Vector3 np = n[1 - round_slot];
  const double k = core::dot(n[round_slot], p0 - a0) > 0.0 ? 1.0 : -1.0;
  const double reach = rho - s * k * d;
  if (!(reach > 10.0 * tol)) return std::unexpected(failed_stop("the size is too large for the curved face"));
  // In the section plane: x = p0 - s d np + w e, e along the plane across t.
  const Vector3 e = core::normalize(core::cross(t, np));
  const Point3 base = p0 - np * (s * d);
  const Vector3 g = base - a0;
  const double half_b = core::dot(g, e);
  const double disc = half_b * half_b - (core::dot(g, g) - reach * reach);
  if (!(disc >= 0.0)) return std::unexpected(failed_stop("the size is too large for the curved face"));
  const double root = std::sqrt(disc);
  const Point3 x1 = base + e * (-half_b + root);
  const Point3 x2 = base + e * (-half_b - root);
  const Point3 x = core::distance(x1, p0) <= core::distance(x2, p0) ? x1 : x2;
  const Point3 on_cylinder = a0 + (x - a0) * (rho / reach);

  BlendEdgeRecord r{edge.vertices[0], edge.vertices[1], faces, {}, t, s, x, {}, {}, 0.0, edge, std::nullopt, nullptr};
  r.edge.orientation = true;
  r.spring_points[1 - round_slot] = x + np * (s * d);
  r.spring_points[round_slot] = on_cylinder;
  const Vector3 m0 = (r.spring_points[0] - x) / d;
  const Vector3 m1 = (r.spring_points[1] - x) / d;
  const double m = core::dot(m0, m1);
  r.start_dir = m0;
  r.sweep_dir = core::normalize(m1 - m0 * m);
  r.sweep_angle = std::atan2(core::dot(m1, r.sweep_dir), m);
  if (context.chamfer) r.center = p0;
  if (!straight_bands_clear(context, r)) return std::unexpected(failed_stop(std::string(stage::kWireCrossesOtherWire)));
  return r;
}

}  // namespace

std::optional<BlendEdgeRecord::ConeRuling> cone_of_face(const topology::Face& face) { return cone_of(face); }

double cone_axial(const BlendEdgeRecord::ConeRuling& cone, Point3 p) { return core::dot(p - cone.origin, cone.axis); }

std::optional<ConeBall> cone_ball_at(const BlendEdgeRecord& record, double d, double uc) {
  if (!record.cone) return std::nullopt;
  const BlendEdgeRecord::ConeRuling& c = *record.cone;
  const double s = record.sign;
  const double h = std::sqrt(1.0 + c.slope * c.slope);
  // A centre d off the cone lies this far from the axis, and d off the
  // wall: its reach from the axis in the wall's direction. Its foot on the
  // wall is the centre moved d onto the wall; its foot on the cone lies
  // along the cone's normal in the centre's plane through the axis, s k d m
  // / h back along the axis (k the cone's sense, m its slope).
  const double rho = c.radius + c.slope * uc - s * c.sense * d * h;
  const double reach = rho * rho - d * d;
  if (!(rho > 0.0) || !(reach > 0.0)) return std::nullopt;
  const Point3 axis_point = c.origin + c.axis * uc;
  const Point3 centre = axis_point - c.wall_normal * (s * d) + c.outward * std::sqrt(reach);
  const Vector3 to_wall = c.wall_normal * s;
  const Vector3 radial = core::normalize(centre - axis_point);
  const Vector3 to_cone = (radial - c.axis * c.slope) * (s * c.sense / h);
  const Vector3 start = c.wall_slot == 0 ? to_wall : to_cone;
  const Vector3 end = c.wall_slot == 0 ? to_cone : to_wall;
  const double cosine = core::dot(start, end);
  const Vector3 sweep = core::normalize(end - start * cosine);
  ConeBall out{centre, {}, start, sweep, std::atan2(core::dot(end, sweep), cosine)};
  out.spring_points[c.wall_slot] = centre + to_wall * d;
  out.spring_points[1 - c.wall_slot] = centre + to_cone * d;
  return out;
}

std::optional<std::array<Point3, 2>> cone_springs_at(const BlendEdgeRecord& record, double d, double u) {
  if (!record.cone) return std::nullopt;
  const BlendEdgeRecord::ConeRuling& c = *record.cone;
  // The wall's spring at u is the foot of the ball centred in that section;
  // the cone's is the foot of the ball centred s k d m / h further on.
  const double h = std::sqrt(1.0 + c.slope * c.slope);
  const auto on_wall = cone_ball_at(record, d, u);
  const auto on_cone = cone_ball_at(record, d, u + record.sign * c.sense * d * c.slope / h);
  if (!on_wall || !on_cone) return std::nullopt;
  std::array<Point3, 2> out;
  out[c.wall_slot] = on_wall->spring_points[c.wall_slot];
  out[1 - c.wall_slot] = on_cone->spring_points[1 - c.wall_slot];
  return out;
}

std::optional<FaceFoot> face_foot(const StraightBlendContext& context, std::size_t face, Point3 x) {
  if (const auto& plane = context.planes.at(face)) {
    return FaceFoot{x - plane->normal * core::dot(x - plane->origin, plane->normal), plane->normal};
  }
  const topology::Face& f = context.faces.at(face);
  const geometry::Surface surface = f.surface();
  const auto uv = geometry::surface_search_nearest_parameter(surface, x, std::nullopt, kSearchTrials);
  if (!uv) return std::nullopt;
  const Vector3 n = geometry::surface_normal(surface, uv->first, uv->second);
  const double length = core::magnitude(n);
  if (!(length > 0.0)) return std::nullopt;
  return FaceFoot{geometry::surface_subs(surface, uv->first, uv->second), (f.orientation ? n : -n) / length};
}

std::optional<FaceNormal> face_normal_near(const StraightBlendContext& context, std::size_t face, Point3 x) {
  if (const auto& plane = context.planes.at(face)) {
    return FaceNormal{plane->normal, std::fabs(core::dot(x - plane->origin, plane->normal))};
  }
  const auto foot = face_foot(context, face, x);
  if (!foot) return std::nullopt;
  return FaceNormal{foot->normal, core::distance(foot->point, x)};
}


bool edge_is_straight(const topology::Edge& edge) {
  const geometry::Curve curve = edge.curve();
  if (std::holds_alternative<geometry::Line>(curve)) return true;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const Point3 p0 = geometry::curve_subs(curve, t0);
  const Point3 p1 = geometry::curve_subs(curve, t1);
  const double l = core::distance(p0, p1);
  if (!(l >= 1e-9)) return false;
  const Vector3 e = (p1 - p0) / l;
  const double w = std::max(l, 1.0) * 1e-7;
  for (int k = 1; k <= 7; ++k) {
    const Vector3 x = geometry::curve_subs(curve, t0 + k * (t1 - t0) / 8.0) - p0;
    const double off = core::magnitude(x - e * core::dot(x, e));
    if (off > w) return false;
  }
  return true;
}

std::optional<topology::Edge> find_edge_in_face(const topology::Face& face, const topology::Edge& edge) {
  for (const auto& wire : face.oriented_boundaries()) {
    for (const auto& e : wire.edges) {
      if (e.same(edge)) return e;
    }
  }
  return std::nullopt;
}

BlendResult<FacePlane> plane_of_face(const StraightBlendContext& context, std::size_t face) {
  const auto& plane = context.planes.at(face);
  if (!plane) return std::unexpected(unsupported_stop("a face next to a selected edge is not planar"));
  return *plane;
}

BlendResult<Vector3> inward_direction(const StraightBlendContext& context, const topology::Edge& edge,
                                      std::size_t face, Vector3 normal) {
  const auto found = find_edge_in_face(context.faces.at(face), edge);
  if (!found) return std::unexpected(failed_stop("internal: edge not on its face"));
  const Vector3 d = core::normalize(found->back().point() - found->front().point());
  return core::cross(normal, d);
}

BlendResult<BlendEdgeRecord> blend_edge_record(const StraightBlendContext& context, const topology::Edge& edge) {
  if (!edge_is_straight(edge)) return arc_blend_record(context, edge);
  const auto& faces = context.faces_of(edge);
  if (faces.size() != 2) {
    return std::unexpected(unsupported_stop("a selected edge is not between exactly two faces"));
  }
  const topology::Vertex& front = edge.vertices[0];
  const topology::Vertex& back = edge.vertices[1];
  const Point3 p0 = front.point();
  const Point3 p1 = back.point();
  const double len = core::distance(p0, p1);
  const double tol = context.tolerance();
  if (tol > len) return std::unexpected(unsupported_stop("a selected edge has zero length"));
  const auto& plane0 = context.planes.at(faces[0]);
  const auto& plane1 = context.planes.at(faces[1]);
  if (!plane0 || !plane1) return cylinder_side_record(context, edge, {faces[0], faces[1]});
  const Vector3 n0 = plane0->normal;
  const Vector3 n1 = plane1->normal;
  if (core::magnitude(core::cross(n0, n1)) < 1e-6) {
    return std::unexpected(unsupported_stop("a selected edge is between tangent faces"));
  }
  const auto u0 = inward_direction(context, edge, faces[0], n0);
  if (!u0) return std::unexpected(u0.error());
  const auto u1 = inward_direction(context, edge, faces[1], n1);
  if (!u1) return std::unexpected(u1.error());
  const double a = core::dot(*u0, n1);
  const double b = core::dot(*u1, n0);
  if ((a < 0.0) != (b < 0.0)) return std::unexpected(unsupported_stop("inconsistent edge convexity"));
  const double s = a < 0.0 ? 1.0 : -1.0;
  const Vector3 t = (p1 - p0) / len;
  const double d = context.size;

  BlendEdgeRecord r{front, back, {faces[0], faces[1]}, {}, t, s, p0, {}, {}, 0.0, edge, std::nullopt, nullptr};
  r.edge.orientation = true;
  if (context.chamfer) {
    r.spring_points = {moved(p0, *u0 * d), moved(p0, *u1 * d)};
  } else {
    const auto x = three_plane_point(n0, n1, t, -s * d, -s * d, 0.0);
    if (!x) return std::unexpected(unsupported_stop("degenerate edge frame"));
    r.center = p0 + *x;
    r.spring_points = {r.center + n0 * (s * d), r.center + n1 * (s * d)};
  }
  if (!straight_bands_clear(context, r)) return std::unexpected(failed_stop(std::string(stage::kWireCrossesOtherWire)));
  const Vector3 m0 = n0 * s;
  const Vector3 m1 = n1 * s;
  const double m = core::dot(m0, m1);
  r.start_dir = m0;
  r.sweep_dir = core::normalize(m1 - m0 * m);
  r.sweep_angle = std::atan2(core::dot(m1, r.sweep_dir), m);
  return r;
}

std::optional<CircleThrough> circle_through(Point3 p0, Point3 pm, Point3 p1) {
  const Vector3 a = p0 - pm;
  const Vector3 b = p1 - pm;
  const Vector3 axb = core::cross(a, b);
  const double area = core::dot(axb, axb);
  if (!(area > 0.0)) return std::nullopt;
  const Point3 centre = pm + core::cross(b * core::dot(a, a) - a * core::dot(b, b), axb) / (2.0 * area);
  return CircleThrough{centre, core::distance(p0, centre), axb / std::sqrt(area)};
}

std::optional<EdgeCircle> edge_circle(const topology::Edge& e, double tol) {
  const geometry::Curve curve = e.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const Point3 p0 = geometry::curve_subs(curve, t0);
  const Point3 pm = geometry::curve_subs(curve, (t0 + t1) / 2.0);
  const Point3 p1 = geometry::curve_subs(curve, t1);
  const auto through = circle_through(p0, pm, p1);
  if (!through) return std::nullopt;
  // The points turn negatively about the normal from p0 through pm to p1.
  const EdgeCircle circle{through->centre, through->radius, -through->normal};
  constexpr int kSamples = 8;
  for (int k = 1; k < kSamples; ++k) {
    if (!circle.holds(geometry::curve_subs(curve, t0 + (t1 - t0) * k / kSamples), tol)) return std::nullopt;
  }
  return circle;
}

std::optional<ClosestApproach> segment_closest_points(Point3 p, Vector3 u, Point3 q, Vector3 v) {
  const double a = core::dot(u, u);
  const double b = core::dot(u, v);
  const double c = core::dot(v, v);
  const double denom = a * c - b * b;
  // Deliberately relative: lines are parallel when the sine of their angle
  // squared is below 1e-12.
  if (!(a * c * 1e-12 <= std::fabs(denom))) return std::nullopt;
  const Vector3 w0 = p - q;
  const double dd = core::dot(u, w0);
  const double e = core::dot(v, w0);
  const double s = (b * e - c * dd) / denom;
  const double t = (a * e - b * dd) / denom;
  const Point3 x = p + u * s;
  const Point3 y = q + v * t;
  return ClosestApproach{core::midpoint(x, y), core::distance(x, y)};
}

std::optional<Vector3> three_plane_point(Vector3 n1, Vector3 n2, Vector3 n3, double r1, double r2, double r3) {
  const double det = core::dot(n1, core::cross(n2, n3));
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  return (core::cross(n2, n3) * r1 + core::cross(n3, n1) * r2 + core::cross(n1, n2) * r3) / det;
}

Point3 point_on_arc(Point3 c, Vector3 a1, Vector3 a2, double x) { return c + a1 * std::cos(x) + a2 * std::sin(x); }

geometry::NurbsCurve section_arc(Point3 centre, Vector3 a1, Vector3 a2, double theta) {
  return geometry::conic_arc_nurbs(centre, a1, a2, 0.0, theta);
}

std::optional<std::array<Point3, 5>> points_onto_plane(const std::array<Point3, 5>& points, Vector3 t, Point3 o,
                                                       Vector3 n) {
  const double m = core::dot(t, n);
  if (!(std::fabs(m) >= 1e-9)) return std::nullopt;
  std::array<Point3, 5> out;
  for (std::size_t i = 0; i < 5; ++i) out[i] = points[i] + t * (core::dot(o - points[i], n) / m);
  return out;
}

std::optional<AxisSection> axis_onto_plane(const BlendEdgeRecord& record, Point3 o, Vector3 n, double d) {
  const Vector3 t = record.direction;
  const double m = core::dot(t, n);
  if (!(std::fabs(m) >= 1e-6)) return std::nullopt;
  const Point3 k = record.center + t * (core::dot(o - record.center, n) / m);
  const Vector3 a1 = (record.start_dir - t * (core::dot(record.start_dir, n) / m)) * d;
  const Vector3 a2 = (record.sweep_dir - t * (core::dot(record.sweep_dir, n) / m)) * d;
  return AxisSection{k, a1, a2};
}

std::array<Point3, 5> blend_profile(const BlendEdgeRecord& record) {
  const Point3 p = record.front.point();
  const Point3 q0 = record.spring_points[0];
  const Point3 q1 = record.spring_points[1];
  return {q0, core::midpoint(q0, p), p, core::midpoint(p, q1), q1};
}

std::array<Point3, 5> profile_at(const BlendEdgeRecord& record, double x) {
  auto profile = blend_profile(record);
  for (auto& p : profile) p = p + record.direction * x;
  return profile;
}

geometry::BsplineCurve<Point3> five_point_curve(const std::array<Point3, 5>& points) {
  return geometry::bspline_curve_new_or_panic(geometry::bezier_knot_vector(4),
                                              std::vector<Point3>(points.begin(), points.end()));
}

bool profiles_match(const std::array<Point3, 5>& p, const std::array<Point3, 5>& q, double tol) {
  bool same = true;
  bool reversed = true;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!(core::distance(p[i], q[i]) <= 100.0 * tol)) same = false;
    if (!(core::distance(p[4 - i], q[i]) <= 100.0 * tol)) reversed = false;
  }
  return same || reversed;
}

std::optional<std::array<Point3, 5>> planar_mitre_profile(const StraightBlendContext& context,
                                                          const BlendEdgeRecord& a, const BlendEdgeRecord& b,
                                                          std::size_t f, Point3 k) {
  const auto& plane = context.planes.at(f);
  if (!plane) return std::nullopt;
  const Vector3 nf = plane->normal;
  const auto pa = blend_profile(a);
  const auto pb = blend_profile(b);
  const double tol = context.tolerance();

  struct Best {
    std::array<Point3, 5> profile;
    double deviation;
  };
  std::optional<Best> best;
  // Moves both profiles into the candidate's plane and keeps the plane when
  // it beats the best so far; false when the candidate cannot be used.
  const auto evaluate = [&](Vector3 w) -> bool {
    if (core::magnitude(w) < 1e-9) return false;
    const Vector3 c = core::cross(nf, w);
    const double lc = core::magnitude(c);
    if (!(lc >= 1e-9)) return false;
    const Vector3 n = c / lc;
    const auto ma = points_onto_plane(pa, a.direction, k, n);
    const auto mb = points_onto_plane(pb, b.direction, k, n);
    if (!ma || !mb) return false;
    double fwd = 0.0;
    double rev = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
      fwd = std::max(fwd, core::distance((*ma)[i], (*mb)[i]));
      rev = std::max(rev, core::distance((*ma)[i], (*mb)[4 - i]));
    }
    const double dev = std::min(fwd, rev);
    if (!best || dev < best->deviation) best = Best{*ma, dev};
    return true;
  };
  if (evaluate(a.direction + b.direction)) {
    evaluate(a.direction - b.direction);
  } else {
    evaluate(a.direction - b.direction);
  }
  if (best && best->deviation <= 100.0 * tol) return best->profile;
  return std::nullopt;
}

}  // namespace lv::fillet
