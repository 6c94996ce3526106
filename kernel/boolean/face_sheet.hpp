#pragma once
// The surface a face lies on as the coplanar stages compare faces of the two
// operands: a plane, a cylinder or cone (a surface of revolution with a
// straight profile) about an axis, a sphere or a torus. Faces of both operands on
// one sheet never cross, so the stages split them against each other
// beforehand. They work
// in two dimensions: a plane in a frame of its own, a cylinder or cone
// developed onto a plane (the angle about the axis as arc length at the
// reference face's radius, the height along the axis), a sphere projected
// stereographically from the point opposite the reference face, a torus
// by its two angles about the reference face's middle (as arc lengths
// there), so that a face's boundary walked as the face orients it turns
// counter-clockwise there.

#include <optional>
#include <span>
#include <variant>

#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

class CurveDivisions;

// A cylinder or cone: its signature, and the radius r0 + slope s at height
// s above the axis point along the unit axis. `outward`: the face's normal
// points away from the axis.
struct RevolutionSheet {
  FaceSignature signature;
  core::Point3 origin;
  core::Vector3 axis;
  double radius = 0.0;
  double slope = 0.0;
  bool outward = true;
};

// A sphere: its signature, centre and radius. `outward`: the face's normal
// points away from the centre.
struct SphereSheet {
  FaceSignature signature;
  core::Point3 centre;
  double radius = 0.0;
  bool outward = true;
};

// A torus: its signature, centre, unit axis and radii. `outward`: the
// face's normal points away from the circle through the tube's middle.
struct TorusSheet {
  FaceSignature signature;
  core::Point3 centre;
  core::Vector3 axis;
  double major = 0.0;
  double minor = 0.0;
  bool outward = true;
};

using FaceSheet = std::variant<FacePlane, RevolutionSheet, SphereSheet, TorusSheet>;

// The face's sheet: its plane (face_plane), or the cylinder, cone, sphere
// or torus its signature names at `scale` (the size of the model); none for any other
// surface.
[[nodiscard]] std::optional<FaceSheet> face_sheet(const topology::Face& face, double scale);

// Whether two sheets are one surface: planes whose normals are parallel
// within 1e-7 (either way) and whose points lie within tol of each other's
// plane; cylinders, cones, spheres or tori of the same surface within tol.
[[nodiscard]] bool same_sheet(const FaceSheet& a, const FaceSheet& b, double tol);

// Whether two planar faces lie in one plane as far as a run at tol tells:
// their normals within a sine of 1e-3 and every point of each one's
// boundary strictly within tol of the other's plane: the vertices, and the
// farthest reach of each curved edge (exact for conic arcs, bounded by the
// control points for other B-spline and NURBS curves, sampled on the rest).
// Planes turned from each other by less
// than tol over the faces' size (a box and its copy turned by 1e-6 rad)
// are one plane to the run, whatever their angle.
[[nodiscard]] bool faces_within_planes(const topology::Face& a, const FacePlane& pa, const topology::Face& b,
                                       const FacePlane& pb, double tol);

// The coplanar status byte of a region of a face on sheet a covered by a face
// on sheet b: 0 when both face the same way, 1 when they face each other.
[[nodiscard]] std::uint8_t sheet_status(const FaceSheet& a, const FaceSheet& b);

// The two-dimensional frame of a sheet. For a plane: its PlaneFrame. For a
// cylinder or cone: the development about the direction from the axis to
// the middle of a reference face's vertices, angles in (-pi, pi] about it.
// For a sphere: the stereographic projection onto the tangent plane at the
// middle direction m of the reference face's boundary, from the point
// opposite it, scaled so that lengths at m are kept (2 R tan(angle / 2)
// from m); m is turned round when the face seen from it would hold the
// opposite point. For a torus: the angle about the axis from the middle
// direction of the reference face's vertices, times the radius of the
// tube's middle circle plus the tube's radius at their middle tube angle,
// and the angle round the tube from that middle, times the tube's radius;
// both angles in (-pi, pi], a tenth of a turn away from the opposite side.
class SheetFrame {
 public:
  // A plane's frame (implicit, so that plane frames serve as sheet frames).
  SheetFrame(const PlaneFrame& plane) : plane_(plane) {}  // NOLINT(google-explicit-constructor)

