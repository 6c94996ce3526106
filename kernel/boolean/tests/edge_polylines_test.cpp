#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/edge_polylines.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

TEST(DivideEdgeCurves, KernelAndIntersectionEdges) {
  const topology::Vertex a({1, 0, 0});
  const topology::Vertex b({0, 1, 0});
  const topology::Vertex c({-1, 0, 0});
  std::vector<GeometricEdge> edges{
      test::line_edge(a, b),
      GeometricEdge::make(b, c, BooleanCurve(test::plane_cylinder_curve(0, 1, 8, 0.5 * std::numbers::pi))),
  };
  // The circle's quarter from (1, 0, 0) to (0, 1, 0) led by 8 segments,
  // used between b and c only for its curve.
  const auto out = divide_edge_curves(edges, 0.001, std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].first, edges[0].identity());
  EXPECT_EQ(out[0].second, (std::vector<Point3>{{1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(out[1].first, edges[1].identity());
  ASSERT_GT(out[1].second.size(), 10u);
  for (const Point3& p : out[1].second) {
    EXPECT_NEAR(p.z, 0.0, 1e-6);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-6);
  }
  // The same points as the curve's own division, on any path.
  const auto direct = boolean_curve_division(edges[1].curve(), 0, 8, 0.001).points;
  EXPECT_EQ(out[1].second, direct);
  const auto map = edge_polyline_map(edges, 0.001, std::nullopt);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at(edges[1].identity()), direct);
  EXPECT_EQ(test::fault_text([&] { (void)divide_edge_curves(edges, 1e-7, std::nullopt); }),
            "tolerance must be no less than 1e-6");
}

// Which division an intersection edge takes follows from its surfaces alone
// (never from how long a trial evaluation took on a loaded machine), and
// either way its points are the adaptive division's.
TEST(DivideEdgeCurves, PathChosenByTheSurfacesWithTheSamePoints) {
  const std::vector<Point3> loop = test::crossed_cylinders_loop();
  struct Case {
    const char* name;
    IntersectionCurve curve;
    bool slow;
  };
  const Case cases[] = {
      {"plane-cylinder", test::plane_cylinder_curve(0, 1, 8), false},
      {"cylinder-cylinder",
       IntersectionCurve{test::cylinder({0, 0, -5}, {0, 0, 1}, 1.0, 10.0),
                         test::cylinder({-5, 0, 0}, {1, 0, 0}, 0.6, 10.0), PolylineCurve{loop}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slow_intersection_curve(c.curve), c.slow);
    const topology::Vertex a(c.curve.leader.points.front());
    const topology::Vertex b(c.curve.leader.points.back());
    const std::vector<GeometricEdge> edges{GeometricEdge::make(a, b, BooleanCurve(c.curve))};
    const auto [t0, t1] = boolean_curve_range(edges[0].curve());
    const auto direct = boolean_curve_division(edges[0].curve(), t0, t1, 0.001).points;
    for (int run = 0; run < 3; ++run) {
      const auto out = divide_edge_curves(edges, 0.001, std::nullopt);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].second, direct);
    }
  }
}

// A slow curve that needs more splits than a division may make (half the
// loop of two crossed cylinders 6000 times their size, at 1e-6: about
// 80,000 pieces) has no division, and the map none: face division would
// divide it again.
TEST(DivideEdgeCurves, TooManySplitsFail) {
  constexpr double k = 6000.0;
  std::vector<Point3> half = test::crossed_cylinders_loop();
  half.resize(9);
  for (Point3& p : half) p = {p.x * k, p.y * k, p.z * k};
  const IntersectionCurve curve{test::cylinder({0, 0, -5 * k}, {0, 0, 1}, k, 10 * k),
                                test::cylinder({-5 * k, 0, 0}, {1, 0, 0}, 0.6 * k, 10 * k), PolylineCurve{half}};
  ASSERT_TRUE(slow_intersection_curve(curve));
  const topology::Vertex a(half.front());
  const topology::Vertex b(half.back());
  const std::vector<GeometricEdge> edges{test::line_edge(a, b), GeometricEdge::make(a, b, BooleanCurve(curve))};
  const auto out = divide_edge_curves(edges, 1e-6, std::nullopt);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, edges[0].identity());
  EXPECT_FALSE(edge_polyline_map(edges, 1e-6, std::nullopt));
  // At 1e-3 (about 2,500 pieces) both divide.
  EXPECT_EQ(divide_edge_curves(edges, 1e-3, std::nullopt).size(), 2u);
}

