#pragma once
// The blend frame of one selected straight edge between two planar faces
// (or a plane and a cylinder along the edge, or a plane through a cone's
// axis and the cone along a ruling), the straightness test every
// straight-edge blend step uses, and the small line, plane and arc
// constructions the corners share.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

struct BlendEdgeRecord {
  // The edge's first and second vertex as stored.
  topology::Vertex front;
  topology::Vertex back;
  // Face 0 and face 1: the edge's faces in the order of its face list.
  std::array<std::size_t, 2> faces{};
  // Where the blend meets face 0 and face 1 in the cross-section at front.
  std::array<core::Point3, 2> spring_points;
  // T: unit vector from front to back.
  core::Vector3 direction;
  // +1 convex, -1 concave.
  double sign = 1.0;
  // Fillet: the axis point in the cross-section at front; chamfer: front.
  core::Point3 center;
  // M0 = sign x N0.
  core::Vector3 start_dir;
  // Unit vector perpendicular to M0 towards M1 = sign x N1.
  core::Vector3 sweep_dir;
  // Angle from M0 to M1, in [0, pi].
  double sweep_angle = 0.0;
  // The selected edge, unreversed.
  topology::Edge edge;
  // A circular edge: the circle's centre and axis (the edge turning
  // positively about it from front to back) and the angle it turns through;
  // nothing for a straight edge.
  struct Arc {
    core::Point3 centre;
    core::Vector3 axis;
    double turn = 0.0;
  };
  std::optional<Arc> arc;
  // A chamfer or round along a ruling of a cone against a plane through the
  // cone's axis: its springs are curves, read in the sections across the
  // axis (at axial coordinate u, measured from `origin` along `axis`, the
  // cone's radius is radius + slope u). `outward` points from the axis to the edge
  // in the wall's plane, `sense` is +1 where the cone face's normal points
  // away from the axis, and `wall_slot` is the wall's place in `faces`.
  // Shared, so that the records of planes and cylinders stay small.
  struct ConeRuling {
    core::Point3 origin;
    core::Vector3 axis;
    double radius = 0.0;
    double slope = 0.0;
    core::Vector3 outward;
    core::Vector3 wall_normal;
    double sense = 1.0;
    std::size_t wall_slot = 0;
    // The blend's size: the radius of the balls touching the wall and the
    // cone.
    double size = 0.0;
  };
  std::shared_ptr<const ConeRuling> cone;
};

// The cone of a face as the kernel builds one (a line turned about an axis
// it crosses at an angle, in a plane through the axis): the record's frame
// (origin, axis, radius and slope; the other fields unset), or nothing for
// any other surface.
[[nodiscard]] std::optional<BlendEdgeRecord::ConeRuling> cone_of_face(const topology::Face& face);

// The axial coordinate of p on the record's cone.
[[nodiscard]] double cone_axial(const BlendEdgeRecord::ConeRuling& cone, core::Point3 p);

// The ball of radius d touching the wall and the cone of the record (on the
// material's side of both for a convex edge, outside both for a concave
// one) whose centre lies in the section across the axis at axial coordinate
// uc: its centre, its feet on the wall and on the cone (in the record's face
// order; they lie in different sections) and the frame of its arc from the
// foot on face 0 to the one on face 1, across the hyperbola of the centres
// (the fields of BlendEdgeRecord of the same names); nothing where there is
// no such ball.
struct ConeBall {
  core::Point3 center;
  std::array<core::Point3, 2> spring_points;
  core::Vector3 start_dir;
  core::Vector3 sweep_dir;
  double sweep_angle = 0.0;
};
[[nodiscard]] std::optional<ConeBall> cone_ball_at(const BlendEdgeRecord& record, double d, double uc);

// The springs of a chamfer along a cone's ruling (in the record's face
// order) in the section across the axis at axial coordinate u: on the wall
// and on the cone, each where a ball of radius d touching both faces touches
// that face (the balls differ: one's foot on the cone lies off the section of
// its foot on the wall); nothing where the section holds no such ball.
[[nodiscard]] std::optional<std::array<core::Point3, 2>> cone_springs_at(const BlendEdgeRecord& record, double d,
                                                                         double u);

