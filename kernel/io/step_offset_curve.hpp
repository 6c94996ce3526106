#pragma once
// OFFSET_CURVE_3D as the curves the kernel holds: an offset of a line or of
// a circle along its axis is that curve moved, an offset of a spline a
// spline that follows it.

#include <optional>

#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_geometry.hpp"
#include "kernel/io/step_records.hpp"

namespace lv::io {

// An OFFSET_CURVE_3D of a line or of a circle offset along its axis as that
// curve moved: the line by the distance along the reference direction
// crossed with the basis's direction, the circle's radius shrunk by it (grown,
// for a reference direction against the axis). Other bases, and offsets that
// leave no circle, are refused.
[[nodiscard]] Converted<step_types::CurveAny> offset_curve_basis(const step_types::OffsetCurve3d& curve);
// An OFFSET_CURVE_3D of a B-spline curve as a cubic spline through its
// points, each the basis's point moved by the distance along the reference
// direction crossed with the basis's tangent (as for a line), taken at
// 8 points per knot of the basis and twice as many again, up to 4096,
// until the spline keeps within 1e-9 of the basis's size of the offset
// halfway between them. None when the basis is no B-spline curve; refused
// when the spline cannot be made so close or a tangent runs along the
// reference direction.
[[nodiscard]] std::optional<Converted<step_geometry::Curve>> offset_spline_curve(
    const step_types::OffsetCurve3d& curve);

}  // namespace lv::io
