#pragma once
// The surface a face lies on as the coplanar stages compare faces of the two
// operands: a plane, or a cylinder or cone (a surface of revolution with a
// straight profile) about an axis. Faces of both operands on one sheet never
// cross, so the stages split them against each other beforehand. They work
// in two dimensions: a plane in a frame of its own, a cylinder or cone
// developed onto a plane (the angle about the axis as arc length at the
// reference face's radius, the height along the axis), so that a face's
// boundary walked as the face orients it turns counter-clockwise there.

#include <optional>
#include <variant>

#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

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

using FaceSheet = std::variant<FacePlane, RevolutionSheet>;

// The face's sheet: its plane (face_plane), or the cylinder or cone its
// signature names at `scale` (the size of the model); none for any other
// surface.
[[nodiscard]] std::optional<FaceSheet> face_sheet(const topology::Face& face, double scale);

// Whether two sheets are one surface: planes whose normals are parallel
// within 1e-7 (either way) and whose points lie within tol of each other's
// plane; cylinders or cones of the same surface within tol.
[[nodiscard]] bool same_sheet(const FaceSheet& a, const FaceSheet& b, double tol);

// The coplanar status byte of a region of a face on sheet a covered by a face
// on sheet b: 0 when both face the same way, 1 when they face each other.
[[nodiscard]] std::uint8_t sheet_status(const FaceSheet& a, const FaceSheet& b);

// The two-dimensional frame of a sheet. For a plane: its PlaneFrame. For a
// cylinder or cone: the development about the direction from the axis to
// the middle of a reference face's vertices, angles in (-pi, pi] about it.
class SheetFrame {
 public:
  // A plane's frame (implicit, so that plane frames serve as sheet frames).
  SheetFrame(const PlaneFrame& plane) : plane_(plane) {}  // NOLINT(google-explicit-constructor)

  // The frame of the sheet with the reference face; none for a cylinder or
  // cone whose reference face's vertices surround the axis (no middle
  // direction).
  [[nodiscard]] static std::optional<SheetFrame> of(const FaceSheet& sheet, const topology::Face& reference);

  [[nodiscard]] core::Point2 project(core::Point3 p) const;
  [[nodiscard]] core::Point3 lift(core::Point2 p) const;
  // The image of a direction d at the sheet point `at`.
  [[nodiscard]] core::Vector2 flat(core::Point3 at, core::Vector3 d) const;
  // Whether the point develops without ambiguity: for a cylinder or cone its
  // angle stays a tenth of a turn away from the opposite side.
  [[nodiscard]] bool develops(core::Point3 p) const;

 private:
  SheetFrame() = default;

  PlaneFrame plane_{};
  std::optional<RevolutionSheet> revolution_;
  core::Vector3 e1_;
  core::Vector3 e2_;
  // The development's length per radian (the reference radius), negated
  // for a face whose normal points at the axis.
  double arc_ = 1.0;
};

// Whether every point of every boundary wire of the face, divided at tol,
// develops in the frame.
[[nodiscard]] bool face_develops(const topology::Face& face, const SheetFrame& frame, double tol);

}  // namespace lv::boolean
