#include "kernel/geometry/parameter_curve_ends.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/tests/geometry_expect.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;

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

}  // namespace
}  // namespace lv::geometry
