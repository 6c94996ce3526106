#pragma once
// Exact analytic surfaces for faces that arrive with free-form ones: the
// recognition of planes and cylinders in a face's surface, and the surfaces
// of revolution of straight segments (cylinders and cones) that direct edits
// extend a little beyond the face.

#include <optional>
#include <span>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Samples of the recognition grid per direction, and per boundary edge.
inline constexpr std::size_t kRecognitionGridDivisions = 8;
inline constexpr std::size_t kRecognitionEdgeDivisions = 8;
// Fit tolerances: distance as a fraction of the model size (at least 1), the
// angle 0.05 degree; acceptance of a boundary sample as a fraction of the
// model size.
inline constexpr double kRecognitionFitFactor = 1e-7;
inline constexpr double kRecognitionAngle = 0.0008726646259971648;
inline constexpr double kRecognitionAcceptFactor = 1e-6;
// A recognised cylinder reaches this fraction of its axial extent beyond
// the face at each end.
inline constexpr double kRecognitionAxialMargin = 0.001;
// An extension reaches this fraction of the covered profile range beyond
// the farthest point.
inline constexpr double kExtensionMargin = 0.001;

// A plane or a cylinder (a revolution of a segment parallel to the axis) that
// the face's surface is within 1e-6 x max(L, 1) of at its boundary, with the
// normal on the face's side; none otherwise (and for a face without a
// parameter box). The face is not changed.
[[nodiscard]] std::optional<geometry::Surface> recognize_analytic_surface(const topology::Face& face,
                                                                          double model_size);

// The elementary surface a face's surface is within the same tolerances of:
// the plane or cylinder of recognize_analytic_surface, else a sphere, a cone
// or a ring torus (a sphere from the fit of the recognition grid; a cone or
// a torus where the face's iso-parameter curves one way are circles about
// one axis and its profile across them is a slanted line or a circle off
// the axis). The sphere and torus are placed with their axis along the
// circles' axis, the cone as the revolution of a segment of its profile
// line; each with its normal on the face's side. None for a surface that is
// already one of these kinds as the writers and the kernel hold them (a
// plane, a sphere or torus under a similarity, a revolved segment), and for
// everything else. The face is not changed.
[[nodiscard]] std::optional<geometry::Surface> recognize_elementary_surface(const topology::Face& face,
                                                                            double model_size);

// The circle a surface of revolution turns, read from the surface itself:
// its profile's samples fitted by a circle within fit_tol, in a plane that
// holds the axis (the plane's normal at most `across` along the axis, the
// axis's origin within fit_tol of the plane). The surface's placement is
// taken as it stands: a caller that needs a true sphere or torus checks it
// is a similarity. None for the revolution of a line, an axis without
// length, a profile with no finite range, and a profile that is no such
// circle.
struct RevolvedCircle {
  core::Point3 centre;  // on the axis, level with the circle's centre
  core::Vector3 axis;   // of unit length
  core::Vector3 off;    // from `centre` to the circle's centre, square to the axis
  double radius = 0.0;  // the circle's
};
[[nodiscard]] std::optional<RevolvedCircle> revolved_profile_circle(const geometry::RevolutionSurface& surface,
                                                                    double fit_tol, double across);

// The elementary shape a face lies on, as one rule gives it to the STEP
// writer, the measurements and the recognition of features: a plane, a
// cylinder, a cone, a sphere or a torus, its placement and its radii.
struct ElementaryShape {
  enum class Kind { Plane, Cylinder, Cone, Sphere, Torus };
  Kind kind = Kind::Plane;
  // A plane's point; a point on a cylinder's or cone's axis (the cone's at
  // the height where its radius is `radius`); a sphere's or torus's centre.
  core::Point3 origin;
  // A plane's unit normal (as its surface is oriented); the unit axis of the
  // others (a cone's the way its radius grows, a sphere's its poles').
  core::Vector3 axis;
  double radius = 0.0;      // cylinder, cone at the origin, sphere, torus's centre circle
  double minor = 0.0;       // torus's tube
  double half_angle = 0.0;  // cone, radians
};

// The shape of a surface held as one of these kinds (a plane, a sphere or
// torus under a similarity, a revolved segment along or slanted to its
// axis); none for every other surface.
[[nodiscard]] std::optional<ElementaryShape> elementary_shape(const geometry::Surface& surface);

// The shape of the face's surface: its own where it is held as one of the
// kinds, else that of recognize_elementary_surface (within the tolerances
// above); none where neither gives one.
[[nodiscard]] std::optional<ElementaryShape> elementary_shape_of(const topology::Face& face, double model_size);

// The revolution, about the axis through `axis_origin` along `axis`, of the
// segment from q + s0 a to q + s1 a (a the normalised axis).
[[nodiscard]] geometry::Surface line_revolution_surface(const core::Point3& q, const core::Vector3& axis,
                                                        const core::Point3& axis_origin, double s0, double s1);

// A revolution of a straight segment lengthened along its line so that it
// covers the points (0.1 % of the covered range beyond them, never past a
// cone's apex); any other surface, and one that already covers them, is
// returned as it is.
[[nodiscard]] geometry::Surface extend_line_revolution(const geometry::Surface& surface,
                                                       std::span<const core::Point3> points);

// The surface of revolution with the segment from a to b as its profile;
// any other surface is returned as it is.
[[nodiscard]] geometry::Surface replace_revolution_profile(const geometry::Surface& surface, const core::Point3& a,
                                                           const core::Point3& b);

}  // namespace lv::adapter
