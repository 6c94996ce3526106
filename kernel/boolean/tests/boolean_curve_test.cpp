#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/polyline_curve.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/intersection_projection.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using test::expect_near;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

const PolylineCurve kThree{{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}};

TEST(PolylineCurve, PointsAndDerivatives) {
  struct Case {
    double t;
    Point3 point;
    Vector3 der;
  };
  const Case cases[] = {
      {-1.0, {0, 0, 0}, {0, 0, 0}},  {0.0, {0, 0, 0}, {1, 0, 0}},   {0.25, {0.25, 0, 0}, {1, 0, 0}},
      {1.0, {1, 0, 0}, {0, 2, 0}},   {1.5, {1, 1, 0}, {0, 2, 0}},   {2.0, {1, 2, 0}, {0, 2, 0}},
      {2.5, {1, 2, 0}, {0, 0, 0}},   {3.0, {1, 2, 0}, {0, 0, 0}},   {-0.0, {0, 0, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t);
    EXPECT_EQ(polyline_point(kThree, c.t), c.point);
    EXPECT_EQ(polyline_der(kThree, c.t), c.der);
  }
  EXPECT_EQ(polyline_point(PolylineCurve{}, 0.5), Point3::origin());
  EXPECT_EQ(polyline_point(PolylineCurve{{{3, 4, 5}}}, 7.0), (Point3{3, 4, 5}));
  EXPECT_EQ(polyline_der(PolylineCurve{{{3, 4, 5}}}, 0.0), Vector3::zero());
  // Not a number in, not a number out, on every length.
  for (std::size_t n : {1u, 2u, 3u}) {
    PolylineCurve c{std::vector<Point3>(kThree.points.begin(), kThree.points.begin() + n)};
    EXPECT_TRUE(std::isnan(polyline_point(c, kNan).x));
  }
}

TEST(PolylineCurve, Cut) {
  struct Case {
    double t;
    std::vector<Point3> head;
    std::vector<Point3> tail;
  };
  const Case cases[] = {
      {-0.5, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, {}},
      {2.5, {}, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}},
      {1.0 + 2.5e-7, {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 2, 0}}},
      // Within 1e-6 of the segment's start in parameter but 1.9e-6 from it
      // along the segment (2 long): cut there.
      {1.0 + 0x1p-20, {{0, 0, 0}, {1, 0, 0}, {1, 0x1p-19, 0}}, {{1, 0x1p-19, 0}, {1, 2, 0}}},
      {1.5, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{1, 1, 0}, {1, 2, 0}}},
      {0.0, {{0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}},
      {2.0, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, {{1, 2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t);
    PolylineCurve head = kThree;
    const PolylineCurve tail = polyline_cut(head, c.t);
    EXPECT_EQ(head.points, c.head);
    EXPECT_EQ(tail.points, c.tail);
  }
  PolylineCurve nan_cut = kThree;
  EXPECT_EQ(test::fault_text([&] { (void)polyline_cut(nan_cut, kNan); }),
            "polyline cut at a parameter that is not a number");
}

// A leader that is off both surfaces by 0.01 at its vertices: the ends stay
// where the leader puts them, the interior moves onto both surfaces.
TEST(BooleanCurve, PointSnapsToLeaderEndsAndProjectsInside) {
  IntersectionCurve c = test::plane_cylinder_curve(1.0, 2.0, 12, std::numbers::pi);
  for (auto& p : c.leader.points) p = p + Vector3{0.0, 0.0, 0.01};
  const BooleanCurve curve(c);
  const double last = static_cast<double>(c.leader.points.size()) - 1.0;
  EXPECT_EQ(boolean_curve_range(curve), (std::pair{0.0, last}));
  for (const double t : {0.0, 5e-7, -5e-7}) EXPECT_EQ(boolean_curve_point(curve, t), c.leader.points.front());
  for (const double t : {last, last - 5e-7}) EXPECT_EQ(boolean_curve_point(curve, t), c.leader.points.back());
  for (const double t : {0.5, 3.25, last - 1e-3}) {
    const Point3 p = boolean_curve_point(curve, t);
    EXPECT_NEAR(p.z, 1.0, 1e-9);
    EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-9);
  }
  // One leader point: the range [0, 0] and that point.
  const BooleanCurve single(IntersectionCurve{c.surface0, c.surface1, PolylineCurve{{{7, 8, 9}}}});
  EXPECT_EQ(boolean_curve_range(single), (std::pair{0.0, 0.0}));
  EXPECT_EQ(boolean_curve_point(single, 0.0), (Point3{7, 8, 9}));
}

