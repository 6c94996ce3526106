#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

const geometry::Surface kGround = test::plane({-10, -10, 0}, {20, 0, 0}, {0, 20, 0});

BooleanCurve line(Point3 a, Point3 b) { return BooleanCurve(geometry::Curve{geometry::Line{a, b}}); }

// The quadratic arch z = -1 + 8t - 8t^2 over x = t: it crosses z = 0 at
// t = (2 -+ sqrt 2) / 4.
BooleanCurve arch() {
  return BooleanCurve(geometry::Curve{geometry::BsplineCurve<Point3>{
      geometry::bezier_knot_vector(2), {{0, 0, -1}, {0.5, 0, 3}, {1, 0, -1}}}});
}

TEST(ExactCrossing, CosineOfTheCrossing) {
  struct Case {
    const char* name;
    BooleanCurve curve;
    Point3 reference;
    Point3 point;
    double cosine;
  };
  const Case cases[] = {
      {"square", line({0.3, 0.2, -1}, {0.3, 0.2, 1}), {0.31, 0.2, 0.02}, {0.3, 0.2, 0}, 1.0},
      {"shallow", line({-1, 0, -0.001}, {1, 0, 0.001}), {0.01, 0, 0}, {0, 0, 0}, 0.001 / std::hypot(1.0, 0.001)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = exact_crossing(c.curve, kGround, c.reference);
    ASSERT_TRUE(x);
    test::expect_near(x->point, c.point, 1e-9);
    EXPECT_NEAR(x->cosine, c.cosine, 1e-9);
    EXPECT_NEAR(x->t, 0.5, 1e-9);
  }
  EXPECT_EQ(crossing_cosine(Vector3::zero(), {0, 0, 1}), 0.0);
  EXPECT_EQ(crossing_cosine({0, 3, 4}, {0, 0, 1}), 0.8);
}

TEST(ExactCrossing, SampledCrossingNearestBracketWins) {
  const double first = (2.0 - std::sqrt(2.0)) / 4.0;
  const double second = (2.0 + std::sqrt(2.0)) / 4.0;
  for (const double root : {first, second}) {
    SCOPED_TRACE(root);
    const auto x = sampled_crossing(arch(), kGround, {root, 0, 0.01});
    ASSERT_TRUE(x);
    EXPECT_NEAR(x->t, root, 1e-12);
    EXPECT_NEAR(x->point.z, 0.0, 1e-12);
    EXPECT_GT(x->cosine, 0.9);
  }
}

// A flat arch that rises 5e-7 above the ground, z = -0.001 + 0.004002 t (1 - t)
// over x = t, crossing it at an angle of about 1.3e-4 at
// t = (1 -+ sqrt(1 - 0.004 / 0.004002)) / 2, 0.0316 apart. The crossing
// nearest along the curve is found from either side of each, and from
// between them beside one; none where no sign change lies within reach.
TEST(ExactCrossing, NearestCrossingAlongKeepsCloseRootsApart) {
  const BooleanCurve flat(geometry::Curve{geometry::BsplineCurve<Point3>{
      geometry::bezier_knot_vector(2), {{0, 0, -0.001}, {0.5, 0, 0.001001}, {1, 0, -0.001}}}});
  const double half = std::sqrt(1.0 - 0.004 / 0.004002) / 2.0;
  const double first = 0.5 - half;
  const double second = 0.5 + half;
  const struct {
    double from;
    double root;
  } rows[] = {{0.46, first}, {0.49, first}, {0.51, second}, {0.54, second}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    const auto x = nearest_crossing_along(flat, kGround, {row.from, 0, 0}, 0.002, 0.05);
    ASSERT_TRUE(x);
    EXPECT_NEAR(x->t, row.root, 1e-12);
    EXPECT_NEAR(x->point.z, 0.0, 1e-12);
  }
  EXPECT_FALSE(nearest_crossing_along(flat, kGround, {0.3, 0, 0}, 0.002, 0.05));
  EXPECT_FALSE(nearest_crossing_along(line({0, 0, 1}, {1, 0, 2}), kGround, {0.5, 0, 1.5}, 0.002, 0.05));
  // Each way's first crossing, the smaller parameter first: both from
  // between them, beside either (the nearer one alone above); from outside
  // them the one ahead alone, however far the reach; none beyond it.
  const struct {
    double from;
    double reach;
    std::vector<double> roots;
  } ways[] = {{0.49, 0.05, {first, second}},
              {0.51, 0.05, {first, second}},
              {0.46, 0.05, {first}},
              {0.3, 0.05, {}},
              {0.3, 0.25, {first}}};
  for (const auto& row : ways) {
    SCOPED_TRACE(testing::Message() << "from " << row.from << ", reach " << row.reach);
    const auto found = first_crossings_each_way(flat, kGround, {row.from, 0, 0}, 0.002, row.reach);
    ASSERT_EQ(found.size(), row.roots.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_NEAR(found[k].t, row.roots[k], 1e-12);
      EXPECT_NEAR(found[k].point.z, 0.0, 1e-12);
    }
  }
}

// The arch z = 0.3 - 3 (x - 0.45)^2 over x = t stands 0.29 above the
// ground at t = 0.5 and crosses it at 0.45 -+ sqrt(0.1): the scan strides
// by half the distance where that is more than its step and finds the
// crossing nearer along (the right one, 0.40 along against 0.51), none
// where both lie beyond its reach.
TEST(ExactCrossing, NearestCrossingAlongStridesWhereTheDistanceAllows) {
  const BooleanCurve arch(geometry::Curve{geometry::BsplineCurve<Point3>{
      geometry::bezier_knot_vector(2), {{0, 0, -0.3075}, {0.5, 0, 1.0425}, {1, 0, -0.6075}}}});
  const Point3 top{0.5, 0, 0.2925};
  const auto x = nearest_crossing_along(arch, kGround, top, 0.002, 0.6);
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->t, 0.45 + std::sqrt(0.1), 1e-12);
  EXPECT_NEAR(x->point.z, 0.0, 1e-12);
  EXPECT_FALSE(nearest_crossing_along(arch, kGround, top, 0.002, 0.3));
}

