#pragma once
// Spheres and tori in their own frames (axis = local z through the centre),
// their exact NURBS nets built on the unit circle, and the closed-form
// parameters of a point with respect to a torus.

#include <optional>
#include <tuple>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"

namespace lv::geometry {

struct Sphere {
  core::Point3 center;
  double radius = 0.0;
  friend bool operator==(const Sphere&, const Sphere&) = default;
};

struct Torus {
  core::Point3 center;
  // Distance of the tube's centre circle from the axis.
  double large_radius = 0.0;
  // Tube radius.
  double small_radius = 0.0;
  friend bool operator==(const Torus&, const Torus&) = default;
};

// First parameter from the north pole (0) over the equator (0.5) to the south
// pole (1), second once around the axis from +x. None for a radius that is
// not finite or at most 1e-6.
[[nodiscard]] std::optional<NurbsSurface> sphere_to_nurbs(const Sphere& sphere);

// First parameter around the axis from +x, second around the tube from the
// outer equator towards +z. None for a radius not finite or at most 1e-6.
[[nodiscard]] std::optional<NurbsSurface> torus_to_nurbs(const Torus& torus);

// (u, v, distance) of a point in the torus frame: u the azimuth, v the tube
// angle on the nearer tube circle of the point's meridian, both in [0, 2pi)
// or moved by whole turns towards the hint.
[[nodiscard]] std::tuple<double, double, double> torus_search_parameter(
    const Torus& torus, core::Point3 point, std::optional<std::pair<double, double>> hint);

// a moved by whole turns of 2pi to the value nearest h (halves away from zero).
[[nodiscard]] double angle_towards_hint(double a, double h) noexcept;

}  // namespace lv::geometry
