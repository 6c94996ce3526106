#pragma once
// Cutting one edge curve at several parameters of its own range into
// consecutive pieces.

#include <span>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::healing {

// The n + 1 pieces of the curve between its range ends and the n ascending
// parameters, in curve order. The cuts are made one after the other, each on
// the part the previous cut left over; a kind whose cut part starts a new
// parameter range (a line, a parameter curve on a 2D line) gets each later
// parameter carried over into that part's range by the affine map of the
// ranges, so that every cut falls at the point the parameter names on the
// whole curve.
[[nodiscard]] std::vector<geometry::Curve> curve_pieces(geometry::Curve curve, std::span<const double> parameters);

}  // namespace lv::healing