TEST(BooleanCurve, PointFallsBackToLeaderWhereSurfacesDoNotMeet) {
  // Two parallel planes never meet: the point is the leader's own.
  const BooleanCurve curve(IntersectionCurve{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                             test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
                                             PolylineCurve{{{0, 0, 0.5}, {1, 0, 0.5}, {1, 1, 0.5}}}});
  EXPECT_EQ(boolean_curve_point(curve, 1.5), (Point3{1, 0.5, 0.5}));
}

TEST(BooleanCurve, KernelCurveVariant) {
  const BooleanCurve line(geometry::Curve{geometry::Line{{0, 0, 0}, {2, 0, 0}}});
  EXPECT_EQ(boolean_curve_range(line), (std::pair{0.0, 1.0}));
  EXPECT_EQ(boolean_curve_point(line, 0.25), (Point3{0.5, 0, 0}));
  EXPECT_EQ(boolean_curve_der(line, 0.25), (Vector3{2, 0, 0}));
  const auto d = boolean_curve_division(line, 0.0, 1.0, 0.01);
  EXPECT_EQ(d.parameters, (std::vector<double>{0.0, 1.0}));
  const auto t = boolean_curve_search_parameter(line, {1.5, 3, 0}, std::nullopt, 100);
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 0.75, 1e-12);
}

TEST(BooleanCurve, DerivativeFollowsTheIntersection) {
  const IntersectionCurve c = test::plane_cylinder_curve(1.0, 2.0, 16);
  const BooleanCurve curve(c);
  for (const double t : {0.3, 5.5, 11.9}) {
    const Point3 p = boolean_curve_point(curve, t);
    const Vector3 d = boolean_curve_der(curve, t);
    EXPECT_NEAR(d.z, 0.0, 1e-9);
    EXPECT_NEAR(core::dot(d, Vector3{p.x, p.y, 0}), 0.0, 1e-9 * core::magnitude(d));
    // It runs along the leader and is at least as long as its segment.
    EXPECT_GT(core::dot(d, polyline_der(c.leader, t)), 0.0);
    EXPECT_GE(core::magnitude(d), core::magnitude(polyline_der(c.leader, t)) * (1.0 - 1e-12));
  }
}

TEST(BooleanCurve, SearchParameterOnLeaderSegments) {
  // The circle of radius 2 at z = 1 led by a square-ish polygon; the point
  // nearest to (2, 2, 5) on the intersection is at 45 degrees.
  IntersectionCurve c = test::plane_cylinder_curve(1.0, 2.0, 4);
  const BooleanCurve curve(c);
  const auto t = boolean_curve_search_parameter(curve, {2, 2, 5}, std::nullopt, 100);
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 0.5, 1e-9);
  // A zero-length segment first never wins, so the answer is on the next.
  c.leader.points.insert(c.leader.points.begin(), c.leader.points.front());
  const auto u = boolean_curve_search_parameter(BooleanCurve(c), {2, 2, 5}, std::nullopt, 100);
  ASSERT_TRUE(u);
  EXPECT_NEAR(*u, 1.5, 1e-9);
  // Fewer than two leader points: 0 once the intersection is found.
  c.leader.points.resize(1);
  EXPECT_EQ(boolean_curve_search_parameter(BooleanCurve(c), {2, 2, 5}, std::nullopt, 100), 0.0);
}

