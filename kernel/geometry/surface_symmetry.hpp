#pragma once
// The turns about an axis that carry a surface onto itself, and the axis two
// surfaces share. Two surfaces turned onto themselves about one axis meet in
// circles about it (each where their meridians cross), so such a pair's
// intersection has a closed form: a plane with a sphere, two spheres, a plane
// across the axis of a surface of revolution, a sphere centred on that axis,
// two surfaces of revolution about one line.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// How a surface turns onto itself: a plane about every line along its
// normal, a sphere about every line through its centre, a surface of
// revolution (a torus, a cylinder side or a cone) about its own axis.
struct SurfaceSymmetry {
  enum class Kind { AlongNormal, ThroughCentre, AboutLine };
  Kind kind = Kind::AboutLine;
  core::Point3 point;       // on the plane, the centre, a point of the axis
  core::Vector3 direction;  // unit: the plane's normal or the axis; unset for a sphere
};

// The symmetry of a surface in world coordinates: planes, spheres, tori,
// surfaces of revolution and splines that are circular extrusions, each
// under a similarity placement; none for any other surface.
[[nodiscard]] std::optional<SurfaceSymmetry> surface_symmetry(const Surface& surface);

// A line: a point on it and its unit direction.
struct SymmetryAxis {
  core::Point3 point;
  core::Vector3 direction;
};

// The one axis about which both surfaces turn onto themselves, or none: two
// planes share none (they meet in a line), two spheres about one centre
// share every axis and are answered none too. Directions must agree within
// kCoaxialAngle and points lie on the other's line within kCoaxialAngle
// times `size` (the pair's size).
[[nodiscard]] std::optional<SymmetryAxis> common_axis(const SurfaceSymmetry& a, const SurfaceSymmetry& b,
                                                      double size);

// Whether one is a plane through the other's axis (a plane through a
// torus's axis meets it in two circles about no common axis: its meridians).
[[nodiscard]] bool plane_through_axis(const SurfaceSymmetry& a, const SurfaceSymmetry& b, double size);

// Sine of the angle two axes may make and still be one (a part's axes come
// from rounded turns, a few units in the last place of their directions).
inline constexpr double kCoaxialAngle = 1e-12;

}  // namespace lv::geometry
