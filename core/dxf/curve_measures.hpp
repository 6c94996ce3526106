#pragma once
// Cheap measures of sketch curves for the inspection and the import, where
// the full measures of the sketch model would walk a long, winding spline
// at a fine tolerance.

#include <optional>

#include "core/part/sketch/curve.hpp"

namespace lv::dxf {

// The length of a Bezier chain through each piece's points at 0, 1/4, 1/2,
// 3/4 and 1: points that the flattening behind the curve length always
// samples, so never more than that length. Nothing for the other kinds.
std::optional<double> sampled_chain_length(const part::SketchCurve& curve);

}  // namespace lv::dxf