// Whether the record's blend leaves the face; the record's face other than
// the given one (face 0 when the given face is not face 0).
[[nodiscard]] inline bool has_face(const BlendEdgeRecord& r, std::size_t face) {
  return r.faces[0] == face || r.faces[1] == face;
}
[[nodiscard]] inline std::size_t other_face(const BlendEdgeRecord& r, std::size_t face) {
  return r.faces[0] == face ? r.faces[1] : r.faces[0];
}

// Whether the edge's curve is a line, or a curve whose seven interior
// eighth points lie within max(chord, 1) x 1e-7 of its chord.
[[nodiscard]] bool edge_is_straight(const topology::Edge& edge);

// The record of one selected edge, or the first check it fails; a curved
// edge's is arc_blend_record's. A straight edge between a plane and a
// cylinder it runs along is rounded as between two planes, the ball
// touching the cylinder on the line from its axis through the ball's centre
// (the spring points and the frame read there); its chamfer is that round's
// chord. A straight edge where a plane through a cone's axis meets the cone
// is chamfered and rounded alike, its springs curves (the record's cone);
// the curvature-continuous profile takes only planes there. On each flat
// face of the record that has more than one wire, the band between the
// edge and its spring must keep clear of the face's other wires (a hole
// beside the edge): a size beyond that room fails with "the size is too
// large for a neighbouring edge".
[[nodiscard]] BlendResult<BlendEdgeRecord> blend_edge_record(const StraightBlendContext& context,
                                                             const topology::Edge& edge);

// The foot of x on the face's surface (its nearest point) and the face's
// normal there (in the face's sense); nothing when the search finds none.
struct FaceFoot {
  core::Point3 point;
  core::Vector3 normal;
};
[[nodiscard]] std::optional<FaceFoot> face_foot(const StraightBlendContext& context, std::size_t face,
                                                core::Point3 x);

// The face's normal (in the face's sense) at its point nearest x, and how
// far x is from the face's surface; nothing when the search finds no foot.
struct FaceNormal {
  core::Vector3 normal;
  double gap = 0.0;
};
[[nodiscard]] std::optional<FaceNormal> face_normal_near(const StraightBlendContext& context, std::size_t face,
                                                         core::Point3 x);

// The unit vector in face `face`'s plane, perpendicular to the edge, pointing
// from the edge into the face.
[[nodiscard]] BlendResult<core::Vector3> inward_direction(const StraightBlendContext& context,
                                                          const topology::Edge& edge, std::size_t face,
                                                          core::Vector3 normal);

// The closest approach of the lines P + s u and Q + t v: midpoint and gap.
struct ClosestApproach {
  core::Point3 midpoint;
  double gap = 0.0;
};
[[nodiscard]] std::optional<ClosestApproach> segment_closest_points(core::Point3 p, core::Vector3 u, core::Point3 q,
                                                                    core::Vector3 v);

// The circle through three points: its centre, radius and the unit normal
// (p0 - pm) x (p1 - pm) of their plane (the points turn negatively about
// it from p0 through pm to p1); nothing when they are collinear.
struct CircleThrough {
  core::Point3 centre;
  double radius = 0.0;
  core::Vector3 normal;
};
[[nodiscard]] std::optional<CircleThrough> circle_through(core::Point3 p0, core::Point3 pm, core::Point3 p1);

// The circle of a circular edge: the circle through its ends and middle,
// with the axis the stored curve turns positively about, when the edge's
// own points lie within 10 tol of it; nothing for any other curve.
struct EdgeCircle {
  core::Point3 centre;
  double radius = 0.0;
  core::Vector3 axis;
  [[nodiscard]] bool holds(core::Point3 x, double tol) const {
    return std::fabs(core::distance(x, centre) - radius) <= 10.0 * tol &&
           std::fabs(core::dot(x - centre, axis)) <= 10.0 * tol;
  }
};
[[nodiscard]] std::optional<EdgeCircle> edge_circle(const topology::Edge& e, double tol);

