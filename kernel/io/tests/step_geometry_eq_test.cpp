/*
 * Checks that the equality of converted STEP curves and surfaces compares stored data exactly,
 * with no tolerance and no regard to whether two forms trace the same shape. Tables pair values
 * that mostly differ in a single respect, so a wrong verdict points at the field or kind
 * responsible. The remaining tests change one field of a copy at a time, or bury a difference
 * under several nested curves. Inputs come from the shared fixtures, and no state passes from one
 * test to another.
 */
#include "kernel/io/step_geometry_eq.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kernel/core/math_constants.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::UnitConic;

using lv::core::kNaN;

// Leaves the transform at its default and fixes the axis origin at zero, so two results can differ
// only in profile, axis direction or flag.
sg::Surface revolution(sg::Curve profile, Vector3 axis, bool orientation) {
  sg::SurfaceOfRevolution r;
  r.entity = {std::move(profile), {0, 0, 0}, axis};
  r.orientation = orientation;
  return sg::SweptSurface{r};
}

TEST(StepGeometryEq, CurvePairs) {
  const Matrix4 m = placement(0.2, 1.0, {1, 0, 0});
  // Range, matrix and plane are fixed here, so the flag alone decides whether two of these curves
  // are equal.
  const auto parameter_conic = [](bool orientation) {
    return on_surface(geometry::Conic2D{{UnitConic::Ellipse, {0, 1}}, core::Matrix3::identity(), orientation},
                      plane_xy({0, 0, 0}));
  };
  struct Case {
    const char* name;
    sg::Curve a;
    sg::Curve b;
    bool equal;
  };
  // Equality is of representation: a line and a polyline through the same two points are unequal.
  // Numbers follow floating-point ==, so 0.0 matches -0.0, a curve holding NaN is unequal even to
  // an identical one, and a last knot of 1.0000000001 does not match 1.
  const Case cases[] = {
      {"same line", line({0, 0, 0}, {1, 2, 3}), line({0, 0, 0}, {1, 2, 3}), true},
      {"line and one-segment polyline", line({0, 0, 0}, {1, 0, 0}), sg::Polyline{{{0, 0, 0}, {1, 0, 0}}}, false},
      {"conics differing only in orientation", conic(UnitConic::Ellipse, {0, 1}, m, true),
       conic(UnitConic::Ellipse, {0, 1}, m, false), false},
      {"conics of different kinds", conic(UnitConic::Ellipse, {0, 1}, m, true),
       conic(UnitConic::Parabola, {0, 1}, m, true), false},
      {"NaN in the same place", line({kNaN, 0, 0}, {1, 0, 0}), line({kNaN, 0, 0}, {1, 0, 0}), false},
      {"zero and negative zero", line({0.0, 0, 0}, {1, 0, 0}), line({-0.0, 0, 0}, {1, 0, 0}), true},
      {"knots one part in 1e10 apart", sg::BsplineCurve{knots({0, 0, 1, 1}), {{0, 0, 0}, {1, 0, 0}}},
       sg::BsplineCurve{knots({0, 0, 1, 1.0000000001}), {{0, 0, 0}, {1, 0, 0}}}, false},
      {"surface curves over equal lines", surface_curve(line({0, 0, 0}, {1, 1, 1})),
       surface_curve(line({0, 0, 0}, {1, 1, 1})), true},
      {"parameter curves on different surfaces", on_surface(geometry::Line2D{{0, 0}, {1, 1}}, plane_xy({0, 0, 0})),
       on_surface(geometry::Line2D{{0, 0}, {1, 1}}, plane_xy({0, 0, 1})), false},
      {"parameter conics differing only in orientation", parameter_conic(true), parameter_conic(false), false},
      {"equal parameter conics", parameter_conic(true), parameter_conic(true), true},
      {"intersection curves with different leaders",
       intersection(plane_xy({0, 0, 0}), plane_x(0), line({0, 0, 0}, {0, 1, 0})),
       intersection(plane_xy({0, 0, 0}), plane_x(0), line({0, 0, 0}, {0, 2, 0})), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_curve_eq(c.a, c.b), c.equal);
    // The swapped call catches a comparison that depends on argument order, for instance one that
    // dispatches on the first curve's kind alone.
    EXPECT_EQ(step_curve_eq(c.b, c.a), c.equal);
  }
}

