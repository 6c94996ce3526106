#pragma once
// Profile paths: the straight, three-point-arc and cubic steps in which
// profile loops leave the sketch, the conversion of curves into them (exact
// where the curve allows, otherwise by tangent-continuous biarcs), and loop
// polygons for containment tests.

#include <variant>
#include <vector>

#include "core/part/sketch/curve.hpp"

namespace lv::part {

struct LineTo {
  Vec2 to;
  friend bool operator==(const LineTo&, const LineTo&) = default;
};
// The circular arc from the current point through `through` to `to`.
struct ArcThrough {
  Vec2 through;
  Vec2 to;
  friend bool operator==(const ArcThrough&, const ArcThrough&) = default;
};
// The cubic Bezier from the current point with inner control points c1, c2.
struct CubicTo {
  Vec2 c1;
  Vec2 c2;
  Vec2 to;
  friend bool operator==(const CubicTo&, const CubicTo&) = default;
};

using PathSegment = std::variant<LineTo, ArcThrough, CubicTo>;

inline Vec2 segment_end(const PathSegment& s) {
  return std::visit([](const auto& x) { return x.to; }, s);
}
inline void set_segment_end(PathSegment& s, Vec2 to) {
  std::visit([&](auto& x) { x.to = to; }, s);
}

struct CircleLoop {
  Vec2 center;
  double radius = 0.0;
  friend bool operator==(const CircleLoop&, const CircleLoop&) = default;
};
// Starts at `start`; the last segment ends at `start` again.
struct PathLoop {
  Vec2 start;
  std::vector<PathSegment> segments;
  friend bool operator==(const PathLoop&, const PathLoop&) = default;
};
// One closed profile loop. Equality is exact, floating point compared as is.
using ProfileLoop = std::variant<CircleLoop, PathLoop>;

// Path steps of a curve without its start point (curve_point_at(curve, 0)).
std::vector<PathSegment> curve_to_path(const SketchCurve& curve, double tolerance);
// The same with lines and three-point arcs only.
std::vector<PathSegment> curve_to_arc_path(const SketchCurve& curve, double tolerance);

bool bezier_is_straight(const BezierSegment& segment);
// The step from start to end that leaves start along the unit tangent.
PathSegment arc_from_tangent(Vec2 start, Vec2 tangent, Vec2 end);
// Appends the biarc steps that approximate the curve from t0 to t1.
void biarc_fit(const SketchCurve& curve, double t0, double t1, double tolerance, std::vector<PathSegment>& out,
               int depth = 0);
double segment_distance(const PathSegment& step, Vec2 start, Vec2 point);
// The loop as a closed polygon; the last point does not repeat the first.
std::vector<Vec2> path_polygon(const ProfileLoop& loop);

}  // namespace lv::part