TEST(BooleanCurve, CutAtLeaderParameter) {
  IntersectionCurve head = test::plane_cylinder_curve(1.0, 2.0, 6);
  const std::size_t n = head.leader.points.size();
  const IntersectionCurve tail = intersection_curve_cut(head, 2.5);
  ASSERT_EQ(head.leader.points.size(), 4u);
  ASSERT_EQ(tail.leader.points.size(), n - 2);
  const Point3 x = head.leader.points.back();
  EXPECT_EQ(tail.leader.points.front(), x);
  EXPECT_NEAR(x.z, 1.0, 1e-9);
  EXPECT_NEAR(std::hypot(x.x, x.y), 2.0, 1e-9);
  // The exact point replaced the leader's chord point.
  EXPECT_GT(std::hypot(x.x, x.y) - std::hypot(polyline_point(test::plane_cylinder_curve(1.0, 2.0, 6).leader, 2.5).x,
                                               polyline_point(test::plane_cylinder_curve(1.0, 2.0, 6).leader, 2.5).y),
            1e-3);
}

// A spline edge cut within the knot tolerance of a knot (either end, or the
// knot below the cut) where its point lies farther than the end snap from
// that knot's: the head ends and the tail starts at the point of the cut,
// the tail ends where the edge did, and both trace the edge. The split
// alone takes such a cut for the knot (a quarter circle of radius 50 cut
// 5e-7 before its end keeps it whole and cuts off one point).
TEST(BooleanCurve, CutOfASplineEdgeBesideAKnot) {
  const double quarter = std::numbers::pi / 2;
  const geometry::Curve arc{geometry::conic_arc_nurbs({1, 2, 3}, {50, 0, 0}, {0, 50, 0}, 0.0, quarter)};
  const geometry::Curve circle{geometry::conic_arc_nurbs({1, 2, 3}, {50, 0, 0}, {0, 50, 0}, 0.0, 4 * quarter)};
  struct Case {
    const char* name;
    geometry::Curve curve;
    double u;
  };
  const Case cases[] = {
      {"before the end", arc, 1.0 - 5e-7},
      {"after the front", arc, 5e-7},
      {"after an inner knot", circle, 1.0 + 5e-7},
      {"before an inner knot", circle, 2.0 - 5e-7},
      {"away from the knots", arc, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point3 x = geometry::curve_subs(c.curve, c.u);
    const Point3 front = geometry::curve_front(c.curve);
    const Point3 back = geometry::curve_back(c.curve);
    BooleanCurve head(c.curve);
    const BooleanCurve tail = boolean_curve_cut(head, c.u);
    const auto [h0, h1] = boolean_curve_range(head);
    const auto [t0, t1] = boolean_curve_range(tail);
    expect_near(boolean_curve_point(head, h0), front, 1e-12);
    expect_near(boolean_curve_point(head, h1), x, 1e-12);
    expect_near(boolean_curve_point(tail, t0), x, 1e-12);
    expect_near(boolean_curve_point(tail, t1), back, 1e-12);
    EXPECT_GT(h1 - h0, geometry::kKnotTolerance);
    EXPECT_GT(t1 - t0, geometry::kKnotTolerance);
    // Every point of the pieces lies on the edge's circle.
    for (const BooleanCurve* piece : {static_cast<const BooleanCurve*>(&head), &tail}) {
      const auto [a, b] = boolean_curve_range(*piece);
      for (int k = 0; k <= 8; ++k) {
        const Point3 p = boolean_curve_point(*piece, a + (b - a) * (k / 8.0));
        EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 50.0, 1e-12);
        EXPECT_NEAR(p.z, 3.0, 1e-12);
      }
    }
  }
}

// Each leader point's parameters on both surfaces, as the refinement keeps
// them.
IntersectionCurve with_parameters(IntersectionCurve c) {
  for (const Point3& p : c.leader.points) {
    const auto uv0 = geometry::surface_search_nearest_parameter(c.surface0, p, std::nullopt, kCurveTrials);
    const auto uv1 = geometry::surface_search_nearest_parameter(c.surface1, p, std::nullopt, kCurveTrials);
    if (!uv0 || !uv1) throw std::runtime_error("leader point not placed");
    c.parameters.push_back({*uv0, *uv1});
  }
  return c;
}

