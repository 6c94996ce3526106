/*
 * Checks the conversion of lines, planes, revolved segments and fillet arcs to spline form, and
 * the test of whether two placed arcs can bound a surface of revolution. Converted shapes are
 * sampled and compared with the original geometry or with the circle they must follow. The loft
 * cases come in accepted and refused variants, several of them just either side of a tolerance.
 */
#include "kernel/geometry/bspline_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using testing_support::expect_near;

// Knots {0, 0, 1, 1} make the spline parameter equal to the line's own, so points can be compared
// at the same t. At 0.5 both give (2.5, 0, -0.5), and the tangent is p1 - p0 exactly.
TEST(BsplineForms, SegmentKeepsItsParametrisation) {
  const Line line{{1, -2, 0.5}, {4, 2, -1.5}};
  const auto c = line_to_bspline_curve(line);
  EXPECT_EQ(c.knot_vec.knots, (std::vector<double>{0, 0, 1, 1}));
  for (double t : {0.0, 0.3, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    expect_near(bspline_curve_subs(c, t), curve_subs(Curve{line}, t), 1e-15);
    const Vector3 d = bspline_curve_der_n(c, 1, t);
    EXPECT_EQ(d, line.p1 - line.p0);
  }
  // A segment whose ends coincide is still a valid curve of knot range 1.
  const auto dot = line_to_bspline_curve(Line{{2, 2, 2}, {2, 2, 2}});
  // The range comes from the knots and not from the length, so a segment of zero length does not
  // produce a zero range.
  EXPECT_EQ(bspline_curve_parameter_range(dot), (std::pair{0.0, 1.0}));
  EXPECT_EQ(bspline_curve_subs(dot, 0.7), (Point3{2, 2, 2}));
}

TEST(BsplineForms, PlaneKeepsItsPointsAndNormal) {
  const Plane plane{{1, 0, 0}, {3, 1, 0}, {1, 0.5, 2}};
  const Surface flat = plane;
  const Surface form = bspline_surface_from_plane(plane);
  // The corner (1, 1) is the one the plane does not store: (3, 1, 0) + (0, 0.5, 2) = (3, 1.5, 2).
  expect_near(surface_subs(form, 1, 1), plane.p + (plane.q - plane.o), 1e-15);
  for (auto [u, v] : {std::pair{0.25, 0.75}, std::pair{0.0, 0.0}, std::pair{0.6, 0.1}}) {
    SCOPED_TRACE(testing::Message() << u << ", " << v);
    expect_near(surface_subs(form, u, v), surface_subs(flat, u, v), 1e-15);
    const Vector3 a = surface_normal(form, u, v);
    const Vector3 b = surface_normal(flat, u, v);
    // A dot product of 1 requires the same sense as well as the same direction; exchanged u and v
    // would give -1.
    EXPECT_NEAR(core::dot(a, b), 1.0, 1e-14);
  }
}

TEST(BsplineForms, RevolvedSegmentIsACylinderUnderItsTransform) {
  const Line segment{{2, 0, 0}, {2, 0, 3}};
  const core::Matrix4 shift = core::Matrix4::from_translation({5, 0, -1});
  // The last argument selects the parameter order: with true, u runs along the segment and v
  // around the axis, and with false they are exchanged.
  const NurbsSurface s = revolved_segment_nurbs_surface(segment, {0, 0, 0}, {0, 0, 1}, shift, true);
  const NurbsSurface t = revolved_segment_nurbs_surface(segment, {0, 0, 0}, {0, 0, 1}, shift, false);
  for (double u : {0.0, 0.4, 1.0}) {
    for (double v : {0.0, 0.13, 0.5, 0.77}) {
      SCOPED_TRACE(testing::Message() << u << ", " << v);
      const Point3 p = nurbs_surface_subs(s, u, v);
      // The shift moves the axis to x = 5, y = 0, so the radius is measured from there. Height
      // follows u linearly, for example 3 * 0.4 - 1 = 0.2.
      EXPECT_NEAR(std::hypot(p.x - 5, p.y), 2.0, 1e-12);
      EXPECT_NEAR(p.z, 3 * u - 1, 1e-12);
      expect_near(nurbs_surface_subs(t, v, u), p, 1e-12);
    }
  }
}

TEST(BsplineForms, FilletArcFollowsTheCircleThroughItsPoints) {
  const double c45 = std::cos(std::numbers::pi / 4);
  // The quarter circle with unit weights: middle weight cos 45°, Q at 0.5.
  const NurbsCurve quarter = fillet_arc_bspline({1, 0, 0, 1}, {0, 1, 0, 1}, {c45, c45, 0});
  // Six control points and nine knots give degree 9 - 6 - 1 = 2, with four spans of equal length.
  EXPECT_EQ(quarter.control_points.size(), 6U);
  EXPECT_EQ(quarter.knot_vec.knots, (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}));
  expect_near(nurbs_curve_subs(quarter, 0.5), {c45, c45, 0}, 1e-14);
  expect_near(nurbs_curve_subs(quarter, 0.0), {1, 0, 0}, 1e-14);
  expect_near(nurbs_curve_subs(quarter, 1.0), {0, 1, 0}, 1e-14);

  // Weighted ends and an arc of three quarter turns in a tilted plane: the
  // curve stays on the circle, ends at the given points and passes Q.
  const Point3 centre{1, 2, 3};
  const Vector3 ex = core::normalize(Vector3{1, 1, 0});
  const Vector3 ey = core::normalize(Vector3{-1, 1, 1});
  const Vector3 ez = core::cross(ex, ey);
  // Deriving the second axis from ez and ex keeps it perpendicular to both up to rounding, so
  // on(a) gives points at distance 2.5 from the centre in one plane.
  const Vector3 ey2 = core::cross(ez, ex);
  const auto on = [&](double a) { return centre + (ex * std::cos(a) + ey2 * std::sin(a)) * 2.5; };
  const Point3 p1 = on(0.0);
  // The angle 2.0 is not the middle of the sweep, which is about 2.36, so the arc is also tested
  // with an off-centre Q.
  const Point3 q = on(2.0);
  const Point3 p2 = on(1.5 * std::numbers::pi);
  const NurbsCurve arc = fillet_arc_bspline(core::to_homogeneous(p1, 2.0), core::to_homogeneous(p2, 0.5), q);
  EXPECT_EQ(arc.control_points.front().w, 2.0);
  EXPECT_EQ(arc.control_points.back().w, 0.5);
  expect_near(nurbs_curve_subs(arc, 0.0), p1, 1e-12);
  expect_near(nurbs_curve_subs(arc, 1.0), p2, 1e-12);
  // With unequal end weights the parameter at which the curve meets q is not assumed. The samples
  // are about 0.006 apart on average along the arc, which the bound of 0.01 on the nearest one
  // allows for.
  double nearest_q = 1e9;
  for (int i = 0; i <= 2000; ++i) {
    const Point3 p = nurbs_curve_subs(arc, i / 2000.0);
    EXPECT_NEAR(core::distance(p, centre), 2.5, 1e-12);
    // Distance from the centre alone would accept any point of a sphere; this keeps the samples in
    // the plane of the circle.
    EXPECT_NEAR(core::dot(p - centre, ez), 0.0, 1e-12);
    nearest_q = std::min(nearest_q, core::distance(p, q));
  }
  EXPECT_LT(nearest_q, 0.01);
}

