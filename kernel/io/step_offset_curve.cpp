#include "kernel/io/step_offset_curve.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/io/step_curve_eval.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
namespace st = step_types;
using core::Vector3;
using geometry::Box;

// Directions whose cross product is below this share of their lengths'
// product count as parallel (an offset of a line along its reference
// direction has no side; a circle offset across its own axis stays one).
constexpr double kOffsetParallelRatio = 1e-12;
// Search budget of the nearest points on a spline that follows an offset.
constexpr std::size_t kOffsetSearchTrials = 100;

template <typename T>
Converted<T> offset_refused(std::string text) {
  return std::unexpected(ConversionError{std::move(text)});
}

}  // namespace

Converted<st::CurveAny> offset_curve_basis(const st::OffsetCurve3d& o) {
  const double d = o.distance;
  if (!std::isfinite(d)) return offset_refused<st::CurveAny>("offset distance must be finite");
  const Vector3 ref = vector3_of(o.ref_direction.direction_ratios);
  if (const auto* line = std::get_if<Box<st::Line>>(&*o.basis_curve)) {
    const Vector3 along = vector3_of((*line)->dir.orientation.direction_ratios);
    // Across the curve as other systems read the offset: the reference
    // direction crossed with the tangent (OCCT reads a circle's offset by a
    // positive distance along its axis as a smaller circle).
    const Vector3 across = core::cross(ref, along);
    const double m = core::magnitude(across);
    if (!(m > kOffsetParallelRatio * core::magnitude(along) * core::magnitude(ref))) {
      return offset_refused<st::CurveAny>("OFFSET_CURVE_3D of a line along its reference direction has no direction");
    }
    st::Line moved = **line;
    if (moved.pnt.coordinates.size() != 3) return offset_refused<st::CurveAny>("OFFSET_CURVE_3D of a line that is not in 3D");
    const Vector3 shift = across * (d / m);
    double* at = moved.pnt.coordinates.data();
    at[0] += shift.x;
    at[1] += shift.y;
    at[2] += shift.z;
    return st::CurveAny(Box<st::Line>(std::move(moved)));
  }
  if (const auto* conic = std::get_if<Box<st::Conic>>(&*o.basis_curve)) {
    const auto* circle = std::get_if<st::Circle>(&**conic);
    const auto* placed = circle != nullptr ? std::get_if<st::Axis2Placement3d>(&circle->position) : nullptr;
    if (placed != nullptr) {
      const Vector3 axis = placed->axis ? vector3_of(placed->axis->direction_ratios) : Vector3{0.0, 0.0, 1.0};
      const double lengths = core::magnitude(axis) * core::magnitude(ref);
      const double along = core::dot(axis, ref);
      // Across a circle about its axis the axis crossed with the tangent
      // points to the centre.
      if (lengths > 0.0 && std::fabs(std::fabs(along) - lengths) <= kOffsetParallelRatio * lengths) {
        st::Circle moved = *circle;
        moved.radius += along > 0.0 ? -d : d;
        if (!(moved.radius > 0.0)) {
          return offset_refused<st::CurveAny>("OFFSET_CURVE_3D leaves no curve of its basis (radius must be larger than 0)");
        }
        return st::CurveAny(Box<st::Conic>(st::Conic(std::move(moved))));
      }
    }
  }
  return offset_refused<st::CurveAny>("OFFSET_CURVE_3D of this kind of basis curve cannot be represented");
}

std::optional<Converted<sg::Curve>> offset_spline_curve(const st::OffsetCurve3d& o) {
  // Samples per knot of the basis to begin with, the most samples, and
  // how closely the spline follows the offset, as a fraction of its size.
  constexpr std::size_t kSamplesPerKnot = 8;
  constexpr std::size_t kMaxSamples = 4096;
  constexpr double kFollowFraction = 1e-9;
  auto basis = convert_step_curve(*o.basis_curve);
  if (!basis) return std::nullopt;
  std::size_t knots = 0;
  if (const auto* b = std::get_if<sg::BsplineCurve>(&*basis)) {
    knots = b->knot_vec.size();
  } else if (const auto* n = std::get_if<geometry::NurbsCurve>(&*basis)) {
    knots = n->knot_vec.size();
  } else {
    return std::nullopt;
  }
  const double d = o.distance;
  if (!std::isfinite(d)) return offset_refused<sg::Curve>("offset distance must be finite");
  const Vector3 ref = vector3_of(o.ref_direction.direction_ratios);
  const auto [t0, t1] = curve_parameter_range_in_step(*basis);
  if (!(t1 > t0)) return offset_refused<sg::Curve>("OFFSET_CURVE_3D of a spline without a range");
  const auto offset_at = [&](double t) -> std::optional<core::Point3> {
    const Vector3 tangent = curve_der_in_step(*basis, t);
    const Vector3 across = core::cross(ref, tangent);
    const double m = core::magnitude(across);
    if (!(m > kOffsetParallelRatio * core::magnitude(tangent) * core::magnitude(ref))) return std::nullopt;
    return curve_subs_in_step(*basis, t) + across * (d / m);
  };
  const std::string refused = "OFFSET_CURVE_3D of a spline cannot be followed by a spline";
  for (std::size_t n = std::max<std::size_t>(kSamplesPerKnot * knots, 2); n <= kMaxSamples; n *= 2) {
    std::vector<core::Point3> points;
    points.reserve(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
      const auto q = offset_at(t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(n));
      if (!q) return offset_refused<sg::Curve>(refused);
      points.push_back(*q);
    }
    auto spline = geometry::interpolate_points_chord(points);
    if (!spline) return offset_refused<sg::Curve>(refused);
    core::Point3 lo = points.front();
    core::Point3 hi = points.front();
    for (const core::Point3& q : points) {
      lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
      hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
    }
    const double tolerance = kFollowFraction * std::max(core::magnitude(hi - lo), 1.0);
    const geometry::Curve followed{*spline};
    bool close = true;
    std::optional<double> hint;
    for (std::size_t k = 0; k < n && close; ++k) {
      const auto q = offset_at(t0 + (t1 - t0) * (static_cast<double>(k) + 0.5) / static_cast<double>(n));
      if (!q) return offset_refused<sg::Curve>(refused);
      const auto s = geometry::curve_search_nearest_parameter(followed, *q, hint, kOffsetSearchTrials);
      close = s && core::magnitude(geometry::curve_subs(followed, *s) - *q) <= tolerance;
      hint = s;
    }
    if (close) return Converted<sg::Curve>(sg::Curve{std::move(*spline)});
  }
  return offset_refused<sg::Curve>(refused);
}

}  // namespace lv::io