// The Newton iteration of a seeded curve's point starts at the nearest
// leader point's parameters: the point it finds is the one the searches
// without seeds find (within rounding), on both surfaces and in the
// leader's normal plane. Where the surfaces touch, the start handed back
// by the tangential fallback is refused and the point is located as
// before.
TEST(BooleanCurve, SeededPointIsTheIntersectionsPointInTheNormalPlane) {
  // Where cylinders of radii 1 (about z) and 0.6 (about x) cross.
  const std::vector<Point3> loop = test::crossed_cylinders_loop();
  const IntersectionCurve plain{test::cylinder({0, 0, -5}, {0, 0, 1}, 1.0, 10.0),
                                test::cylinder({-5, 0, 0}, {1, 0, 0}, 0.6, 10.0), PolylineCurve{loop}};
  const IntersectionCurve seeded = with_parameters(plain);
  for (const double t : {0.3, 1.0, 2.5, 4.49, 4.51, 7.0 + 1e-9, 9.75, 15.6}) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const Point3 p = intersection_curve_point(seeded, t);
    EXPECT_LT(core::distance(p, intersection_curve_point(plain, t)), 1e-12);
    // Within 1e-6 of a leader point that point's own place is the answer.
    EXPECT_LT(test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 1.0), 1e-10);
    EXPECT_LT(test::off_cylinder(p, {0, 0, 0}, {1, 0, 0}, 0.6), 1e-10);
    const Vector3 d = polyline_der(seeded.leader, t);
    EXPECT_LT(std::abs(core::dot(p - polyline_point(seeded.leader, t), d)), 1e-12 * core::magnitude(d));
  }
  // A plane and a cylinder touching along the x axis.
  const IntersectionCurve touching = with_parameters(IntersectionCurve{
      test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), test::cylinder({-5, 0, 1}, {1, 0, 0}, 1.0, 10.0),
      PolylineCurve{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}});
  const IntersectionCurve bare{touching.surface0, touching.surface1, touching.leader};
  for (const double t : {0.3, 1.25}) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const Point3 p = intersection_curve_point(touching, t);
    EXPECT_LT(core::distance(p, intersection_curve_point(bare, t)), 1e-12);
    EXPECT_NEAR(p.x, t, 1e-12);
  }
}

// A curve's points with its leader points' partials kept are
// intersection_curve_point's bit for bit: the first point located from each
// leader point and every later one (several parameters per leader point,
// asked in one order and then the other), and from several threads at once
// on one set of kept partials. The touching pair refuses the seeded point
// and locates it after the partials were taken; a curve without parameters
// keeps none.
TEST(BooleanCurve, KeptSeedPartialsGiveTheSamePoints) {
  const IntersectionCurve crossed = with_parameters(
      IntersectionCurve{test::cylinder({0, 0, -5}, {0, 0, 1}, 1.0, 10.0),
                        test::cylinder({-5, 0, 0}, {1, 0, 0}, 0.6, 10.0), PolylineCurve{test::crossed_cylinders_loop()}});
  const IntersectionCurve touching = with_parameters(IntersectionCurve{
      test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), test::cylinder({-5, 0, 1}, {1, 0, 0}, 1.0, 10.0),
      PolylineCurve{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}});
  const IntersectionCurve bare{crossed.surface0, crossed.surface1, crossed.leader};
  const auto same_bits = [](Point3 a, Point3 b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
  };
  for (const IntersectionCurve* curve : {&crossed, &touching, &bare}) {
    const double last = intersection_curve_range(*curve).second;
    std::vector<double> ts = {0.0, 1e-7, last, 1.5, 1.5, 2.0 - 1e-9, 2.0 + 1e-9};
    for (int k = 1; k < 97; ++k) ts.push_back(last * k / 97.0);
    std::vector<Point3> plain;
    for (const double t : ts) plain.push_back(intersection_curve_point(*curve, t));
    const IntersectionCurvePoints points(*curve);
    for (std::size_t pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < ts.size(); ++k) {
        const std::size_t i = pass == 0 ? k : ts.size() - 1 - k;
        SCOPED_TRACE(testing::Message() << "leader points " << curve->leader.points.size() << " pass " << pass
                                        << " t=" << ts[i]);
        EXPECT_TRUE(same_bits(points.point(ts[i]), plain[i]));
      }
    }
    const IntersectionCurvePoints shared(*curve);
    std::vector<std::vector<Point3>> found(4, std::vector<Point3>(ts.size()));
    std::vector<std::thread> threads;
    for (std::size_t n = 0; n < found.size(); ++n) {
      threads.emplace_back([&, n] {
        for (std::size_t k = 0; k < ts.size(); ++k) {
          const std::size_t i = (k * (2 * n + 1) + n) % ts.size();
          found[n][i] = shared.point(ts[i]);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t n = 0; n < found.size(); ++n) {
      for (std::size_t i = 0; i < ts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "thread " << n << " t=" << ts[i]);
        EXPECT_TRUE(same_bits(found[n][i], plain[i]));
      }
    }
  }
}

