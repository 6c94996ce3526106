#pragma once
// Exact 2D curves of the sketch model, each parameterised by t in [0, 1] in
// sketch-plane millimetres: lines, circular arcs, elliptical arcs and chains
// of rational Bezier segments.

#include <variant>
#include <vector>

#include "core/part/sketch/vec2.hpp"

namespace lv::part {

// A control point in homogeneous form (w*x, w*y, w).
struct Homog {
  double x = 0.0;
  double y = 0.0;
  double w = 1.0;
  friend bool operator==(const Homog&, const Homog&) = default;
};

inline Homog lerp(const Homog& a, const Homog& b, double u) {
  return {(1.0 - u) * a.x + u * b.x, (1.0 - u) * a.y + u * b.y, (1.0 - u) * a.w + u * b.w};
}
// The Cartesian point of a homogeneous control point.
inline Vec2 dehomog(const Homog& h) { return {h.x / h.w, h.y / h.w}; }
inline Homog homog(Vec2 p, double w = 1.0) { return {w * p.x, w * p.y, w}; }

// One rational Bezier segment; its degree is the number of points minus one.
using BezierSegment = std::vector<Homog>;

struct LineCurve {
  Vec2 start;
  Vec2 end;
  friend bool operator==(const LineCurve&, const LineCurve&) = default;
};

// Circle or circular arc; sweep is signed, positive counter-clockwise.
struct ArcCurve {
  double radius = 0.0;
  double start_angle = 0.0;
  double sweep = 0.0;
  Vec2 center;
  friend bool operator==(const ArcCurve&, const ArcCurve&) = default;
};

// Ellipse or elliptical arc over the eccentric angle; major and minor are
// the semi-axis vectors.
struct EllipseCurve {
  double start_angle = 0.0;
  double sweep = 0.0;
  Vec2 center;
  Vec2 major;
  Vec2 minor;
  friend bool operator==(const EllipseCurve&, const EllipseCurve&) = default;
};

// Each of the n segments takes an equal share 1/n of the parameter range.
struct BezierChain {
  std::vector<BezierSegment> segments;
  friend bool operator==(const BezierChain&, const BezierChain&) = default;
};

using SketchCurve = std::variant<LineCurve, ArcCurve, EllipseCurve, BezierChain>;

Vec2 curve_point_at(const SketchCurve& curve, double t);
// dP/dt with respect to the curve's own parameter.
Vec2 sketch_curve_derivative(const SketchCurve& curve, double t);
// A unit vector along the curve at t; never fails ((1, 0) as the last resort).
Vec2 curve_unit_tangent(const SketchCurve& curve, double t);
// A characteristic size of the curve, used to scale tolerances.
double curve_extent(const SketchCurve& curve);

// Segment index and local parameter of chain parameter t (clamped to [0, 1])
// in a chain of n >= 1 segments.
struct ChainSpot {
  std::size_t index = 0;
  double u = 0.0;
};
ChainSpot chain_spot(std::size_t n, double t);

Vec2 bezier_segment_point(const BezierSegment& segment, double u);
// Every level of the de Casteljau pyramid at u, level 0 being the control points.
std::vector<std::vector<Homog>> de_casteljau_levels(const BezierSegment& segment, double u);

}  // namespace lv::part
