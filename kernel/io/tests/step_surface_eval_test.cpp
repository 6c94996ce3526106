/*
 * Checks surface evaluation by comparing results with hand-written formulas, finite differences
 * and expected parameter ranges. Surfaces come from the shared fixtures. The derivative test
 * chains its checks: points vouch for the first partials, and those in turn for the second
 * partials and the normal, so a wrong point evaluation can show up as failures further along. It
 * also takes its sample positions from surface_parameter_range, whose own results are checked
 * separately at the end.
 */
#include "kernel/io/step_surface_eval.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/core/fault.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::ParameterBound;
using geometry::UnitConic;

void expect_surface_vector(Vector3 a, Vector3 b, double tol) { expect_near(a, b, tol); }

TEST(StepSurfaceEval, SphereIsInLongitudeAndLatitude) {
  const Matrix4 m = placement(0.0, 1.0, {1, 2, 3});
  const sg::Surface s = sphere(2.0, m, true);
  // The two angles differ in size and sign, so an evaluator that mixed up longitude and latitude
  // would land on another point.
  const double lon = 0.7;
  const double lat = -0.3;
  const Point3 expected{1 + 2 * std::cos(lat) * std::cos(lon), 2 + 2 * std::cos(lat) * std::sin(lon),
                        3 + 2 * std::sin(lat)};
  EXPECT_EQ(step_surface_subs(s, lon, lat), expected);
  // The flag clear exchanges the parameters.
  EXPECT_EQ(step_surface_subs(sphere(2.0, m, false), lat, lon), expected);
  // The latitude pi/2 is the north pole whatever the longitude.
  const Point3 pole = step_surface_subs(s, 1.234, kPi / 2);
  // At the pole the horizontal radius 2 cos(pi/2) vanishes, leaving the centre's x of 1 and the
  // height 3 + 2 = 5. The tolerance is needed because cos(pi/2) is not exactly zero in doubles.
  EXPECT_NEAR(pole.x, 1.0, 1e-12);
  EXPECT_NEAR(pole.z, 5.0, 1e-12);
}

TEST(StepSurfaceEval, CylinderIsAngleThenHeightWithTheReaderFlags) {
  const sg::Surface c = cylinder(2.0);
  // A quarter turn at radius 2 gives x = 0 and y = 2, while the second parameter becomes z
  // unchanged.
  const Point3 p = step_surface_subs(c, kPi / 2, 0.75);
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 2.0, 1e-12);
  EXPECT_NEAR(p.z, 0.75, 1e-12);
}

