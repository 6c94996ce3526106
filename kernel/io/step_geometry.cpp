#include "kernel/io/step_geometry.hpp"

namespace lv::io::step_geometry {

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

}  // namespace lv::io::step_geometry
