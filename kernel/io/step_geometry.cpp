/*
 * Names the curve kinds and walks from a curve that holds another one, through however many
 * layers, to the curve that holds none.
 */
#include "kernel/io/step_geometry.hpp"

namespace lv::io::step_geometry {

// The case numbers follow the order of alternatives in the Curve variant, so a reordering there
// must be matched here.
const char* curve_kind_name(const Curve& curve) noexcept {
  switch (curve.index()) {
    case 0: return "Line";
    case 1: return "Polyline";
    case 2: return "Conic";
    case 3: return "BsplineCurve";
    case 4: return "StepParameterCurve";
    case 5: return "SurfaceCurve";
    case 6: return "IntersectionCurve";
    default: return "NurbsCurve";
  }
}

const Curve* held_curve(const Curve& curve) noexcept {
  if (const auto* s = std::get_if<SurfaceCurve>(&curve)) return &*s->curve_3d;
  if (const auto* i = std::get_if<IntersectionCurve>(&curve)) return &*i->leader;
  return nullptr;
}

const Curve& innermost_curve(const Curve& curve) noexcept {
  const Curve* c = &curve;
  while (const Curve* held = held_curve(*c)) c = held;
  return *c;
}

}  // namespace lv::io::step_geometry