  // The frame of the sheet with the reference face; none for a cylinder or
  // cone whose reference face's vertices surround the axis (no middle
  // direction). On a sphere, where the partner faces (divided at tol) do not
  // all develop in it, the point of tangency is tilted from the middle by
  // 30, 60 or 45 degrees, in one of eight directions, until they and the
  // reference face do (the first such, else the untilted frame).
  [[nodiscard]] static std::optional<SheetFrame> of(const FaceSheet& sheet, const topology::Face& reference,
                                                    std::span<const topology::Face> partners = {},
                                                    double tol = 0.0);

  [[nodiscard]] core::Point2 project(core::Point3 p) const;
  [[nodiscard]] core::Point3 lift(core::Point2 p) const;
  // The image of a direction d at the sheet point `at`.
  [[nodiscard]] core::Vector2 flat(core::Point3 at, core::Vector3 d) const;
  // Whether the point develops without ambiguity: for a cylinder or cone its
  // angle stays a tenth of a turn away from the opposite side. On a sphere
  // a point of the frame's own face lies within 120 degrees of the middle
  // direction (where the projection stretches lengths at most four times),
  // a point of a partner face within 178 (its part far from the own face
  // only has to keep its place).
  [[nodiscard]] bool develops(core::Point3 p, bool partner = false) const;
  [[nodiscard]] bool spherical() const { return sphere_.has_value(); }
  // The plane frame that projects for a plane's sheet; none for a curved one.
  [[nodiscard]] const PlaneFrame* plane_frame() const {
    return revolution_ || sphere_ || torus_ ? nullptr : &plane_;
  }
  // A sphere frame's centre and side (of its reference face).
  [[nodiscard]] core::Point3 sphere_centre() const { return sphere_ ? sphere_->centre : core::Point3{}; }
  [[nodiscard]] bool sphere_outward() const { return !sphere_ || sphere_->outward; }

 private:
  SheetFrame() = default;

  PlaneFrame plane_{};
  std::optional<RevolutionSheet> revolution_;
  std::optional<SphereSheet> sphere_;
  std::optional<TorusSheet> torus_;
  // A torus frame's middle tube angle.
  double tube_ = 0.0;
  core::Vector3 e1_;
  core::Vector3 e2_;
  // A sphere's middle direction.
  core::Vector3 m_;
  // The development's length per radian (the reference radius), negated
  // for a face whose normal points at the axis (on a sphere: at the
  // centre).
  double arc_ = 1.0;
};

// Whether every point of every boundary wire of the face, divided at tol,
// develops in the frame (`partner`: the face is not the frame's own); on a
// sphere its boundary must also enclose it there (the face does not hold
// the point the projection leaves out), counter-clockwise where it faces
// the way of the frame's face, clockwise where it faces the other way.
[[nodiscard]] bool face_develops(const topology::Face& face, const SheetFrame& frame, double tol,
                                 bool partner = false);
// The same with each edge divided once for every frame and stage that
// asks: its division read from `divisions` (at its tolerance).
[[nodiscard]] bool face_develops(const topology::Face& face, const SheetFrame& frame, CurveDivisions& divisions,
                                 bool partner = false);

// Whether the face's boundary runs the wrong way round in a sphere's frame:
// the face holds the point the projection leaves out, and its rings there
// enclose the rest of the sphere instead of the face. False off a sphere
// and where the side the face faces cannot be read.
[[nodiscard]] bool face_develops_inside_out(const topology::Face& face, const SheetFrame& frame);
// The same judged by the signed area of the face's own rings in the frame
// (any positive multiple of it), for a caller that tests points against
// those rings: their parity and their turn must agree. An edge that passes
// close to the point the projection leaves out is carried there far out
// and back, and a walk of fewer points than the rings' can take its turn
// the other way round.
[[nodiscard]] bool face_rings_inside_out(const topology::Face& face, const SheetFrame& frame, double ring_area);

}  // namespace lv::boolean
