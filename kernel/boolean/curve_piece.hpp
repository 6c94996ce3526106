#pragma once
// One intersection piece of a face pair while its job runs: the coarse
// polyline (on the meshes) and the intersection curve of the two faces'
// surfaces, whose leader has one point per coarse point.

#include <vector>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

struct CurvePiece {
  std::vector<core::Point3> polyline;
  // surface0 is the first face's surface, surface1 the second's.
  // A corner's sliver cut (IntersectionCurve::corner_cut) crosses both
  // faces' interiors and goes into both whole, however near their
  // boundaries all of it lies (a sliver narrower than the run's tolerance
  // lies within it of the boundary everywhere), and its ends are exact.
  IntersectionCurve curve;
};

}  // namespace lv::boolean