// Slow divisions are remembered by their curves' content: a division given
// up because another one of the map ran out of its splits is not taken for
// one that runs out. On one worker the edges divide in order: the curve
// that runs out first, then a curve that divides (at this test's own
// tolerance, so that no other test has divided it before), given up at its
// first split.
TEST(DivideEdgeCurves, GivenUpDivisionDividesLater) {
  const tbb::global_control one_worker(tbb::global_control::max_allowed_parallelism, 1);
  constexpr double k = 6000.0;
  std::vector<Point3> half = test::crossed_cylinders_loop();
  half.resize(9);
  std::vector<Point3> large = half;
  for (Point3& p : large) p = {p.x * k, p.y * k, p.z * k};
  const IntersectionCurve runs_out{test::cylinder({0, 0, -5 * k}, {0, 0, 1}, k, 10 * k),
                                   test::cylinder({-5 * k, 0, 0}, {1, 0, 0}, 0.6 * k, 10 * k), PolylineCurve{large}};
  const IntersectionCurve divides{test::cylinder({0, 0, -5}, {0, 0, 1}, 1.0, 10.0),
                                  test::cylinder({-5, 0, 0}, {1, 0, 0}, 0.6, 10.0), PolylineCurve{half}};
  constexpr double tol = 1.25e-6;
  const topology::Vertex a(large.front());
  const topology::Vertex b(large.back());
  const topology::Vertex c(half.front());
  const topology::Vertex d(half.back());
  const std::vector<GeometricEdge> both{GeometricEdge::make(a, b, BooleanCurve(runs_out)),
                                        GeometricEdge::make(c, d, BooleanCurve(divides))};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_FALSE(edge_polyline_map(both, tol, std::nullopt));
  }
  const std::vector<GeometricEdge> alone{both[1]};
  const auto map = edge_polyline_map(alone, tol, std::nullopt);
  ASSERT_TRUE(map);
  const auto [t0, t1] = boolean_curve_range(alone[0].curve());
  EXPECT_EQ(map->at(alone[0].identity()), boolean_curve_division(alone[0].curve(), t0, t1, tol).points);
}

TEST(DivideOperandsInParallel, SameAsOneByOne) {
  const auto ka = test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1}));
  const auto kb = test::faces_of(*modeling::make_box({5, 0, 0}, {6, 1, 1}));
  const auto fa = boolean_faces(ka);
  const auto fb = boolean_faces(kb);
  const GeometricStore la = build_geometric_store(fa);
  const GeometricStore lb = build_geometric_store(fb);
  const EdgePolylineMap none;
  const auto [ra, rb] =
      divide_operands_in_parallel({fa, &la, &none, 0.01}, {fb, &lb, &none, 0.01}, std::nullopt);
  ASSERT_TRUE(ra && rb);
  // Loops of a face's own edges only: every face kept as it is.
  ASSERT_EQ(ra->faces.size(), 6u);
  ASSERT_EQ(rb->faces.size(), 6u);
  for (std::size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(ra->faces[f].identity(), fa[f].identity());
    EXPECT_EQ(rb->faces[f].identity(), fb[f].identity());
  }
  cancel::CancelToken token;
  token.cancel();
  EXPECT_THROW((void)divide_operands_in_parallel({fa, &la, &none, 0.01}, {fb, &lb, &none, 0.01}, token),
               core::Cancelled);
}

}  // namespace
}  // namespace lv::boolean