// Every kind: first and second partials against central differences, and
// the normal along S_u x S_v.
TEST(StepSurfaceEval, PartialDerivativesOfEveryKind) {
  const sg::Surface surfaces[] = {
      plane_xy({1, 2, 3}),
      sphere(2.0, placement(0.3, 1.0, {1, 0, 0}), true),
      cylinder(1.5),
      torus(3.0, 1.0, placement(-0.5, 1.0, {0, 0, 2})),
      cone(),
      extrusion_of_bspline(),
      revolution_of_arc(),
      bspline_patch(),
      nurbs_patch(),
  };
  // Fractions of each range, not parameters: on the sphere 0.4 gives latitude -pi/2 + 0.4 pi,
  // about -0.31. Staying inside the range keeps u ± h and v ± h in the domain and away from the
  // poles, where S_u vanishes and the normal below would divide by zero.
  const std::pair<double, double> samples[] = {{0.3, 0.4}, {0.6, 0.2}, {0.45, 0.7}};
  // Central differences err by about h squared, 1e-10, plus rounding near 1e-11, well below the
  // tolerances used here.
  constexpr double h = 1e-5;
  for (std::size_t k = 0; k < std::size(surfaces); ++k) {
    const sg::Surface& s = surfaces[k];
    const auto [ur, vr] = surface_parameter_range(s);
    const double u0 = geometry::bound_value(ur.first);
    const double u1 = geometry::bound_value(ur.second);
    const double v0 = geometry::bound_value(vr.first);
    const double v1 = geometry::bound_value(vr.second);
    for (const auto& [fu, fv] : samples) {
      SCOPED_TRACE(testing::Message() << "surface " << k << " at " << fu << ", " << fv);
      const double u = u0 + fu * (u1 - u0);
      const double v = v0 + fv * (v1 - v0);
      const auto point = [&](double a, double b) { return core::to_vector(step_surface_subs(s, a, b)); };
      const Vector3 su = (point(u + h, v) - point(u - h, v)) / (2 * h);
      const Vector3 sv = (point(u, v + h) - point(u, v - h)) / (2 * h);
      expect_surface_vector(step_surface_uder(s, u, v), su, 1e-6);
      expect_surface_vector(step_surface_vder(s, u, v), sv, 1e-6);
      // Differencing the first partials divides by h only; second differences of points would
      // divide by h squared and raise rounding noise to about 1e-6.
      const Vector3 suu = (step_surface_uder(s, u + h, v) - step_surface_uder(s, u - h, v)) / (2 * h);
      const Vector3 suv = (step_surface_uder(s, u, v + h) - step_surface_uder(s, u, v - h)) / (2 * h);
      const Vector3 svv = (step_surface_vder(s, u, v + h) - step_surface_vder(s, u, v - h)) / (2 * h);
      expect_surface_vector(step_surface_uuder(s, u, v), suu, 1e-5);
      expect_surface_vector(step_surface_uvder(s, u, v), suv, 1e-5);
      expect_surface_vector(step_surface_vvder(s, u, v), svv, 1e-5);
      const Vector3 n = core::cross(step_surface_uder(s, u, v), step_surface_vder(s, u, v));
      // No differencing is involved, so the tolerance can be tight; the order of the cross product
      // fixes the normal's sign.
      expect_surface_vector(step_surface_normal(s, u, v), n / core::magnitude(n), 1e-12);
    }
  }
  EXPECT_THROW((void)step_surface_der_mn(bspline_patch(), 2, 2, 0.5, 0.5), core::KernelFault);
}

TEST(StepSurfaceEval, DomainsOfTheKinds) {
  using B = ParameterBound;
  // Half open because 2 pi names the same points as 0.
  const auto turn = geometry::ParameterRange{B::included(0.0), B::excluded(2 * kPi)};
  const auto unit = geometry::ParameterRange{B::included(0.0), B::included(1.0)};
  const auto latitude = geometry::ParameterRange{B::included(-kPi / 2), B::excluded(kPi / 2)};
  struct Case {
    sg::Surface surface;
    geometry::ParameterRange u;
    geometry::ParameterRange v;
  };
  // The spline's range follows from its knots: seven knots and four rows of points give degree 7 -
  // 4 - 1 = 2, so u runs from knot[2] = 0 to knot[4] = 2, not rescaled to 1.
  const Case cases[] = {
      {plane_xy({0, 0, 0}), unit, unit},
      {sphere(1.0, Matrix4::identity(), true), turn, latitude},
      {sphere(1.0, Matrix4::identity(), false), latitude, turn},
      {cylinder(1.0), turn, unit},
      {torus(2.0, 1.0, Matrix4::identity()), turn, turn},
      {revolution_of_arc(), turn, {B::included(-1.0), B::included(1.0)}},
      {sg::SweptSurface{sg::LinearExtrusion{line({0, 0, 0}, {1, 0, 0}), {0, 0, 1}}}, unit, unit},
      {sg::BsplineSurface{{knots({0, 0, 0, 1, 2, 2, 2}), knots({0, 0, 1, 1})},
                          std::vector<std::vector<Point3>>(4, std::vector<Point3>(2))},
       {B::included(0.0), B::included(2.0)},
       unit},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    const auto [u, v] = surface_parameter_range(cases[k].surface);
    EXPECT_EQ(u, cases[k].u);
    EXPECT_EQ(v, cases[k].v);
  }
  // A grid whose knots do not fit is a broken invariant, not a read past the vector.
  const sg::Surface broken = sg::BsplineSurface{{knots({0, 1}), knots({0, 1})}, {{{0, 0, 0}, {1, 0, 0}}}};
  // In v, two knots and two points would give degree 2 - 2 - 1 = -1.
  EXPECT_THROW((void)surface_parameter_range(broken), core::KernelFault);
}

}  // namespace
}  // namespace lv::io