TEST(BooleanCurve, DivisionRefusesSmallTolerance) {
  const BooleanCurve curve(test::plane_cylinder_curve(1.0, 2.0, 16));
  EXPECT_EQ(test::fault_text([&] { (void)boolean_curve_division(curve, 0.0, 16.0, 9.9e-7); }),
            "tolerance must be no less than 1e-6");
  EXPECT_EQ(test::fault_text([&] { (void)boolean_curve_division(curve, 0.0, 16.0, kNan); }),
            "tolerance must be no less than 1e-6");
}

TEST(BooleanCurve, DivisionOfStraightAndEmptyRanges) {
  // The planes z = 0 and y = 0 meet along the x axis: one split-free leaf,
  // even at the smallest tolerance.
  const BooleanCurve line(IntersectionCurve{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                            test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                                            PolylineCurve{{{0, 0, 0}, {1.5, 0, 0}, {3, 0, 0}}}});
  const auto d = boolean_curve_division(line, 0.0, 2.0, 1e-6);
  EXPECT_EQ(d.parameters, (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(d.points, (std::vector<Point3>{{0, 0, 0}, {3, 0, 0}}));
  const auto e = boolean_curve_division(line, 0.7, 0.7, 0.01);
  EXPECT_EQ(e.parameters, (std::vector<double>{0.7, 0.7}));
}

TEST(BooleanCurve, DivisionPointsLieOnBothSurfaces) {
  const IntersectionCurve c = test::plane_cylinder_curve(1.0, 2.0, 8);
  const auto d = boolean_curve_division(BooleanCurve(c), 0.0, 8.0, 0.001);
  ASSERT_GT(d.points.size(), 20u);
  EXPECT_EQ(d.points.front(), c.leader.points.front());
  EXPECT_EQ(d.points.back(), c.leader.points.back());
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    EXPECT_NEAR(d.points[i].z, 1.0, 1e-6);
    EXPECT_NEAR(std::hypot(d.points[i].x, d.points[i].y), 2.0, 1e-6);
    if (i > 0) {
      EXPECT_LT(d.parameters[i - 1], d.parameters[i]);
      // Sagitta of each chord within the tolerance.
      const double chord = core::distance(d.points[i - 1], d.points[i]);
      EXPECT_LT(2.0 - std::sqrt(4.0 - chord * chord / 4.0), 0.001 * 1.5);
    }
  }
}

TEST(BooleanCurve, DivisionBudgetLeavesTheRestUnsplit) {
  // A circle of radius 10,000 at the smallest tolerance needs far more than
  // 65,536 splits: the division stops splitting at the budget.
  const IntersectionCurve c = test::plane_cylinder_curve(0.0, 1e4, 64);
  const auto d = boolean_curve_division(BooleanCurve(c), 0.0, 64.0, 1e-6);
  EXPECT_EQ(d.points.size(), 65538u);
  EXPECT_EQ(d.points.front(), c.leader.points.front());
  EXPECT_EQ(d.points.back(), c.leader.points.back());
}

TEST(BooleanCurve, DivisionUnwindsWhenCancelled) {
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  const BooleanCurve line(IntersectionCurve{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                            test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                                            PolylineCurve{{{0, 0, 0}, {3, 0, 0}}}});
  EXPECT_EQ(boolean_curve_division(line, 0.0, 1.0, 0.01).points.size(), 2u);
  const BooleanCurve circle(test::plane_cylinder_curve(1.0, 2.0, 8));
  EXPECT_THROW((void)boolean_curve_division(circle, 0.0, 8.0, 0.01), core::Cancelled);
}

}  // namespace
}  // namespace lv::boolean
