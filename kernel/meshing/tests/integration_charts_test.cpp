#include "kernel/meshing/integration_charts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::meshing {
namespace {

using core::Point3;
using core::Vector4;

geometry::KnotVec patch_knots(std::vector<double> k) { return geometry::KnotVec{std::move(k)}; }

// Rational patches no closed-form chart serves, quadratic across and linear
// along: a bent sheet, and a fan whose row at u = 0 collapses to one point
// (a pole line of constant u, so its chart runs on exchanged parameters).
geometry::Surface rational_chart_patch(bool fan) {
  const std::array<std::array<double, 4>, 3> low{{{0, 0, 0, 1}, {2, 1, 3, 0.6}, {4, 0, 0, 1}}};
  const std::array<std::array<double, 4>, 3> high{{{0, 5, 1, 1}, {2, 6, 4, 0.8}, {4, 5, 1, 1}}};
  std::vector<std::vector<Vector4>> net(2);
  for (std::size_t j = 0; j < 3; ++j) {
    const auto& a = fan ? std::array<double, 4>{1, 2, 5, low[j][3]} : low[j];
    const auto& b = high[j];
    net[0].push_back({a[0] * a[3], a[1] * a[3], a[2] * a[3], a[3]});
    net[1].push_back({b[0] * b[3], b[1] * b[3], b[2] * b[3], b[3]});
  }
  return geometry::NurbsSurface{{patch_knots({0, 0, 1, 1}), patch_knots({0, 0, 0, 1, 1, 1})}, net};
}

std::uint64_t parameter_bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A chart handed the surface's partials at the parameters where a point was
// found starts its search on them: the same parameters, bit for bit, as the
// search that evaluates them itself, on plain and on exchanged parameters.
TEST(IntegrationCharts, SearchFromKnownPartialsGivesTheSameParameters) {
  for (const bool fan : {false, true}) {
    SCOPED_TRACE(fan ? "fan" : "sheet");
    const geometry::Surface surface = rational_chart_patch(fan);
    const auto with = integration_chart(surface);
    const auto without = integration_chart(surface);
    ASSERT_TRUE(with && without);
    for (const auto& [u, v] : std::vector<std::pair<double, double>>{{0.3, 0.2}, {0.71, 0.55}, {0.05, 0.9}}) {
      SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v);
      // The point a little off the parameters, as an intersection point's
      // midpoint between its two surfaces is.
      const Point3 p = geometry::surface_subs(surface, u + 1e-9, v - 2e-9);
      const geometry::SurfaceFirstDerivatives d = geometry::surface_first_ders(surface, u, v);
      const auto a = with->invert_near(p, std::nullopt, {u, v}, &d);
      const auto b = without->invert_near(p, std::nullopt, {u, v}, nullptr);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(parameter_bits(a->uv.x), parameter_bits(b->uv.x));
      EXPECT_EQ(parameter_bits(a->uv.y), parameter_bits(b->uv.y));
      EXPECT_EQ(a->pole, b->pole);
      EXPECT_LT(core::distance(geometry::surface_subs(surface, fan ? a->uv.y : a->uv.x, fan ? a->uv.x : a->uv.y), p),
                1e-12);
    }
  }
}

}  // namespace
}  // namespace lv::meshing
