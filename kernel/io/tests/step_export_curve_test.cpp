#include "kernel/io/step_export_curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::io {
namespace {

// The greatest distance between the written curve and the parameter curve
// at 400 parameters, the written one over [0, 1].
double deviation(const geometry::ParameterCurve& p, const geometry::NurbsCurve& written) {
  const auto [t0, t1] = geometry::curve_range_tuple(geometry::Curve{p});
  double worst = 0.0;
  for (int k = 0; k <= 400; ++k) {
    const double f = k / 400.0;
    const double d = core::distance(geometry::curve_subs(geometry::Curve{written}, f),
                                    geometry::parameter_curve_subs(p, t0 + (t1 - t0) * f));
    worst = std::max(worst, d);
  }
  return worst;
}

TEST(ParameterCurveForStep, LiesOnItsSurface) {
  const double pi = std::numbers::pi;
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{1, 2, 3}, 5.0}};
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    geometry::ParameterCurve curve;
    // Where the written curve must pass: the corners of a polyline.
    std::vector<core::Point3> through;
  };
  const Case cases[] = {
      // Seventeen points on a quarter meridian, joined straight, miss the
      // sphere by 6e-3 between them.
      {"arc on a sphere", {geometry::Line2D{{0.3, -0.5 * pi}, {0.3, 0.0}}, geometry::Box<geometry::Surface>(sphere)}, {}},
      {"slanted line on a sphere",
       {geometry::Line2D{{0.1, -1.0}, {2.0, 1.2}}, geometry::Box<geometry::Surface>(sphere)}, {}},
      // A corner in the parameter plane stays a corner.
      {"polyline on a plane",
       {geometry::Polyline2D{{{0, 0}, {2, 0}, {2, 3}}}, geometry::Box<geometry::Surface>(plane)},
       {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::NurbsCurve written = parameter_curve_for_step(c.curve);
    EXPECT_LT(deviation(c.curve, written), 1e-8);
    const auto [t0, t1] = geometry::curve_range_tuple(geometry::Curve{written});
    EXPECT_EQ(t0, 0.0);
    EXPECT_EQ(t1, 1.0);
    for (const core::Point3& p : c.through) {
      double nearest = 1e9;
      for (int k = 0; k <= 2000; ++k) {
        nearest = std::min(nearest, core::distance(geometry::curve_subs(geometry::Curve{written}, k / 2000.0), p));
      }
      EXPECT_LT(nearest, 1e-12);
    }
  }
}

// A parameter-space spline whose knots stand 1e-7 apart bends within that
// short stretch as sharply as at a corner (its control point above the
// stretch's middle): the stretch is written over twice the knot tolerance,
// which a spline can span, and the written curve keeps to the parameter
// curve everywhere, also a stretch that short at an end. (Written in
// proportion, the short stretch had no range and the whole curve was the
// 17 points joined straight, 3.9e-4 off.) Knots farther apart are written
// in proportion to the curve's parameter.
TEST(ParameterCurveForStep, SplinesWithKnotsWithinTheToleranceKeepTheirShape) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    std::vector<double> knots;
    bool proportional;
  };
  const Case cases[] = {
      {"knots 1e-7 apart", {0, 0, 0, 0.5, 0.5 + 1e-7, 1, 1, 1}, false},
      {"a knot 1e-7 after the start", {0, 0, 0, 1e-7, 0.5, 1, 1, 1}, false},
      {"knots 1e-5 apart", {0, 0, 0, 0.5, 0.5 + 1e-5, 1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A quadratic over the knots, its control points above the Greville
    // abscissae: x is its parameter, y(x) the curve.
    const std::vector<double> heights{1.0, 1.3, 1.5, 1.2, 1.0};
    std::vector<core::Point2> points;
    for (std::size_t i = 0; i < heights.size(); ++i) points.push_back({(c.knots[i + 1] + c.knots[i + 2]) / 2, heights[i]});
    const geometry::ParameterCurve pc{geometry::BsplineCurve<core::Point2>{geometry::KnotVec{c.knots}, points},
                                      geometry::Box<geometry::Surface>(plane)};
    const geometry::NurbsCurve written = parameter_curve_for_step(pc);
    // Every written point (x, y, 0) stands on the curve: y is the curve's at
    // x, within 1e-9, at 4000 parameters and at every written knot.
    std::vector<double> at;
    for (int k = 0; k <= 4000; ++k) at.push_back(k / 4000.0);
    for (const double k : written.knot_vec) at.push_back(k);
    double worst = 0.0;
    for (const double s : at) {
      const core::Point3 p = geometry::curve_subs(geometry::Curve{written}, s);
      const core::Point3 q = geometry::parameter_curve_subs(pc, p.x);
      worst = std::max({worst, std::abs(p.y - q.y), std::abs(p.z)});
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_LT(written.knot_vec.size(), 200u);  // a cubic of a few stretches, not the straight fallback's 19
    EXPECT_GT(written.knot_vec.size(), 19u);
    // The stretch's joints: at the curve's own parameters where they stand
    // apart, not where they are short.
    const core::Point3 joint = geometry::curve_subs(geometry::Curve{written}, 0.5);
    EXPECT_EQ(std::abs(joint.x - 0.5) < 1e-15, c.proportional) << joint.x;
  }
}

// A curve in a plane's parameters is the same curve in space: a line a
// line, a polyline or spline the spline on the mapped control points (the
// same points at every parameter), a rational spline its homogeneous
// points mapped, an ellipse arc its rational quadratic on the mapped
// centre and axes, run the same way in either orientation. On another
// surface it has none (the writer fits it).
TEST(ParameterCurveExactlyInSpace, IsTheCurveItStandsFor) {
  using geometry::Curve;
  using geometry::Curve2D;
  const double pi = std::numbers::pi;
  // u along 2 x, v along 3 z, from (1, 2, 3): (u, v) = ((x - 1) / 2, (z - 3) / 3).
  const geometry::Surface plane = geometry::Plane{{1, 2, 3}, {3, 2, 3}, {1, 2, 6}};
  const auto on_plane = [&](Curve2D c) {
    return geometry::ParameterCurve{std::move(c), geometry::Box<geometry::Surface>(plane)};
  };
  const auto ellipse = [&](bool orientation) {
    core::Matrix3 m = core::Matrix3::identity();
    m.x = {0.6, 0.8, 0};
    m.y = {-0.4, 0.3, 0};
    m.z = {0.25, -0.5, 1};
    return Curve2D{geometry::Conic2D{{geometry::UnitConic::Ellipse, {-0.3, 2.5}}, m, orientation}};
  };
  const Curve2D spline = geometry::BsplineCurve<core::Point2>{geometry::KnotVec{{0, 0, 0, 0.4, 1, 1, 1}},
                                                              {{0, 0}, {1, 0.5}, {1.5, 2}, {0.5, 1}}};
  const Curve2D rational = geometry::NurbsCurve2D{geometry::KnotVec{{0, 0, 0, 1, 1, 1}},
                                                  {{0, 0, 1}, {0.5, 0.5, 0.5}, {0, 2, 2}}};
  struct Case {
    const char* name;
    geometry::ParameterCurve curve;
    std::size_t kind;  // the index of the kind in Curve's variant
    bool same_parameter;
  };
  const Case cases[] = {
      {"line", on_plane(geometry::Line2D{{0.5, 1}, {2, -1}}), 0, true},
      {"polyline", on_plane(geometry::Polyline2D{{{0, 0}, {2, 0}, {2, 3}, {-1, 1}}}), 1, true},
      {"spline", on_plane(spline), 1, true},
      {"rational spline", on_plane(rational), 2, true},
      {"ellipse arc", on_plane(ellipse(true)), 2, false},
      {"ellipse arc run backwards", on_plane(ellipse(false)), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exact = parameter_curve_exactly_in_space(c.curve);
    ASSERT_TRUE(exact.has_value());
    const Curve& in_space = *exact;
    EXPECT_EQ(static_cast<const Curve::variant&>(in_space).index(), c.kind);
    const auto [t0, t1] = geometry::curve_range_tuple(Curve{c.curve});
    const auto [s0, s1] = geometry::curve_range_tuple(in_space);
    EXPECT_LT(core::distance(geometry::curve_subs(in_space, s0), geometry::parameter_curve_subs(c.curve, t0)), 1e-14);
    EXPECT_LT(core::distance(geometry::curve_subs(in_space, s1), geometry::parameter_curve_subs(c.curve, t1)), 1e-14);
    for (int k = 0; k <= 200; ++k) {
      const double f = k / 200.0;
      const core::Point3 x = geometry::curve_subs(in_space, s0 + (s1 - s0) * f);
      if (c.same_parameter) {
        EXPECT_LT(core::distance(x, geometry::parameter_curve_subs(c.curve, t0 + (t1 - t0) * f)), 1e-14) << f;
      } else {
        // On the ellipse: its unit circle's point back through the plane
        // and the conic's transform.
        EXPECT_NEAR(x.y, 2.0, 1e-14);
        const double u = (x.x - 1) / 2 - 0.25;
        const double v = (x.z - 3) / 3 + 0.5;
        const double det = 0.6 * 0.3 + 0.4 * 0.8;
        const double cs = (0.3 * u + 0.4 * v) / det;
        const double sn = (-0.8 * u + 0.6 * v) / det;
        EXPECT_NEAR(cs * cs + sn * sn, 1.0, 1e-13) << f;
      }
    }
  }
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{1, 2, 3}, 5.0}};
  EXPECT_FALSE(parameter_curve_exactly_in_space(
      {geometry::Line2D{{0.3, -0.5 * pi}, {0.3, 0.0}}, geometry::Box<geometry::Surface>(sphere)}));
}

}  // namespace
}  // namespace lv::io
