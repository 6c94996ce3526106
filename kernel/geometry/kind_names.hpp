#pragma once
// The short names of the surface kinds that reports and traces print.

#include <string_view>

#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// "plane", "bspline", "nurbs", "revolution", "tspline", "sphere" or "torus",
// in the order of the Surface alternatives.
[[nodiscard]] std::string_view surface_kind_name(const Surface& surface) noexcept;

}  // namespace lv::geometry
