#pragma once
// A kernel edge curve in the fillet engine's curve kind: a line as the
// degree-1 curve through its ends, a B-spline curve with weights 1, a NURBS
// curve as it is, an intersection curve as the NURBS form of its leader;
// none for a parameter curve (or an intersection led by one).

#include <optional>

#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::fillet {

[[nodiscard]] std::optional<FilletCurve> fillet_edge_curve_form(const geometry::Curve& curve);

}  // namespace lv::fillet
