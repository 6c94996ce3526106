// The grids of points and of first partials against one evaluation per
// pair, bit for bit, over the ways a net's window is summed.

#include "kernel/geometry/surface_grid.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Vector4;

void expect_same_bits(core::Vector3 got, core::Vector3 want) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.x), std::bit_cast<std::uint64_t>(want.x));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.y), std::bit_cast<std::uint64_t>(want.y));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.z), std::bit_cast<std::uint64_t>(want.z));
}

// Parameters over a range: both ends, interior knots of the fixtures, and
// points between.
std::vector<double> across(std::pair<double, double> r) {
  std::vector<double> out;
  for (const double f : {0.0, 0.125, 0.25, 0.4, 0.5, 0.61, 0.75, 1.0}) out.push_back(r.first + f * (r.second - r.first));
  return out;
}

NurbsSurface with_last_row_short(NurbsSurface s) {
  s.control_points.back().pop_back();
  return s;
}

// Degree 4 along u (a window of five rows: no fixed-size sum).
NurbsSurface quartic_strip() {
  std::vector<std::vector<Vector4>> net;
  for (int i = 0; i < 5; ++i) {
    const double w = 1.0 + 0.2 * i;
    net.push_back({{i * w, (i % 2) * w, 0, w}, {i * w, (i % 2) * w, 2 * w, w}});
  }
  return {{KnotVec{{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}}, KnotVec{{0, 0, 1, 1}}}, net};
}

// Degree 0 along v: one order of the basis only.
NurbsSurface flat_steps() {
  return {{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0.5, 1}}},
          {{{0, 0, 0, 1}, {0, 1, 0, 2}}, {{1, 0, 1, 1}, {2, 2, 0, 2}}}};
}

// A frame turned about an oblique axis, scaled by 1.7 and moved, with a
// last row whose projective divide changes the point's bits.
core::Matrix4 placed() {
  const double c = std::cos(0.7);
  const double s = std::sin(0.7);
  return {{1.7 * c, 1.7 * s, 0.0, 0.0}, {-1.7 * s * 0.6, 1.7 * c * 0.6, 1.7 * 0.8, 0.0},
          {1.7 * s * 0.8, -1.7 * c * 0.8, 1.7 * 0.6, 1e-3}, {0.25, -3.0, 7.5, 1.0}};
}

TEST(SurfaceGrid, EveryPairIsItsOwnEvaluation) {
  struct Case {
    std::string name;
    Surface surface;
    std::pair<double, double> u;
    std::pair<double, double> v;
  };
  const Case cases[] = {
      {"bicubic rational", test::wavy_nurbs(), {0, 1}, {0, 1}},
      {"cylinder", extrusion_to_nurbs(nurbs_unit_circle(), {0, 0, 3}), {0, 1}, {0, 1}},
      {"quarter cylinder", extrusion_to_nurbs(nurbs_circle_arc(0.3, 1.2), {0.5, 0, 2}), {0, 1}, {0, 1}},
      {"ragged net", with_last_row_short(test::wavy_nurbs()), {0, 1}, {0, 1}},
      {"quartic strip", quartic_strip(), {0, 1}, {0, 1}},
      {"degree 0 across", flat_steps(), {0, 1}, {0, 1}},
      {"plane", test::plane_surface(), {-1, 2}, {-1, 2}},
      {"bicubic", test::wavy_bspline(), {0, 1}, {0, 1}},
      {"revolution", test::revolution_of(Curve{test::wavy_profile()}), {0.05, 0.95}, {0.2, 6.0}},
      // A ball and a ring from each angle's sine and cosine taken once,
      // placed by a turned, scaled and moved frame (a last row that is not
      // (0, 0, 0, 1) divides), over whole periods and past them, with the
      // parameters as the entity takes them and exchanged.
      {"ball", SphericalSurface{Sphere{{0.5, -1, 2}, 3.0}, placed(), true}, {-0.3, 7.0}, {-1.6, 1.6}},
      {"ball exchanged", SphericalSurface{Sphere{{0, 0, 0}, 1.5}, placed(), false}, {-1.6, 1.6}, {0.0, 6.4}},
      {"ring", ToroidalSurface{Torus{{1, 2, 3}, 4.0, 1.25}, placed(), true}, {0.0, 6.4}, {-0.5, 6.9}},
      {"ring exchanged", ToroidalSurface{Torus{{0, 0, 0}, 2.0, 0.5}, placed(), false}, {-3.2, 3.2}, {0.1, 6.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> us = across(c.u);
    const std::vector<double> vs = across(c.v);
    const auto grid = surface_first_ders_grid(c.surface, us, vs);
    const auto points = surface_points_grid(c.surface, us, vs);
    ASSERT_EQ(grid.size(), us.size() * vs.size());
    ASSERT_EQ(points.size(), us.size() * vs.size());
    for (std::size_t i = 0; i < us.size(); ++i) {
      for (std::size_t j = 0; j < vs.size(); ++j) {
        SCOPED_TRACE(testing::Message() << "u=" << us[i] << " v=" << vs[j]);
        const SurfaceFirstDerivatives want = surface_first_ders(c.surface, us[i], vs[j]);
        const SurfaceFirstDerivatives& got = grid[i * vs.size() + j];
        expect_same_bits(core::to_vector(got.point), core::to_vector(want.point));
        expect_same_bits(got.su, want.su);
        expect_same_bits(got.sv, want.sv);
        expect_same_bits(core::to_vector(points[i * vs.size() + j]),
                         core::to_vector(surface_subs(c.surface, us[i], vs[j])));
      }
    }
  }
}

TEST(SurfaceGrid, EmptyListsAndBrokenRecords) {
  const std::vector<double> some{0.5};
  EXPECT_TRUE(surface_first_ders_grid(test::wavy_nurbs(), {}, some).empty());
  EXPECT_TRUE(surface_first_ders_grid(test::wavy_nurbs(), some, {}).empty());
  EXPECT_TRUE(surface_points_grid(test::wavy_nurbs(), {}, some).empty());
  // A record the single evaluation refuses is refused here too.
  const Surface empty = NurbsSurface{{KnotVec{{0, 1}}, KnotVec{{0, 1}}}, {}};
  const Surface empty_net = BsplineSurface<core::Point3>{{KnotVec{{0, 1}}, KnotVec{{0, 1}}}, {}};
  EXPECT_THROW(static_cast<void>(surface_first_ders(empty, 0.5, 0.5)), core::KernelFault);
  EXPECT_THROW(static_cast<void>(surface_first_ders_grid(empty, some, some)), core::KernelFault);
  for (const Surface* s : {&empty, &empty_net}) {
    EXPECT_THROW(static_cast<void>(surface_subs(*s, 0.5, 0.5)), core::KernelFault);
    EXPECT_THROW(static_cast<void>(surface_points_grid(*s, some, some)), core::KernelFault);
  }
}

}  // namespace
}  // namespace lv::geometry
