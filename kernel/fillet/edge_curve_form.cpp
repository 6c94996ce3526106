/*
 * Delegates to the geometry kernel's NURBS conversion and wraps the result; a curve that has none
 * yields none.
 */
#include "kernel/fillet/edge_curve_form.hpp"

#include "kernel/geometry/curve_kinds.hpp"

namespace lv::fillet {

std::optional<FilletCurve> fillet_edge_curve_form(const geometry::Curve& curve) {
  auto nurbs = geometry::curve_to_nurbs(curve);
  if (!nurbs) return std::nullopt;
  return FilletCurve{std::move(*nurbs)};
}

}  // namespace lv::fillet
