#include "kernel/geometry/surface_division.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/division_test_support.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using division_test::max_cell_deviation;
using division_test::max_grid_line_deviation;
using division_test::fault_text;
using division_test::strictly_increasing;
using lv::core::kPi;

// ---- Refinement ---------------------------------------------------------------

TEST(SurfaceRefinement, BilinearPatchStaysOneCell) {
  const auto s = [](double u, double v) { return Point3{u, v, 0.3 * u * v}; };
  std::vector<double> us{0, 1};
  std::vector<double> vs{0, 1};
  std::uint64_t budget = kSurfaceCellBudget;
  surface_sub_parameter_division(s, us, vs, 1e-6, 100, budget);
  EXPECT_EQ(us, (std::vector<double>{0, 1}));
  EXPECT_EQ(vs, (std::vector<double>{0, 1}));
  EXPECT_EQ(budget, kSurfaceCellBudget - 1);  // one pass over one cell
}

TEST(SurfaceRefinement, CellShapeChoosesTheHalvedDirection) {
  // A bulge over a cell four times as long in u as in v halves only u; the
  // transposed cell only v; a square cell both.
  const auto bulge = [](double lu, double lv) {
    return [lu, lv](double u, double v) { return Point3{lu * u, lv * v, u * (1 - u) * v * (1 - v)}; };
  };
  struct Case {
    double lu;
    double lv;
    std::vector<double> us;
    std::vector<double> vs;
  };
  const Case cases[] = {
      {4, 1, {0, 0.5, 1}, {0, 1}},
      {1, 4, {0, 1}, {0, 0.5, 1}},
      {1, 1, {0, 0.5, 1}, {0, 0.5, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lu << " x " << c.lv);
    std::vector<double> us{0, 1};
    std::vector<double> vs{0, 1};
    std::uint64_t budget = kSurfaceCellBudget;
    surface_sub_parameter_division(bulge(c.lu, c.lv), us, vs, 1e-3, 1, budget);
    EXPECT_EQ(us, c.us);
    EXPECT_EQ(vs, c.vs);
  }
}

TEST(SurfaceRefinement, HalvingAnIntervalSplitsItsWholeColumn) {
  // Only the cells of u interval 0 (long in u) bend, and their midpoint
  // serves every row; the flat intervals keep their ends.
  const auto s = [](double u, double v) { return Point3{u, v, u < 4 ? u * (4 - u) * 0.1 : 0.0}; };
  std::vector<double> us{0, 4, 8};
  std::vector<double> vs{0, 1, 2, 3};
  std::uint64_t budget = kSurfaceCellBudget;
  surface_sub_parameter_division(s, us, vs, 1e-3, 1, budget);
  EXPECT_EQ(us, (std::vector<double>{0, 2, 4, 8}));
  EXPECT_EQ(vs, (std::vector<double>{0, 1, 2, 3}));
}

TEST(SurfaceRefinement, BudgetAndPassesStopRefinement) {
  const auto s = [](double u, double v) { return Point3{u, v, std::sin(5 * u) * std::cos(4 * v)}; };
  std::vector<double> us{0, 1};
  std::vector<double> vs{0, 1};
  std::uint64_t none = 0;
  surface_sub_parameter_division(s, us, vs, 1e-4, 100, none);
  EXPECT_EQ(us.size(), 2U);
  // One pass inserts at most one midpoint per interval.
  std::uint64_t budget = kSurfaceCellBudget;
  surface_sub_parameter_division(s, us, vs, 1e-4, 1, budget);
  EXPECT_LE(us.size(), 3U);
  EXPECT_LE(vs.size(), 3U);
  // A budget that cannot pay for the next pass returns the previous grid.
  std::vector<double> us2{0, 1};
  std::vector<double> vs2{0, 1};
  std::uint64_t small = 4;  // pays for the first pass (1 cell), not for the second (4)
  surface_sub_parameter_division(s, us2, vs2, 1e-4, 100, small);
  EXPECT_EQ(us2, us);
  EXPECT_EQ(vs2, vs);
  EXPECT_EQ(small, 3U);
}

TEST(SurfaceRefinement, GridPointLimitStopsOnlyOnceTheGridIsLarger) {
  const auto s = [](double u, double v) { return Point3{u, v, std::sin(5 * u) * std::cos(4 * v)}; };
  std::vector<double> full_u{0, 1};
  std::vector<double> full_v{0, 1};
  std::uint64_t full_budget = kSurfaceCellBudget;
  surface_sub_parameter_division(s, full_u, full_v, 1e-4, 100, full_budget);
  const std::uint64_t full_points = full_u.size() * full_v.size();
  ASSERT_GT(full_points, 64U);
  // A limit the finished grid meets changes nothing.
  std::vector<double> us{0, 1};
  std::vector<double> vs{0, 1};
  std::uint64_t budget = kSurfaceCellBudget;
  surface_sub_parameter_division(s, us, vs, 1e-4, 100, budget, full_points);
  EXPECT_EQ(us, full_u);
  EXPECT_EQ(vs, full_v);
  EXPECT_EQ(budget, full_budget);
  // A smaller one ends the refinement at the first grid beyond it, before
  // the passes that would test that grid.
  us = {0, 1};
  vs = {0, 1};
  budget = kSurfaceCellBudget;
  surface_sub_parameter_division(s, us, vs, 1e-4, 100, budget, 64);
  EXPECT_GT(us.size() * vs.size(), 64U);
  EXPECT_LT(us.size() * vs.size(), full_points);
  EXPECT_GT(budget, full_budget);
}

// A run of many passes reads the corners and middles of each pass again in
// the next instead of evaluating them, and does not test again the cells
// the pass before left whole; it must end where one pass at a time ends
// (every pass evaluating and testing its whole grid), with the same budget,
// and evaluate no more often. A bump in one corner of a flat square leaves
// most cells whole pass after pass; beside a jump the cells deviate for good
// once they cannot be halved, and stay whole while still deviating.
TEST(SurfaceRefinement, PointsKeptFromPassToPassChangeNothing) {
  const auto bulge = [](double u, double v) { return Point3{3 * u, v, std::sin(4 * u) * std::cos(3 * v)}; };
  const auto corner_bump = [](double u, double v) {
    const double r2 = (u - 0.8) * (u - 0.8) + (v - 0.75) * (v - 0.75);
    return Point3{u, v, 0.2 * std::exp(-30.0 * r2)};
  };
  const auto jump = [](double u, double v) { return Point3{u, v, v < 0.3 ? 0.1 * u * u : 1.0 + 0.1 * u * u}; };
  const Surface nurbs = test::wavy_nurbs();
  const Surface bspline = test::wavy_bspline();
  struct Case {
    const char* name;
    std::function<Point3(double, double)> surface;
    double tol;
  };
  const Case cases[] = {
      {"bulge", bulge, 1e-3},
      {"bulge, both ways often", bulge, 1e-5},
      {"bump in one corner", corner_bump, 1e-4},
      {"jump", jump, 1e-3},
      {"nurbs", [&](double u, double v) { return surface_subs(nurbs, u, v); }, 1e-3},
      {"bspline", [&](double u, double v) { return surface_subs(bspline, u, v); }, 1e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t together_calls = 0;
    const auto together_eval = [&](double u, double v) {
      ++together_calls;
      return c.surface(u, v);
    };
    std::vector<double> us{0, 1};
    std::vector<double> vs{0, 1};
    std::uint64_t budget = kSurfaceCellBudget;
    surface_sub_parameter_division(together_eval, us, vs, c.tol, 100, budget);
    std::size_t alone_calls = 0;
    const auto alone_eval = [&](double u, double v) {
      ++alone_calls;
      return c.surface(u, v);
    };
    std::vector<double> one_us{0, 1};
    std::vector<double> one_vs{0, 1};
    std::uint64_t one_budget = kSurfaceCellBudget;
    for (int pass = 0; pass < 100; ++pass) {
      const std::size_t before = one_us.size() + one_vs.size();
      surface_sub_parameter_division(alone_eval, one_us, one_vs, c.tol, 1, one_budget);
      if (one_us.size() + one_vs.size() == before) break;
    }
    EXPECT_GT(us.size() * vs.size(), 16u) << "too few passes to keep anything";
    EXPECT_EQ(us, one_us);
    EXPECT_EQ(vs, one_vs);
    EXPECT_EQ(budget, one_budget);
    EXPECT_LT(together_calls, alone_calls);
  }
}

TEST(SurfaceRefinement, IntervalsThatCannotBeHalvedStayWhole) {
  // A surface with a jump across v = 0.3 never meets the tolerance next to
  // the jump. Once the interval there is as narrow as doubles allow, and
  // along a u range of zero width from the start, no copy of an end is
  // inserted: the lists stay strictly increasing and the work small.
  const auto jump = [](double u, double v) { return Point3{u, v, v < 0.3 ? 0.0 : 1.0}; };
  std::vector<double> us{0.5, 0.5};
  std::vector<double> vs{0, 1};
  std::uint64_t budget = kSurfaceCellBudget;
  surface_sub_parameter_division(jump, us, vs, 1e-3, 100, budget);
  EXPECT_EQ(us, (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(strictly_increasing(vs));
  const auto above = std::upper_bound(vs.begin(), vs.end(), 0.3);
  ASSERT_NE(above, vs.begin());
  ASSERT_NE(above, vs.end());
  EXPECT_EQ(*above, std::nextafter(*(above - 1), 2.0));
  EXPECT_GT(budget, kSurfaceCellBudget - 10000);
}

TEST(SurfaceRefinement, RoundingOfFarCoordinatesIsNoDeviation) {
  // A flat patch far from the origin, or a plane reached through parameters
  // far out on its extension: what the bilinear test sees is the rounding
  // of the coordinates, which no halving reduces: one pass, one cell. A
  // real bulge on the far patch still refines to the tolerance.
  struct Case {
    const char* name;
    std::function<Point3(double, double)> s;
    std::pair<double, double> u, v;
  };
  const std::vector<Case> flat{
      {"offset 1e12",
       [](double u, double v) {
         return Point3{1e12 + 0.3 * u + 0.7 * v, -2e12 - 0.6 * u + 0.2 * v, 3e12 + 0.9 * u - 0.1 * v};
       },
       {0.1, 0.9},
       {0.2, 0.7}},
      {"far parameters", [](double u, double v) { return Point3{0.5 * u + 0.25 * v, v, 0.75 * u}; }, {0, 1},
       {-1.9e53, -0.5}},
  };
  for (const auto& c : flat) {
    std::vector<double> us{c.u.first, c.u.second};
    std::vector<double> vs{c.v.first, c.v.second};
    std::uint64_t budget = kSurfaceCellBudget;
    surface_sub_parameter_division(c.s, us, vs, 1e-6, 100, budget);
    EXPECT_EQ(us.size(), 2U) << c.name;
    EXPECT_EQ(vs.size(), 2U) << c.name;
    EXPECT_EQ(budget, kSurfaceCellBudget - 1) << c.name;
  }
  // A bulge of height 1 at 1e12 is far above the floor (about 1.4e-2 there).
  const auto far_bulge = [](double u, double v) { return Point3{1e12 + u, 1e12 + v, 1e12 + u * (1 - u) * 4}; };
  const auto far = surface_parameter_division(far_bulge, {{0, 1}, {0, 1}}, 1e-1);
  EXPECT_GT(far.first.size(), 2U);
  // The test point lies at 0.4 to 0.6 of a cell; its middle deviates up to 1 / 0.96 as much.
  EXPECT_LE(max_cell_deviation(far_bulge, far.first, far.second), 1e-1 / 0.96 + 1e-3);
}

TEST(SurfaceRefinement, EntryRefusesSmallToleranceAndRepeatsItself) {
  const auto s = [](double u, double v) { return Point3{u, v, std::sin(3 * u + v)}; };
  EXPECT_EQ(fault_text([&] { (void)surface_parameter_division(s, {{0, 1}, {0, 1}}, 1e-7); }),
            "tolerance must be no less than 1e-6");
  const auto a = surface_parameter_division(s, {{0, 1}, {0, 1}}, 1e-3);
  const auto b = surface_parameter_division(s, {{0, 1}, {0, 1}}, 1e-3);
  EXPECT_EQ(a, b);
  EXPECT_GT(a.first.size(), 2U);
}

TEST(SurfaceRefinement, CancellationUnwinds) {
  cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  const auto s = [](double u, double v) { return Point3{u, v, u * v}; };
  EXPECT_THROW((void)surface_parameter_division(s, {{0, 1}, {0, 1}}, 1e-3), core::Cancelled);
}

// ---- Surface kinds ------------------------------------------------------------

Surface sphere(double radius, core::Matrix4 m = core::Matrix4::identity(), bool orientation = true) {
  return SphericalSurface{Sphere{{0, 0, 0}, radius}, m, orientation};
}

Surface torus(double big, double small, core::Matrix4 m = core::Matrix4::identity()) {
  return ToroidalSurface{Torus{{0, 0, 0}, big, small}, m, true};
}

TEST(SurfaceKindDivision, EveryKindFollowsTheSurface) {
  // Every grid line stays within the tolerance of its chords. Adaptive
  // kinds: the cells stay within the tolerance at sampled points too (one
  // test point per cell, so a few percent of slack). Uniform angular kinds:
  // a cell centre lies deeper, by the two directions' sagittas together:
  // up to 2 tol on spheres and tori (each direction's chord error reaches
  // tol), up to 1.25 tol on revolutions (profile tol, angle tol / 4).
  struct Case {
    const char* name;
    Surface surface;
    std::pair<ParameterPair, ParameterPair> range;
    double cell_factor;
  };
  const Case cases[] = {
      {"bspline", test::wavy_bspline(), {{0, 1}, {0, 1}}, 1.1},
      {"nurbs", test::wavy_nurbs(), {{0, 1}, {0, 1}}, 1.1},
      {"tspline", test::tspline_grid(5, 0.25), {{0.0, 1.0}, {0.0, 1.0}}, 1.1},
      {"revolution", test::revolution_of(Curve{test::wavy_profile()}, test::skew_placement()),
       {{0, 1}, {0, 2 * kPi}}, 1.3},
      {"revolution backwards", test::revolution_of(Curve{test::wavy_profile()}, core::Matrix4::identity(), false),
       {{0, 2 * kPi}, {0, 1}}, 1.3},
      {"sphere", sphere(3.0, test::skew_placement()), {{0, kPi}, {0, 2 * kPi}}, 2.0},
      {"sphere backwards", sphere(3.0, core::Matrix4::identity(), false), {{0, 2 * kPi}, {0.1, 3.0}}, 2.0},
      {"torus", torus(3.0, 1.0, test::skew_placement()), {{0, 2 * kPi}, {0, 2 * kPi}}, 2.0},
  };
  for (const auto& c : cases) {
    for (double tol : {1e-2, 1e-3}) {
      SCOPED_TRACE(testing::Message() << c.name << " tol=" << tol);
      const auto [us, vs] = surface_kind_parameter_division(c.surface, c.range, tol);
      EXPECT_EQ(us.front(), c.range.first.first);
      EXPECT_EQ(vs.front(), c.range.second.first);
      EXPECT_NEAR(us.back(), c.range.first.second, 1e-15);
      EXPECT_NEAR(vs.back(), c.range.second.second, 1e-15);
      EXPECT_TRUE(strictly_increasing(us));
      EXPECT_TRUE(strictly_increasing(vs));
      const auto eval = [&](double u, double v) { return surface_subs(c.surface, u, v); };
      EXPECT_LE(max_grid_line_deviation(eval, us, vs), tol * 1.05);
      EXPECT_LE(max_cell_deviation(eval, us, vs), tol * c.cell_factor);
    }
  }
}

// A net's division reads its points by grid line and its test points once
// each: the lists are those of the refinement over the net's own points,
// value for value, for a high degree in either direction (a loft's 14 by
// 2, inner knots repeated), low degrees both ways (the net as it is) and a
// range beyond the knots.
TEST(SurfaceKindDivision, NetsByLineDivideAsTheirPoints) {
  const auto clamped = [](std::size_t p, std::size_t m, std::size_t spans) {
    std::vector<double> k(p + 1, 0.0);
    for (std::size_t i = 1; i < spans; ++i) k.insert(k.end(), m, static_cast<double>(i) / static_cast<double>(spans));
    k.insert(k.end(), p + 1, 1.0);
    return KnotVec{k};
  };
  // A closed loop of rows (a loft's sections) with weights, swept along v.
  const auto net = [](std::size_t rows, std::size_t cols) {
    std::vector<std::vector<core::Vector4>> out(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const double a = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(rows);
      for (std::size_t j = 0; j < cols; ++j) {
        const double r = 3.0 + std::sin(1.7 * static_cast<double>(j) + a);
        const double w = 1.0 + 0.2 * std::cos(0.9 * static_cast<double>(i + j));
        out[i].push_back(core::to_homogeneous(Point3{r * std::cos(a), r * std::sin(a), 4.0 * static_cast<double>(j)}, w));
      }
    }
    return out;
  };
  // The loft's u knots: degree 14 over three spans, inner knots 12 times.
  const KnotVec loft_u = clamped(14, 12, 3);
  const std::size_t loft_rows = loft_u.size() - 15;
  struct Case {
    const char* name;
    Surface surface;
    std::pair<ParameterPair, ParameterPair> range;
    double tol;
  };
  const Case cases[] = {
      {"14 x 2", NurbsSurface{{loft_u, clamped(2, 1, 1)}, net(loft_rows, 3)}, {{0, 1}, {0, 1}}, 1e-3},
      {"2 x 9", NurbsSurface{{clamped(2, 1, 3), clamped(9, 1, 2)}, net(5, 11)}, {{0, 1}, {0, 1}}, 1e-3},
      {"14 x 2 beyond its knots", NurbsSurface{{loft_u, clamped(2, 1, 1)}, net(loft_rows, 3)},
       {{-0.05, 1.1}, {0.2, 1.2}}, 1e-2},
      {"low degrees", test::wavy_nurbs(), {{0, 1}, {0, 1}}, 1e-4},
      {"polynomial 14 x 2", bspline_surface_new_or_panic<Point3>({loft_u, clamped(2, 1, 1)}, [&] {
         std::vector<std::vector<Point3>> plain;
         for (const auto& row : net(loft_rows, 3)) {
           auto& to = plain.emplace_back();
           for (const core::Vector4& q : row) to.push_back({q.x, q.y, q.z});
         }
         return plain;
       }()),
       {{0, 1}, {0, 1}}, 1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [us, vs] = surface_kind_parameter_division(c.surface, c.range, c.tol);
    const auto [plain_us, plain_vs] = surface_parameter_division(
        [&](double u, double v) { return surface_subs(c.surface, u, v); }, c.range, c.tol);
    EXPECT_GT(us.size() * vs.size(), 40u) << "too few passes to read lines again";
    EXPECT_EQ(us, plain_us);
    EXPECT_EQ(vs, plain_vs);
  }
}

TEST(SurfaceKindDivision, PlaneGivesItsCornersWhateverTheTolerance) {
  const auto [us, vs] = surface_kind_parameter_division(test::plane_surface(), {{0.2, 0.9}, {-1, 3}}, 1e-12);
  EXPECT_EQ(us, (std::vector<double>{0.2, 0.9}));
  EXPECT_EQ(vs, (std::vector<double>{-1, 3}));
}

TEST(SurfaceKindDivision, RevolutionAngleStepUsesTheLargestRadius) {
  struct Case {
    const char* name;
    Curve profile;
    double tol;
    std::size_t angle_values;
  };
  const Case cases[] = {
      // acos(1 - 0.01 / 4) = 0.0707: floor(2 pi / 0.0707) + 1 = 89 segments.
      {"radius 4", Line{{4, 0, 0}, {4, 0, 1}}, 0.01, 90},
      // acos(1 - 0.1 / 4): 29 segments.
      {"cylinder", Line{{4, 0, 0}, {4, 0, 1}}, 0.1, 30},
      // On the axis the step is pi: 3 segments.
      {"on the axis", Line{{0, 0, 0}, {0, 0, 1}}, 0.01, 4},
      // Touching the axis at both ends, the middle of the profile counts.
      {"bulge", bspline_curve_new_or_panic(KnotVec{{0, 0, 0, 1, 1, 1}},
                                           std::vector<Point3>{{0, 0, 0}, {8, 0, 1}, {0, 0, 2}}),
       0.01, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [us, vs] = surface_kind_parameter_division(test::revolution_of(c.profile), {{0, 1}, {0, 2 * kPi}},
                                                          c.tol);
    EXPECT_EQ(vs.size(), c.angle_values);
  }
}

TEST(SurfaceKindDivision, LargeRadiusRevolutionMeetsTheChordTolerance) {
  // A cylinder of radius 1000: the angle step acos(1 - tol / rho) keeps
  // every circle's chords within tol (a step from tol / sqrt(rho) would miss
  // it by far).
  const Surface cylinder = test::revolution_of(Line{{1000, 0, 0}, {1000, 0, 50}});
  const double tol = 0.01;
  const auto [us, vs] = surface_kind_parameter_division(cylinder, {{0, 1}, {0, 2 * kPi}}, tol);
  const auto eval = [&](double u, double v) { return surface_subs(cylinder, u, v); };
  EXPECT_LE(max_grid_line_deviation(eval, us, vs), tol);
  EXPECT_LE(max_cell_deviation(eval, us, vs), tol);
  EXPECT_EQ(us, (std::vector<double>{0, 1}));
}

TEST(SurfaceKindDivision, SphereAndTorusLists) {
  // tol' >= radius: step pi, so [0, pi] x [0, 2 pi] gets 2 and 3 segments.
  const auto [su, sv] = surface_kind_parameter_division(sphere(1.0), {{0, kPi}, {0, 2 * kPi}}, 1.5);
  EXPECT_EQ(su.size(), 3U);
  EXPECT_EQ(sv.size(), 4U);
  // The torus R = 2, r = 1, tol 0.03 divides u with 0.01 and v with 0.03.
  const auto [tu, tv] = surface_kind_parameter_division(torus(2, 1), {{0, 2 * kPi}, {0, 2 * kPi}}, 0.03);
  EXPECT_EQ(tu, circle_parameter_division({0, 2 * kPi}, 0.01).parameters);
  EXPECT_EQ(tv, circle_parameter_division({0, 2 * kPi}, 0.03).parameters);
  // A false orientation exchanges the requests and the lists.
  const auto [bu, bv] = surface_kind_parameter_division(sphere(1.0, core::Matrix4::identity(), false),
                                                        {{0, 2 * kPi}, {0, kPi}}, 1.5);
  EXPECT_EQ(bu, sv);
  EXPECT_EQ(bv, su);
}

TEST(SurfaceKindDivision, RefusalsNameTheirCause) {
  // Below the floor in the model's units and, under a scale of 1000, in
  // the entity's.
  EXPECT_EQ(fault_text([] {
              (void)surface_kind_parameter_division(sphere(1.0, core::Matrix4::from_scale(1000)),
                                                    {{0, kPi}, {0, 2 * kPi}}, 5e-7);
            }),
            "tolerance must be no less than 0.000001");
  EXPECT_EQ(fault_text([] {
              (void)surface_kind_parameter_division(torus(2, 1), {{0, kPi}, {0, 2 * kPi}}, 5e-7);
            }),
            "tolerance must be no less than 0.000001");
  EXPECT_EQ(fault_text([] {
              (void)surface_kind_parameter_division(Surface{test::wavy_bspline()}, {{0, 1}, {0, 1}}, 1e-7);
            }),
            "tolerance must be no less than 0.000001");
  core::Matrix4 flat = core::Matrix4::identity();
  flat.z = {0, 0, 0, 0};
  EXPECT_EQ(fault_text([&] {
              (void)surface_kind_parameter_division(torus(2, 1, flat), {{0, 1}, {0, 1}}, 0.01);
            }),
            "transform matrix must be invertible!");
}

// A placed ball or torus takes the chord an unplaced one of its size takes:
// a scale of 1000 brings 0.0005 down to 5e-7 in the entity's units, and a
// turn whose matrix reads a hair over unit scale brings 1e-6 just under.
TEST(SurfaceKindDivision, PlacedEntitiesTakeTheModelsChord) {
  const std::pair<ParameterPair, ParameterPair> ball{{0, kPi}, {0, 2 * kPi}};
  const std::pair<ParameterPair, ParameterPair> ring{{0, 2 * kPi}, {0, 2 * kPi}};
  core::Matrix4 turn = core::Matrix4::identity();
  for (int i = 1; i < 64 && !(transform_scale(turn).value_or(1.0) > 1.0); ++i) {
    turn = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 3}), 0.1 * i));
  }
  ASSERT_GT(transform_scale(turn).value_or(1.0), 1.0);
  const struct {
    const char* name;
    Surface placed, plain;
    std::pair<ParameterPair, ParameterPair> range;
    double tol;
  } cases[] = {
      {"ball grown 1000 times", sphere(1.0, core::Matrix4::from_scale(1000)), sphere(1000.0), ball, 0.0005},
      {"torus grown 1e4 times", torus(2e-4, 1e-4, core::Matrix4::from_scale(1e4)), torus(2, 1), ring, 0.01},
      {"turned ball", sphere(1e-3, turn), sphere(1e-3), ball, 1e-6},
      {"turned torus", torus(2e-3, 5e-4, turn), torus(2e-3, 5e-4), ring, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [pu, pv] = surface_kind_parameter_division(c.placed, c.range, c.tol);
    const auto [u, v] = surface_kind_parameter_division(c.plain, c.range, c.tol);
    EXPECT_EQ(pu.size(), u.size());
    EXPECT_EQ(pv.size(), v.size());
  }
}

TEST(SurfaceKindDivision, HugeSphereStaysBounded) {
  const auto [us, vs] = surface_kind_parameter_division(sphere(1e9), {{0, kPi}, {0, 2 * kPi}}, 1e-6);
  EXPECT_EQ(us.size(), kMaxAngularSteps + 2);
  EXPECT_EQ(vs.size(), kMaxAngularSteps + 2);
}

}  // namespace
}  // namespace lv::geometry
