#include "kernel/geometry/parameter_curve_ends.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/tests/geometry_expect.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

// o + u (2, 0, 0) + v (0, 3, 0): the point (x, y, 0) has parameters (x / 2, y / 3).
ParameterCurve on_plane(Curve2D c) { return ParameterCurve{std::move(c), Box<Surface>(test::plane_surface())}; }

TEST(ParameterCurveEnds, EveryKindIsReseatedByItsTable) {
  const Point3 start{0.6, 1.2, 0};  // (0.3, 0.4)
  const Point3 end{1.6, 0.3, 0};    // (0.8, 0.1)
  const KnotVec linear{{0, 0, 1, 1}};
  struct Case {
    const char* name;
    Curve2D curve;
    Curve2D expected;
  };
  const Case cases[] = {
      {"line", Line2D{{0, 0}, {1, 1}}, Line2D{{0.3, 0.4}, {0.8, 0.1}}},
      {"polyline", Polyline2D{{{0, 0}, {0.5, 0.5}, {1, 1}}}, Polyline2D{{{0.3, 0.4}, {0.5, 0.5}, {0.8, 0.1}}}},
      // First set to s, then to e.
      {"one-point polyline", Polyline2D{{{0.2, 0.2}}}, Polyline2D{{{0.8, 0.1}}}},
      {"empty polyline", Polyline2D{}, Polyline2D{}},
      {"bspline", BsplineCurve<Point2>{KnotVec{{0, 0, 0, 1, 1, 1}}, {{0, 0}, {0.5, 0.9}, {1, 1}}},
       BsplineCurve<Point2>{KnotVec{{0, 0, 0, 1, 1, 1}}, {{0.3, 0.4}, {0.5, 0.9}, {0.8, 0.1}}}},
      {"one-point bspline", BsplineCurve<Point2>{KnotVec{{0, 1}}, {{0.9, 0.9}}},
       BsplineCurve<Point2>{KnotVec{{0, 1}}, {{0.3, 0.4}}}},
      // The weights stay; a weight of 2 at (0.3, 0.4) is (0.6, 0.8, 2).
      {"nurbs", NurbsCurve2D{linear, {{0, 0, 2}, {3, 3, 3}}}, NurbsCurve2D{linear, {{0.6, 0.8, 2}, {2.4, 0.3, 3}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterCurve p = on_plane(c.curve);
    parameter_curve_snap_ends(p, start, end);
    // Compare the 2D curves point by point through their variant values.
    const auto& got = static_cast<const Curve2D::variant&>(p.curve);
    const auto& want = static_cast<const Curve2D::variant&>(c.expected);
    ASSERT_EQ(got.index(), want.index());
    if (const auto* l = std::get_if<Line2D>(&got)) {
      EXPECT_TRUE(core::near(l->p0, std::get<Line2D>(want).p0));
      EXPECT_TRUE(core::near(l->p1, std::get<Line2D>(want).p1));
    } else if (const auto* pl = std::get_if<Polyline2D>(&got)) {
      ASSERT_EQ(pl->points.size(), std::get<Polyline2D>(want).points.size());
      for (std::size_t i = 0; i < pl->points.size(); ++i) {
        EXPECT_TRUE(core::near(pl->points[i], std::get<Polyline2D>(want).points[i]));
      }
    } else if (const auto* b = std::get_if<BsplineCurve<Point2>>(&got)) {
      ASSERT_EQ(b->control_points.size(), std::get<BsplineCurve<Point2>>(want).control_points.size());
      for (std::size_t i = 0; i < b->control_points.size(); ++i) {
        EXPECT_TRUE(core::near(b->control_points[i], std::get<BsplineCurve<Point2>>(want).control_points[i]));
      }
    } else {
      const auto& n = std::get<NurbsCurve2D>(got);
      for (std::size_t i = 0; i < n.control_points.size(); ++i) {
        EXPECT_TRUE(core::near(n.control_points[i], std::get<NurbsCurve2D>(want).control_points[i]));
      }
      const Point2 front = curve2d_subs(p.curve, 0.0);
      EXPECT_TRUE(core::near(front, Point2{0.3, 0.4}));
    }
  }
}

TEST(ParameterCurveEnds, AConicKeepsItsShape) {
  Conic2D conic{TrimmedCurve<UnitConic>{UnitConic::Ellipse, {0.0, 1.0}}, core::Matrix3::identity(), true};
  ParameterCurve p = on_plane(conic);
  const Point2 before = curve2d_subs(p.curve, 0.5);
  parameter_curve_snap_ends(p, {0.6, 1.2, 0}, {1.6, 0.3, 0});
  EXPECT_EQ(curve2d_subs(p.curve, 0.5), before);
}

TEST(ParameterCurveEnds, AFailedSearchLeavesTheCurveUnchanged) {
  // A NaN target is never found, so neither end moves.
  ParameterCurve p = on_plane(Line2D{{0.1, 0.2}, {0.3, 0.4}});
  parameter_curve_snap_ends(p, {NAN, 0, 0}, {1, 1, 0});
  EXPECT_EQ(std::get<Line2D>(p.curve).p0, (Point2{0.1, 0.2}));
  EXPECT_EQ(std::get<Line2D>(p.curve).p1, (Point2{0.3, 0.4}));
}

TEST(ParameterCurveEnds, IntersectionCurveReseatsItsParameterLeaderAndBoundaries) {
  // A second plane with other parameters: o + u (0, 1, 0) + v (1, 0, 0).
  const Surface swapped = Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  Curve c = IntersectionCurve{Box<Surface>(test::plane_surface()), Box<Surface>(swapped),
                              Box<Curve>(Curve{on_plane(Line2D{{0, 0}, {1, 1}})}), on_plane(Line2D{{0, 0}, {1, 1}}),
                              ParameterCurve{Line2D{{0, 0}, {1, 1}}, Box<Surface>(swapped)}};
  curve_snap_parameter_ends(c, {0.6, 1.2, 0}, {1.6, 0.3, 0});
  const auto& ic = std::get<IntersectionCurve>(c);
  const auto& leader = std::get<ParameterCurve>(*ic.leader);
  EXPECT_TRUE(core::near(std::get<Line2D>(leader.curve).p0, Point2{0.3, 0.4}));
  EXPECT_TRUE(core::near(std::get<Line2D>(ic.boundary0->curve).p1, Point2{0.8, 0.1}));
  EXPECT_TRUE(core::near(std::get<Line2D>(ic.boundary1->curve).p0, Point2{1.2, 0.6}));
  EXPECT_TRUE(core::near(std::get<Line2D>(ic.boundary1->curve).p1, Point2{0.3, 1.6}));

  // Plain curves are left alone.
  Curve line = Line{{0, 0, 0}, {1, 0, 0}};
  curve_snap_parameter_ends(line, {5, 5, 5}, {6, 6, 6});
  EXPECT_EQ(std::get<Line>(line).p1, (Point3{1, 0, 0}));
}

// Curves of every kind brought to ends moved 1e-4 off them, outward: each
// reaches them to rounding, keeps its kind and parameters, and moves
// nowhere by more than the larger offset; a clamped spline moves only over
// the spans its end poles reach.
TEST(CurveWithEnds, EveryKindReachesItsNewEndsAndMovesNoFurtherThanTheyDid) {
  const double s = 1.0 / std::sqrt(2.0);
  // A cubic with two interior knots: its middle span [0.25, 0.75] is
  // carried by neither end pole.
  const BsplineCurve<Point3> cubic{KnotVec{{0, 0, 0, 0, 0.25, 0.75, 1, 1, 1, 1}},
                                   {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 1, 0}, {4, 0, 2}, {5, 1, 1}}};
  const struct Case {
    const char* name;
    Curve curve;
    // The part of the range left where it was, if any.
    std::optional<std::pair<double, double>> unmoved;
  } cases[] = {
      {"line", Line{{0, 0, 0}, {1, 2, 3}}, std::nullopt},
      {"clamped cubic", cubic, std::pair{0.25, 0.75}},
      // A quarter of the ellipse x^2 / 4 + y^2 = 1 in z = 1.
      {"ellipse", NurbsCurve{KnotVec{{0, 0, 0, 1, 1, 1}}, {{2, 0, 1, 1}, {2 * s, s, s, s}, {0, 1, 1, 1}}},
       std::nullopt},
      // Uniform knots: each end is carried by the two poles whose basis
      // functions are not zero there; the middle pole stays.
      {"unclamped quadratic",
       BsplineCurve<Point3>{KnotVec{{0, 1, 2, 3, 4, 5, 6, 7}}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 0}}},
       std::nullopt},
      {"intersection curve",
       IntersectionCurve{Box<Surface>(test::plane_surface()), Box<Surface>(Surface{Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}),
                         Box<Curve>(Curve{BsplineCurve<Point3>{KnotVec{{0, 0, 0.5, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}}),
                         std::nullopt, std::nullopt},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 6e-5 on along the curve's end tangent and 8e-5 across it.
    const auto [r0, r1] = curve_range_tuple(c.curve);
    const auto outward = [](Vector3 tangent, double sign) {
      const Vector3 t = core::normalize(tangent) * sign;
      const Vector3 across = core::normalize(core::cross(t, std::abs(t.z) < 0.9 ? Vector3{0, 0, 1} : Vector3{1, 0, 0}));
      return t * 6e-5 + across * 8e-5;
    };
    const Vector3 d0 = outward(curve_der(c.curve, r0), -1.0);
    const Vector3 d1 = outward(curve_der(c.curve, r1), 1.0);
    const Point3 start = curve_front(c.curve) + d0;
    const Point3 end = curve_back(c.curve) + d1;
    const auto moved = curve_with_ends(c.curve, start, end);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->index(), c.curve.index());
    EXPECT_EQ(curve_range_tuple(*moved), curve_range_tuple(c.curve));
    EXPECT_LE(core::distance(curve_front(*moved), start), 1e-15);
    EXPECT_LE(core::distance(curve_back(*moved), end), 1e-15);
    const auto [t0, t1] = curve_range_tuple(c.curve);
    for (int k = 0; k <= 64; ++k) {
      const double t = t0 + (t1 - t0) * k / 64.0;
      const double shift = core::distance(curve_subs(*moved, t), curve_subs(c.curve, t));
      EXPECT_LE(shift, std::max(core::magnitude(d0), core::magnitude(d1)) + 1e-15) << t;
      if (c.unmoved && t >= c.unmoved->first && t <= c.unmoved->second) EXPECT_EQ(shift, 0.0) << t;
    }
  }
}

// A polyline of 11 points 0.1 apart along x brought to a front 0.25 along
// it and a back 0.03 beyond it, both 1e-5 off: it is cut at the front's
// foot and runs on to the back, never back over itself (its end pole
// pulled back over the two before it would fold it there).
TEST(CurveWithEnds, ACurveIsCutWhereItRunsPastItsNewEnd) {
  std::vector<Point3> points;
  std::vector<double> knots{0.0};
  for (int k = 0; k <= 10; ++k) {
    points.push_back({0.1 * k, 0, 0});
    knots.push_back(0.1 * k);
  }
  knots.push_back(1.0);
  const Curve polyline = BsplineCurve<Point3>{KnotVec{std::move(knots)}, std::move(points)};
  const Point3 start{0.25, 1e-5, 0};
  const Point3 end{1.03, 0, 1e-5};
  const auto moved = curve_with_ends(polyline, start, end);
  ASSERT_TRUE(moved);
  EXPECT_LE(core::distance(curve_front(*moved), start), 1e-15);
  EXPECT_LE(core::distance(curve_back(*moved), end), 1e-15);
  const auto [t0, t1] = curve_range_tuple(*moved);
  EXPECT_NEAR(t0, 0.25, 1e-12);
  double x = -1.0;
  for (int k = 0; k <= 256; ++k) {
    const Point3 q = curve_subs(*moved, t0 + (t1 - t0) * k / 256.0);
    EXPECT_GE(q.x, x);
    x = q.x;
    EXPECT_LE(std::hypot(q.y, q.z), 1e-5 + 1e-15);
  }
}

TEST(CurveWithEnds, CurvesThatCannotBeBroughtAreNone) {
  // An unclamped quadratic of three poles: the middle one carries both ends.
  const Curve shared = BsplineCurve<Point3>{KnotVec{{0, 1, 2, 3, 4, 5}}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}};
  EXPECT_FALSE(curve_with_ends(shared, {1.5, 0.5, 0}, {2.5, 0.5, 0}));
  // A negative weight.
  const Curve negative = NurbsCurve{KnotVec{{0, 0, 0, 1, 1, 1}}, {{0, 0, 0, 1}, {-1, -1, 0, -1}, {2, 0, 0, 1}}};
  EXPECT_FALSE(curve_with_ends(negative, {0, 1e-4, 0}, {2, 0, 0}));
  // A conic in parameters (the unit circle's arc over [0, 1] on the plane
  // (2 u, 3 v)) cannot be re-seated at points beyond its ends.
  const Curve conic = on_plane(Conic2D{{UnitConic::Ellipse, {0.0, 1.0}}, core::Matrix3::identity()});
  EXPECT_FALSE(curve_with_ends(conic, {2 * std::cos(-0.1), 3 * std::sin(-0.1), 0.5},
                               {2 * std::cos(1.1), 3 * std::sin(1.1), 0.5}));
  // A parameter line re-seated: its ends are the points' feet on its plane.
  const auto seated = curve_with_ends(Curve{on_plane(Line2D{{0, 0}, {1, 1}})}, {0.6, 1.2, 1}, {1.6, 0.3, -1});
  ASSERT_TRUE(seated);
  EXPECT_TRUE(core::near(curve_front(*seated), Point3{0.6, 1.2, 0}));
  EXPECT_TRUE(core::near(curve_back(*seated), Point3{1.6, 0.3, 0}));
}

}  // namespace
}  // namespace lv::geometry
