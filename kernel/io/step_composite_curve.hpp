#pragma once
// A COMPOSITE_CURVE as one curve: each segment's parent curve over its own
// extent (a trimmed curve between its trimming values, a bounded curve
// whole), turned where the segment runs against it, and the pieces joined
// end to end into one rational spline, exact, continuous at the joins and
// parametrised piece after piece.

#include <optional>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_geometry.hpp"
#include "kernel/io/step_records.hpp"

namespace lv::io {

// Segments further apart at a join than this (model units) are not one
// curve; nearer ones are closed onto the previous segment's end.
inline constexpr double kCompositeJoinGap = 1e-4;

// The second spline joined after the first into one: both clamped, the
// second moved on in parameter to start where the first ends and scaled in
// weight to meet it (a rational spline scaled throughout is the same curve),
// its first point set to the first's last. Exact when the two meet; none
// when an end weight is not positive or the join fails.
[[nodiscard]] std::optional<geometry::NurbsCurve> join_nurbs_end_to_end(geometry::NurbsCurve first,
                                                                      geometry::NurbsCurve second);

// Refused: no segments, a segment of an unbounded line, a trimmed spline
// given by points alone or trimmed outside its range, a discontinuous join
// or a gap over kCompositeJoinGap, a parent the kernel cannot hold as a
// spline.
[[nodiscard]] Converted<step_geometry::Curve> convert_composite_curve(const step_types::CompositeCurve& curve);

}  // namespace lv::io