TEST(BsplineForms, LoftEndsRevolvableOnlyForCoaxialMatchingArcs) {
  using core::Matrix4;
  using lv::core::kPi;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto shift = [](double x, double y, double z) { return Matrix4::from_translation({x, y, z}); };
  const auto turn = [](Vector3 axis, double angle) { return Matrix4::from_matrix3(core::rotation(axis, angle)); };
  // Arcs in their section's xy plane about the section origin, counter-
  // clockwise from the x axis through the middle of the sweep.
  const auto arc = [](double r, double sweep, Matrix4 placement) {
    const auto at = [r](double a) { return Point3{r * std::cos(a), r * std::sin(a), 0}; };
    return PlacedThreePointArc{at(0), at(sweep / 2), at(sweep), placement};
  };
  const Matrix4 id = Matrix4::identity();
  // Multiplying this on the right by shift(0, 0, 3) moves an arc along the tilted axis, so the two
  // arcs of that case stay coaxial.
  const Matrix4 tilted = shift(4, -1, 2) * turn(core::normalize(Vector3{1, 2, 3}), 0.7);
  const PlacedThreePointArc quarter = arc(1, kPi / 2, id);
  const PlacedThreePointArc upper = arc(2, kPi / 2, shift(0, 0, 3));
  // The ends are only about 5e-10 apart but still distinct, so the three points determine a circle
  // whose sweep is within 1e-9 of a full turn.
  const PlacedThreePointArc nearly_full = arc(1, 2 * kPi - 5e-10, id);
  struct Case {
    const char* name;
    PlacedThreePointArc first, second;
    double scale;
    bool revolvable;
  };
  // A tilt of 1e-7 lowers the dot product of the axes by about 5e-15 and passes, while 1e-5 lowers
  // it by about 5e-11 and fails. The scale widens the length tolerance: a centre 1e-6 off the axis
  // fails at scale 1 and passes at 1e4, but at 1e4 centres only 1e-6 apart count as coincident. A
  // scale that is not a number must lead to refusal, although the same arcs pass at scale 1.
  const Case cases[] = {
      {"cone band", quarter, upper, 1, true},
      {"cylinder band below the first arc", quarter, arc(1, kPi / 2, shift(0, 0, -2)), 1, true},
      {"both placed by one rotation and shift", arc(1, kPi / 2, tilted), arc(2, kPi / 2, tilted * shift(0, 0, 3)), 1,
       true},
      {"axes within the dot tolerance", quarter, arc(2, kPi / 2, shift(0, 0, 3) * turn({1, 0, 0}, 1e-7)), 1, true},
      {"sweeps within 1e-9", quarter, arc(2, kPi / 2 + 5e-10, shift(0, 0, 3)), 1, true},
      {"centre off the axis within tol of a large scale", quarter, arc(2, kPi / 2, shift(1e-6, 0, 3)), 1e4, true},
      // Each of the following fails one test, in the order they are made.
      {"first arc collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, id}, upper, 1, false},
      {"first placement singular", arc(1, kPi / 2, Matrix4::zero()), upper, 1, false},
      {"second arc coincident", quarter, {{2, 0, 3}, {2, 0, 3}, {2, 0, 3}, id}, 1, false},
      {"axes tilted", quarter, arc(2, kPi / 2, shift(0, 0, 3) * turn({1, 0, 0}, 1e-5)), 1, false},
      {"axes opposite", quarter, arc(2, kPi / 2, shift(0, 0, 3) * turn({1, 0, 0}, kPi)), 1, false},
      {"start directions apart", quarter, arc(2, kPi / 2, shift(0, 0, 3) * turn({0, 0, 1}, 1e-5)), 1, false},
      {"first arc a full turn", nearly_full, arc(1, 2 * kPi - 5e-10, shift(0, 0, 3)), 1, false},
      {"sweeps differ", quarter, arc(2, kPi / 2 + 1e-8, shift(0, 0, 3)), 1, false},
      {"centre off the axis", quarter, arc(2, kPi / 2, shift(1e-6, 0, 3)), 1, false},
      {"centres in one plane", quarter, arc(2, kPi / 2, id), 1, false},
      {"centres apart by less than tol", quarter, arc(2, kPi / 2, shift(0, 0, 1e-6)), 1e4, false},
      {"scale not a number", quarter, upper, nan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto side = loft_ends_revolvable(c.first, c.second, c.scale);
    ASSERT_EQ(side.has_value(), c.revolvable);
    // Refused pairs carry no side to inspect.
    if (!side) continue;
    // The side carries the circles of the placed arcs.
    const auto placed = [](const PlacedThreePointArc& a) {
      return arc_from_three_points(core::transform_point(a.placement, a.start),
                                   core::transform_point(a.placement, a.through),
                                   core::transform_point(a.placement, a.end));
    };
    // The comparison is exact, so the side has to hold the circles computed from the transformed
    // points; reaching them by other arithmetic could differ in the last bits.
    EXPECT_EQ(side->first, placed(c.first));
    EXPECT_EQ(side->second, placed(c.second));
  }
  // The full-turn case fails on the first arc's sweep, not on a missing
  // circle.
  ASSERT_TRUE(arc_from_three_points(nearly_full.start, nearly_full.through, nearly_full.end).has_value());
}

}  // namespace
}  // namespace lv::geometry
