/*
 * Checks the conversion of a T-mesh surface to a cubic B-spline by sampling both at the Greville
 * abscissae, where they must agree. One case pins the abscissae themselves; the others convert
 * small regular meshes and inspect the resulting net of control points.
 */
#include "kernel/geometry/tspline_to_bspline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"
#include "kernel/geometry/tests/tmesh_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using testing_support::expect_near;

TEST(GrevilleAbscissae, ClampedUniformCubic) {
  const auto g = greville_abscissae_cubic(uniform_knot_vector(3, 4));
  // Each abscissa is the mean of three successive knots: the second is (0 + 0 + 0.25) / 3 = 1/12.
  const std::vector<double> want{0, 1.0 / 12, 0.25, 0.5, 0.75, 11.0 / 12, 1};
  ASSERT_EQ(g.size(), want.size());
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], want[i], 1e-15);
  EXPECT_TRUE(greville_abscissae_cubic(KnotVec{{0, 0, 1, 1}}).empty());
}

TEST(TsplineToBspline, InterpolatesAtTheGrevillePoints) {
  const Tmesh mesh = test::regular_tmesh(5, 0.25, [](double s, double t) {
    return Point3{s, t + 0.2 * s * s, std::sin(2 * s) * std::cos(3 * t)};
  });
  const auto b = tspline_surface_to_bspline(mesh);
  EXPECT_EQ(b.knot_vecs.first.knots, (std::vector<double>{0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
  EXPECT_EQ(b.knot_vecs.second, b.knot_vecs.first);
  ASSERT_EQ(b.control_points.size(), 7U);
  const auto g = greville_abscissae_cubic(b.knot_vecs.first);
  for (double u : g) {
    for (double v : g) {
      SCOPED_TRACE(testing::Message() << u << ", " << v);
      const Point3 want = tspline_surface_subs(mesh, u, v);
      // A sample without weight comes back as NaN. The basis is half-open, so even u = 1 needs
      // support reaching past the border.
      ASSERT_TRUE(std::isfinite(want.x));
      expect_near(core::to_point(bspline_surface_der_mn(b, 0, 0, u, v)), want, 1e-12);
    }
  }
}

TEST(TsplineToBspline, PlanarMeshGivesAPlanarNet) {
  const auto height = [](double x, double y) { return 0.5 * x - 0.25 * y + 1.0; };
  // Interpolation is linear in the samples and reproduces constants, so an affine relation between
  // x, y and z carries over to the control points.
  const Tmesh mesh = test::regular_tmesh(5, 0.25, [&](double s, double t) { return Point3{2 * s, t, height(2 * s, t)}; });
  const auto b = tspline_surface_to_bspline(mesh);
  for (const auto& row : b.control_points) {
    for (const auto& p : row) EXPECT_NEAR(p.z, height(p.x, p.y), 1e-12);
  }
}

TEST(TsplineToBspline, UncoveredSamplesSpreadNaN) {
  // A mesh over [0, 0.5]^2 leaves most of the unit square uncovered.
  const Tmesh mesh = test::regular_tmesh(3, 0.25, [](double s, double t) { return Point3{s, t, s * t}; });
  const auto b = tspline_surface_to_bspline(mesh);
  EXPECT_TRUE(std::isnan(b.control_points[6][6].x));
}

}  // namespace
}  // namespace lv::geometry
