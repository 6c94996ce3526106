#pragma once
// The nearest-parameter search of the kernel's curves: a closed form for
// lines; for an intersection curve the leader's search for the point of the
// two surfaces' intersection nearest to P; otherwise a start (the hint, or the first nearest of 51 samples over
// the kind's search range) and the curves' one Newton search on
// (C(t) - P) . C'(t) with trial count + 1 steps; where that does not settle on
// a B-spline of degree 1, the foot on its polyline walked to from the start's
// span, a corner where the distance is least there. The result is a stationary
// point of the distance (or such a corner), not limited to the range and not
// checked against P.

#include <cstddef>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// The parameter of the point of the curve nearest to p, or none when the
// Newton search meets a zero derivative of its function or does not settle
// (a polyline's walk answers for it, but for a curve of one point).
// Callers pass 100 trials.
[[nodiscard]] std::optional<double> curve_search_nearest_parameter(const Curve& curve, core::Point3 p,
                                                                   std::optional<double> hint, std::size_t trials);

// Where an intersection curve's search starts on its two surfaces: the
// parameters of a point on each near the foot of the point searched for.
struct IntersectionSearchStarts {
  SurfaceHint uv0;
  SurfaceHint uv1;
};

// The same search, where the curve is an intersection curve, with the feet of
// p on its two surfaces searched from `starts` (a start left empty is found
// by the surface's own search); `starts` then holds the parameters of the
// intersection point found, the start of a search for a point beside it. A
// caller walking nearby points passes one `starts` along. Nested leaders'
// searches find their own starts.
[[nodiscard]] std::optional<double> curve_search_nearest_parameter(const Curve& curve, core::Point3 p,
                                                                   std::optional<double> hint,
                                                                   IntersectionSearchStarts& starts,
                                                                   std::size_t trials);

}  // namespace lv::geometry