// x with n_i . x = r_i, or nothing when |n1 . (n2 x n3)| < 1e-12.
[[nodiscard]] std::optional<core::Vector3> three_plane_point(core::Vector3 n1, core::Vector3 n2, core::Vector3 n3,
                                                             double r1, double r2, double r3);

// C + cos x a1 + sin x a2.
[[nodiscard]] core::Point3 point_on_arc(core::Point3 c, core::Vector3 a1, core::Vector3 a2, double x);

// The conic arc centre + cos phi a1 + sin phi a2 for phi from 0 to theta.
[[nodiscard]] geometry::NurbsCurve section_arc(core::Point3 centre, core::Vector3 a1, core::Vector3 a2, double theta);

// Every point moved along T into the plane (O, n); nothing when
// |T . n| < 1e-9.
[[nodiscard]] std::optional<std::array<core::Point3, 5>> points_onto_plane(const std::array<core::Point3, 5>& points,
                                                                           core::Vector3 t, core::Point3 o,
                                                                           core::Vector3 n);

// The record's cross-section circle projected along its axis onto the plane
// (O, n): the ellipse K + cos phi a1 + sin phi a2. Nothing when |T . n| < 1e-6.
struct AxisSection {
  core::Point3 centre;
  core::Vector3 a1;
  core::Vector3 a2;
};
[[nodiscard]] std::optional<AxisSection> axis_onto_plane(const BlendEdgeRecord& record, core::Point3 o,
                                                         core::Vector3 n, double d);

// The five-point curvature-continuous profile at the record's front:
// Q0, (Q0 + P)/2, P, (P + Q1)/2, Q1 with P the point of front.
[[nodiscard]] std::array<core::Point3, 5> blend_profile(const BlendEdgeRecord& record);
// The same profile moved by x T.
[[nodiscard]] std::array<core::Point3, 5> profile_at(const BlendEdgeRecord& record, double x);
// The degree-4 Bezier curve of five control points.
[[nodiscard]] geometry::BsplineCurve<core::Point3> five_point_curve(const std::array<core::Point3, 5>& points);

// Both five-point lists agree within 100 tol, in the same or reversed order.
[[nodiscard]] bool profiles_match(const std::array<core::Point3, 5>& p, const std::array<core::Point3, 5>& q,
                                  double tol);

// The profile of blend a moved into the mitre plane that stands on face f and
// in which the profiles of a and b agree best (within 100 tol); nothing when
// no candidate plane agrees.
[[nodiscard]] std::optional<std::array<core::Point3, 5>> planar_mitre_profile(const StraightBlendContext& context,
                                                                              const BlendEdgeRecord& a,
                                                                              const BlendEdgeRecord& b, std::size_t f,
                                                                              core::Point3 k);

// The face's plane or "a face next to a selected edge is not planar".
[[nodiscard]] BlendResult<FacePlane> plane_of_face(const StraightBlendContext& context, std::size_t face);

// The edge as it first runs in the face's boundary (wires in the face's
// sense), or nothing.
[[nodiscard]] std::optional<topology::Edge> find_edge_in_face(const topology::Face& face, const topology::Edge& edge);

// Two faces meet smoothly across a seam where their normals' cosine is
// within this of 1.
inline constexpr double kSmoothSeamCosine = 1e-9;

// Whether the face index is one of `faces`.
inline bool holds(const std::vector<std::size_t>& faces, std::size_t f) {
  return std::find(faces.begin(), faces.end(), f) != faces.end();
}

// The end of the edge that is not `v`.
inline const topology::Vertex& far_vertex(const topology::Edge& e, const topology::Vertex& v) {
  return e.front().same(v) ? e.back() : e.front();
}

}  // namespace lv::fillet
