#pragma once
// Where sketch curves cross: the crossings of two curves (their flattened
// polylines intersected, every candidate refined on the exact curves), and
// the crossings of one picked curve with every other entity of a working
// sketch, in order along the picked curve.

#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/edit/edit_context.hpp"

namespace lv::part {

struct CurveCrossing {
  double t_a = 0.0;
  double t_b = 0.0;
  friend bool operator==(const CurveCrossing&, const CurveCrossing&) = default;
};

// The crossings of A and B in the order found (A's polyline segments outer,
// B's inner), each refined to within 10 * tol and reported once.
std::vector<CurveCrossing> intersect_curves(const SketchCurve& a, const SketchCurve& b, double tol);

struct SketchCrossing {
  double t = 0.0;
  std::string id;
  friend bool operator==(const SketchCrossing&, const SketchCrossing&) = default;
};

// The crossings of the curve with every entity except `id` (slots and arc
// slots by their outlines, under their own ids), sorted by t; of crossings
// within 1e-9 in t only the first met is kept.
std::vector<SketchCrossing> sketch_intersections(const SketchEditContext& ctx, std::string_view id,
                                                 const SketchCurve& curve);

}  // namespace lv::part
