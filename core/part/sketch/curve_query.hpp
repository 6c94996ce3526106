#pragma once
// Questions asked of one sketch curve: flattening within a tolerance, arc
// length, bounds, the nearest parameter to a point and the piece between two
// parameters.

#include <vector>

#include "core/part/sketch/curve.hpp"

namespace lv::part {

struct CurveSample {
  double t = 0.0;
  Vec2 p;
};

struct Bounds2 {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
};

struct ClosestParam {
  double t = 0.0;
  double distance = 0.0;
};

// Samples with t increasing from 0 to 1; the tolerance is floored at 1e-9.
std::vector<CurveSample> curve_flatten(const SketchCurve& curve, double tolerance);
double curve_arc_length(const SketchCurve& curve);
Bounds2 curve_bounds(const SketchCurve& curve);
ClosestParam curve_closest_param(const SketchCurve& curve, Vec2 point);
// The piece from parameter a to b; arcs, ellipses and chains wrap through
// their end when b < a.
SketchCurve split_curve_at(const SketchCurve& curve, double a, double b);

struct BezierHalves {
  BezierSegment left;
  BezierSegment right;
};
BezierHalves bezier_split(const BezierSegment& segment, double u);
BezierSegment bezier_subsegment(const BezierSegment& segment, double u0, double u1);

}  // namespace lv::part
