#pragma once
// Exact parameter-space curves of edge curves on a face's surface.
//
// An edge gets a curve in the surface's (u, v) only where one can be had
// exactly: a parameter curve the file carries for that surface, a line or a
// conic mapped into a plane's parameters, or an ellipse that is a straight
// segment in the parameters of a periodic curved surface (a circle about a
// cylinder's axis, a parallel of a sphere or torus). Every computed
// candidate is checked by sampling before it is answered; no answer means
// the caller has to project the edge itself.

#include <optional>

#include "kernel/core/matrix.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

// The answer: a new 2D curve and a copy of the surface it lies on (the
// given surface for a computed curve, the file curve's own surface for one
// taken from the file).
using ParameterCurveOnSurface = step_geometry::StepParameterCurve;

[[nodiscard]] std::optional<ParameterCurveOnSurface> parameter_curve_on_surface(const step_geometry::Curve& curve,
                                                                                const step_geometry::Surface& surface);

// The conic case: any conic kind on a plane, an ellipse on a curved surface.
[[nodiscard]] std::optional<ParameterCurveOnSurface> conic_parameter_curve(const step_geometry::Conic& conic,
                                                                           const step_geometry::Surface& surface);

// Whether an associated item of a surface curve carries a 2D curve that runs
// with the 3D curve (its points at the start, middle and end within 1e-4 of
// each other): at the 3D curve's own parameters where `shared_parameter`
// (the file's convention: the curves of a surface curve share its
// parameter, over the trimmed piece of the curve an edge keeps, and a line
// in the face's parameters reaches over every one), else over both ranges
// end to end.
[[nodiscard]] bool parameter_curve_follows(const step_geometry::SurfaceCurve& curve,
                                           const step_geometry::AssociatedItem& item, bool shared_parameter);

// The first associated item of a surface curve that carries a 2D curve, lies
// on the surface (equal or coinciding) and runs with the 3D curve (its points
// at the start, middle and end of both ranges within 1e-4 of each other).
[[nodiscard]] const step_geometry::AssociatedItem* find_associated_parameter_curve(
    const step_geometry::SurfaceCurve& curve, const step_geometry::Surface& surface);

// The affine map of a conic's unit frame into a plane's parameters: the
// columns are the parameters of the frame's x and y steps from its origin,
// and of the origin. None for a plane whose frame is degenerate.
[[nodiscard]] std::optional<core::Matrix3> conic_matrix_in_plane(const step_geometry::Plane& plane,
                                                                 const core::Matrix4& transform);

// A deep copy of a parameter curve and its surface.
[[nodiscard]] ParameterCurveOnSurface clone_parameter_curve(const geometry::Curve2D& curve,
                                                            const step_geometry::Surface& surface);

}  // namespace lv::io
