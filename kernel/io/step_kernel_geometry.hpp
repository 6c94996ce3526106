#pragma once
// The STEP reader's converted curves and surfaces as kernel geometry, for
// editing imported faces: an exact analytic kind where the kernel has one, a
// NURBS form otherwise, and a refusal for what the kernel cannot represent
// (polylines, hyperbolas, parabolas, degenerate spheres and tori). Also the
// in-place transformation of the reader's geometry by a 4 x 4 matrix, which
// the healing of imported shells uses.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

inline constexpr std::string_view kStepCurveNotRepresentable = "STEP curve cannot be represented in modeling geometry.";
inline constexpr std::string_view kStepSurfaceNotRepresentable =
    "STEP surface cannot be represented in modeling geometry.";

// A conversion's result, or the refusal text (one of the two above, passed
// through nested conversions unchanged).
template <class T>
using KernelConversion = std::expected<T, std::string>;

[[nodiscard]] KernelConversion<geometry::Curve> step_curve_to_curve(const step_geometry::Curve& curve);
[[nodiscard]] KernelConversion<geometry::Surface> step_surface_to_surface(const step_geometry::Surface& surface);

// Whether the kernel surface of a file's surface runs its two parameters
// exchanged from the file's, its normal the other way: a surface of
// revolution of the file's (angle, profile parameter) order, read in the
// kernel's own (profile parameter, angle). A face on it takes the other
// sense, and a parameter curve on it has its coordinates exchanged.
[[nodiscard]] bool step_surface_exchanged(const step_geometry::Surface& surface);

// The exact NURBS form of a line, polyline, conic arc, spline or NURBS curve
// (through surface curves and intersection leaders), read as a surface of
// revolution reads its profile; none for parameter curves and polylines of
// fewer than two vertices.
[[nodiscard]] std::optional<geometry::NurbsCurve> step_curve_to_nurbs(const step_geometry::Curve& curve);

// A parameter curve of the kernel: the 2D curve copied, the surface converted.
[[nodiscard]] KernelConversion<geometry::ParameterCurve> step_pcurve_to_parameter_curve(
    const geometry::Curve2D& curve, const step_geometry::Surface& surface);

// The geometry mapped by m in place: points with the projective division,
// homogeneous control points multiplied, a processor's transform T replaced
// by m T, an extrusion's vector mapped as a vector; parameter curves keep
// their 2D curves and move their surfaces.
void step_curve_transform_in_place(step_geometry::Curve& curve, const core::Matrix4& m);
void step_surface_transform_in_place(step_geometry::Surface& surface, const core::Matrix4& m);

}  // namespace lv::io