TEST(ExactCrossing, SampledCrossingRefusals) {
  // On the surface but farther than 0.05 from the reference.
  EXPECT_FALSE(sampled_crossing(line({0, 0, -1}, {0, 0, 1}), kGround, {0.06, 0, 0}));
  EXPECT_TRUE(sampled_crossing(line({0, 0, -1}, {0, 0, 1}), kGround, {0.04, 0, 0}));
  // No sign change: the curve stays above.
  EXPECT_FALSE(sampled_crossing(line({0, 0, 1}, {1, 0, 2}), kGround, {0, 0, 1}));
  // Newton fails on a curve that never meets the surface, and so does the
  // fallback.
  EXPECT_FALSE(exact_crossing(line({0, 0, 1}, {1, 0, 1}), kGround, {0.5, 0, 1}));
}

// An end within four tau of a boundary edge (a wire of one line here) that
// neither crosses the ground within 64 tau of it (or, at a grazing sine,
// within tau over the sine) nor lies on it (within the reconcile distance
// as a length of the run, where the curve passes that near the edge).
TEST(ExactCrossing, BesideUncrossedBoundary) {
  constexpr double kTau = 1e-3;
  struct Case {
    const char* name;
    Point3 from;
    Point3 to;
    Point3 end;
    bool beside;
    // The run's operands magnified so many times over the model.
    double magnification = 1.0;
  };
  const Case cases[] = {
      {"2e-4 above the ground", {0, 0, 2e-4}, {1, 0, 2e-4}, {0.5, 5e-4, 0}, true},
      {"on the ground", {0, 0, 0}, {1, 0, 0}, {0.5, 5e-4, 0}, false},
      {"6e-6 above the ground", {0, 0, 6e-6}, {1, 0, 6e-6}, {0.5, 5e-4, 0}, false},
      {"crossing at the end", {0, 0, -1e-3}, {1, 0, 1e-3}, {0.5, 5e-4, 0}, false},
      {"crossing 0.05 along", {0, 0, -0.9e-3}, {1, 0, 1.1e-3}, {0.5, 5e-4, 1e-4}, false},
      {"crossing 0.57 along", {0, 0, -1e-3}, {1, 0, 2e-3}, {0.9, 5e-4, 1.2e-3}, true},
      // At a sine of 0.003 the edge stays within tau of the ground for 0.33
      // each way from its crossing: an end 0.17 along (beyond 64 tau) is
      // one the meshes place at that crossing.
      {"crossing 0.17 along at a grazing sine", {0, 0, -1e-3}, {1, 0, 2e-3}, {0.5, 5e-4, 5e-4}, false},
      {"three tau from the edge", {0, 0, 2e-4}, {1, 0, 2e-4}, {0.5, 3e-3, 0}, true},
      {"farther than four tau from the edge", {0, 0, 2e-4}, {1, 0, 2e-4}, {0.5, 4.5e-3, 0}, false},
      // The edge's line runs on to the ground 0.053 past its end, within 64
      // tau of the curve's end: a crossing of the edge beyond, not this one.
      {"its line crossing 0.053 past the edge's end", {0, 0, 4e-3}, {1, 0, 2e-4}, {0.99, 5e-4, 0}, true},
      // Beside the line where it crosses the ground 0.11 past the edge's
      // end: not beside the edge at all.
      {"beside its line 0.11 past the edge's end", {0, 0, 1e-2}, {1, 0, 1e-3}, {1.111, 5e-4, 0}, false},
      // The model's 6e-6 gap in a copy magnified 32 times.
      {"1.9e-4 above the ground, magnified 32 times", {0, 0, 1.92e-4}, {1, 0, 1.92e-4}, {0.5, 5e-4, 0}, false, 32.0},
      {"2e-4 above the ground, magnified 16 times", {0, 0, 2e-4}, {1, 0, 2e-4}, {0.5, 5e-4, 0}, true, 16.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeometricWire wire{{test::line_edge(Vertex(c.from), Vertex(c.to))}};
    EXPECT_EQ(beside_uncrossed_boundary(c.end, {&wire, 1}, kGround, kTau, {}, on_surface_distance(c.magnification)),
              c.beside);
  }
  // An edge within the reconcile distance of the ground lies on it where
  // the curve passes that near, and not where the curve keeps off it.
  const GeometricWire hair{{test::line_edge(Vertex(Point3{0, 0, 6e-6}), Vertex(Point3{1, 0, 6e-6}))}};
  for (const bool passes : {true, false}) {
    EXPECT_EQ(beside_uncrossed_boundary({0.5, 5e-4, 0}, {&hair, 1}, kGround, kTau, [&](Point3) { return passes; }),
              !passes);
  }
  EXPECT_FALSE(beside_uncrossed_boundary({0.5, 5e-4, 0}, {}, kGround, kTau));
}

// A curved edge crossing the ground at a grazing sine bends away from it:
// it stays within tau of the ground only as far as it does, not for the
// whole tolerance over the sine. The quadratic z = 0.003 (x - 0.05) +
// 0.02 (x - 0.05)^2 over x in [0, 1] crosses z = 0 at x = 0.05 alone, at
// a sine of 0.003; at x = 0.35 (0.3 along, 0.9 tau times the sine) it
// stands 2.7 tau above, and the meshes part there from nothing.
TEST(ExactCrossing, BesideBoundaryBendingAwayFromAGrazingCrossing) {
  constexpr double kTau = 1e-3;
  constexpr double kSine = 0.003;
  constexpr double kBend = 0.02;
  constexpr double kAt = 0.05;
  // The Bezier control points of z(x) over x = t.
  const auto z = [&](double x) { return kSine * (x - kAt) + kBend * (x - kAt) * (x - kAt); };
  const double z0 = z(0.0);
  const double z2 = z(1.0);
  const double z1 = (4.0 * z(0.5) - z0 - z2) / 2.0;
  const Vertex a(Point3{0, 0, z0});
  const Vertex b(Point3{1, 0, z2});
  const GeometricWire wire{{GeometricEdge::make(
      a, b,
      BooleanCurve(geometry::Curve{geometry::BsplineCurve<Point3>{
          geometry::bezier_knot_vector(2), {{0, 0, z0}, {0.5, 0, z1}, {1, 0, z2}}}}))}};
  struct Case {
    const char* name;
    Point3 end;
    bool beside;
  };
  const Case cases[] = {
      // 0.15 along the edge stands 0.9 tau above the ground, within tau all
      // the way from the crossing: the meshes may part there.
      {"0.15 along, within tau of the ground", {0.2, 5e-4, 0}, false},
      {"0.3 along, 2.7 tau above the ground", {0.35, 5e-4, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(beside_uncrossed_boundary(c.end, {&wire, 1}, kGround, kTau), c.beside);
  }
}

// An edge whose line crosses the ground past its end leaves the crossing to
// the edge running on from that vertex: where that edge crosses the ground
// near the curve's end, the boundary is crossed there, even where it passes
// farther from the end than the edges looked at for lying beside it.
TEST(ExactCrossing, BesideBoundaryCrossedByTheEdgeRunningOnFromAVertex) {
  constexpr double kTau = 1e-3;
  const Vertex a(Point3{0, 0, 4e-3});
  const Vertex v(Point3{1, 0, 2e-4});
  const Point3 end{0.995, 5e-4, 0};
  struct Case {
    const char* name;
    Point3 next;
    bool beside;
  };
  const Case cases[] = {
      // The next edge crosses the ground 0.005 from the vertex, 7 tau from the end.
      {"next edge crossing near the vertex", {1, 0.01, -2e-4}, false},
      // The next edge rises from the vertex: nothing near crosses the ground.
      {"next edge rising off the ground", {1, 0.01, 1e-3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeometricWire wire{{test::line_edge(a, v), test::line_edge(v, Vertex(c.next))}};
    EXPECT_EQ(beside_uncrossed_boundary(end, {&wire, 1}, kGround, kTau), c.beside);
  }
}

}  // namespace
}  // namespace lv::boolean
