#include "kernel/io/step_export_curve.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lv::io
