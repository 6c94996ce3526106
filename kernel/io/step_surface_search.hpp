#pragma once
// Parameter searches on the STEP reader's converted surfaces.
//
// - `step_surface_search_nearest_parameter`: the (u, v) of the foot of the
//   normal from a point, for points on the surface or off it.
// - `step_surface_find_parameter`: the exact inversion; parameters only where
//   the surface point agrees with the given point within 1e-6 in each
//   coordinate.
//
// Both take an optional hint, read by kind (never exchanged by the
// orientation flag), and a trial count: every iteration runs at most trials
// + 1 steps and stops when every unknown moves by at most 1e-6. Angles from
// the closed forms of spheres and tori are moved by whole turns toward the
// hint; those of cylinders, cones and surfaces of revolution come in
// [0, 2 pi]. No answer is the only failure; a surface whose transform has no
// inverse has no parameters.

#include <cstddef>
#include <optional>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

using geometry::SurfaceHint;
using geometry::SurfaceParameter;

// Newton's method on S(u, v) + w (S_u x S_v) = P from (start, w = 0), in the
// surface's own parameter order; no clamping, wrapping or distance check.
// Where the system is singular at the start (a pole, an apex) and the start
// point already agrees with P within 1e-6 in each coordinate, the start is
// the answer.
[[nodiscard]] std::optional<SurfaceParameter> refine_nearest_parameter(const step_geometry::Surface& surface,
                                                                       core::Point3 p, SurfaceParameter start,
                                                                       std::size_t trials);

// The nearest parameters on a cylinder or cone (a revolved segment); the hint
// is (segment parameter, angle).
[[nodiscard]] std::optional<SurfaceParameter> revolved_line_search_nearest_parameter(
    const geometry::Processor<step_geometry::RevolvedSegment>& surface, core::Point3 p, const SurfaceHint& hint,
    std::size_t trials);

[[nodiscard]] std::optional<SurfaceParameter> step_surface_search_nearest_parameter(
    const step_geometry::Surface& surface, core::Point3 p, const SurfaceHint& hint, std::size_t trials);

// The exact inversion on a cylinder or cone.
[[nodiscard]] std::optional<SurfaceParameter> revolved_line_find_parameter(
    const geometry::Processor<step_geometry::RevolvedSegment>& surface, core::Point3 p, const SurfaceHint& hint,
    std::size_t trials);

[[nodiscard]] std::optional<SurfaceParameter> step_surface_find_parameter(const step_geometry::Surface& surface,
                                                                          core::Point3 p, const SurfaceHint& hint,
                                                                          std::size_t trials);

}  // namespace lv::io
