#pragma once
// Small fitting services: a cubic spline through values with natural or
// clamped ends and its Hermite evaluation, and the recognition of analytic
// shapes in sampled geometry (points with normals on a plane, a cylinder or
// a sphere; points on a line or a circle). Pure functions; tolerances are
// absolute lengths in model units, angles in radians.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::geometry {

// A piecewise cubic Hermite curve: on [knots[i], knots[i+1]] the cubic with
// the given values and slopes at both ends. Knots strictly increasing.
struct CubicSpline {
  std::vector<double> knots;
  std::vector<double> values;
  std::vector<double> slopes;
};

// Slopes and second derivatives at the knots.
struct SplineSolution {
  std::vector<double> slopes;
  std::vector<double> second_derivatives;
};

// The interpolating cubic spline through (x[i], y[i]): natural ends (zero
// second derivative) or clamped ends (the given slope, taken exactly).
// Needs at least two knots and as many values; otherwise a programming
// fault ("assertion failed: n >= 2 && y.len() == n").
[[nodiscard]] SplineSolution natural_cubic_spline(std::span<const double> x, std::span<const double> y,
                                                  bool clamped_start, double start_slope, double end_slope,
                                                  bool clamped_end);

// (value, first derivative) at x clamped to the knot range. A spline with no
// knots, or lists of different lengths, is a programming fault; a single
// knot gives its value and slope.
[[nodiscard]] std::pair<double, double> hermite_spline_value(const CubicSpline& spline, double x);

// The shape recognised in points with normals. `kind` says which fields are
// set: 0 plane (normal, point), 1 cylinder (axis, point on the axis,
// radius), 2 sphere (point = centre, radius), 3 none (nothing).
struct SurfaceFit {
  std::optional<core::Vector3> normal;
  std::optional<core::Vector3> axis;
  std::optional<core::Point3> point;
  std::optional<double> radius;
  std::uint8_t kind = 3;
  friend bool operator==(const SurfaceFit&, const SurfaceFit&) = default;
};

inline constexpr std::uint8_t kSurfaceFitPlane = 0;
inline constexpr std::uint8_t kSurfaceFitCylinder = 1;
inline constexpr std::uint8_t kSurfaceFitSphere = 2;
inline constexpr std::uint8_t kSurfaceFitNone = 3;

// Plane, then cylinder, then sphere: the first that passes, or none.
[[nodiscard]] SurfaceFit fit_surface(std::span<const core::Point3> points, std::span<const core::Vector3> normals,
                                     double distance_tolerance, double angle_tolerance);

// Whether some of the normals fit_surface would be given already rule out
// its plane and its cylinder at this angle tolerance, whatever the other
// normals and all the points are: three of them whose triple product
// exceeds both three times the angle's sine (no axis lies square to all
// three within the angle) and twice it (no mean direction lies within the
// angle of all three). A caller that wants only a plane or a cylinder can
// then skip sampling the rest. False for a normal without length (the fit
// answers that itself) and where either shape stays possible.
[[nodiscard]] bool normals_exclude_plane_and_cylinder(std::span<const core::Vector3> normals,
                                                      double angle_tolerance);

// A line carries only its unit direction: the caller's samples fix it.
struct CurveFitLine {
  core::Vector3 direction;
  friend bool operator==(const CurveFitLine&, const CurveFitLine&) = default;
};
struct CurveFitCircle {
  core::Point3 center;
  core::Vector3 normal;
  double radius = 0.0;
  friend bool operator==(const CurveFitCircle&, const CurveFitCircle&) = default;
};
struct CurveFitNone {
  friend bool operator==(const CurveFitNone&, const CurveFitNone&) = default;
};
using CurveFit = std::variant<CurveFitLine, CurveFitCircle, CurveFitNone>;

// Line through the first and last sample, else circle through the first
// sample and those at one and two thirds of the list, else none.
[[nodiscard]] CurveFit fit_curve(std::span<const core::Point3> points, double tolerance);

// A unit vector perpendicular to the unit vector a ((0, 0, 1) when none can
// be formed).
[[nodiscard]] core::Vector3 perpendicular_unit_vector(core::Vector3 a);

}  // namespace lv::geometry