TEST(StepGeometryEq, SurfaceCurveItemsAndEnumerations) {
  sg::SurfaceCurve a{{}, geometry::Box<sg::Curve>(line({0, 0, 0}, {1, 0, 0})),
                     sg::PreferredSurfaceCurveRepresentation::Curve3d, sg::SurfaceCurveEntityKind::SeamCurve};
  // The item starts with a surface but no parameter curve, which lets the last check below set an
  // absent curve against a present one.
  a.associated_geometry.push_back({std::nullopt, geometry::Box<sg::Surface>(plane_xy({0, 0, 0}))});
  sg::SurfaceCurve b = a;
  EXPECT_TRUE(step_curve_eq(a, b));
  b.entity_kind = sg::SurfaceCurveEntityKind::SurfaceCurve;
  EXPECT_FALSE(step_curve_eq(a, b));
  // Restores the entity kind; otherwise the next check would pass on that earlier difference
  // without ever reaching the associated geometry.
  b = a;
  b.associated_geometry[0].curve = geometry::Box<geometry::Curve2D>(geometry::Line2D{{0, 0}, {1, 0}});
  EXPECT_FALSE(step_curve_eq(a, b));
}

TEST(StepGeometryEq, SurfacePairs) {
  sg::CylindricalSurface cyl;
  cyl.entity = {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  sg::ConicalSurface con;
  // With the same entity and both other fields left at their defaults, only the surface kind
  // separates the two.
  con.entity = cyl.entity;
  struct Case {
    const char* name;
    sg::Surface a;
    sg::Surface b;
    bool equal;
  };
  const Case cases[] = {
      {"same plane", plane_xy({1, 2, 3}), plane_xy({1, 2, 3}), true},
      {"cylinder and cone with the same data", sg::ElementarySurface{cyl}, sg::ElementarySurface{con}, false},
      {"revolutions differing in their flag", revolution(line({1, 0, 0}, {1, 0, 1}), {0, 0, 1}, true),
       revolution(line({1, 0, 0}, {1, 0, 1}), {0, 0, 1}, false), false},
      {"revolutions differing in their axis", revolution(line({1, 0, 0}, {1, 0, 1}), {0, 0, 1}, true),
       revolution(line({1, 0, 0}, {1, 0, 1}), {0, 1, 0}, true), false},
      {"equal revolutions", revolution(line({1, 0, 0}, {1, 0, 1}), {0, 0, 1}, true),
       revolution(line({1, 0, 0}, {1, 0, 1}), {0, 0, 1}, true), true},
      {"extrusions of different lengths", sg::SweptSurface{sg::LinearExtrusion{cubic_bspline(), {0, 0, 1}}},
       sg::SweptSurface{sg::LinearExtrusion{cubic_bspline(), {0, 0, 2}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(surface_eq(c.a, c.b), c.equal);
  }
}

TEST(StepGeometryEq, NestedLeadersAreComparedToTheInnermost) {
  const auto build = [](Point3 end) {
    sg::Curve c = line({0, 0, 0}, end);
    // Each pass moves the curve so far into a new leader, so the line ends up three levels down,
    // beneath equal pairs of planes.
    for (int i = 0; i < 3; ++i) c = intersection(plane_xy({0, 0, 0}), plane_x(0), std::move(c));
    return c;
  };
  EXPECT_TRUE(step_curve_eq(build({1, 0, 0}), build({1, 0, 0})));
  // The ends differ by 1e-12 in z at the innermost line only, so a comparison that stopped early
  // or allowed a tolerance would call these equal.
  EXPECT_FALSE(step_curve_eq(build({1, 0, 0}), build({1, 0, 1e-12})));
  // A chain against a shorter one: the kinds differ where the shorter ends.
  EXPECT_FALSE(step_curve_eq(build({1, 0, 0}), intersection(plane_xy({0, 0, 0}), plane_x(0), line({0, 0, 0}, {1, 0, 0}))));
}

}  // namespace
}  // namespace lv::io
