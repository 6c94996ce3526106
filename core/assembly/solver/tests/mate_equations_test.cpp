/*
 * Checks the residual rows that mates give for pairs and larger sets of primitives: how many there
 * are, and that they vanish when the geometry satisfies the mate. Combinations without a geometric
 * form must return an exact error text instead of rows. The small builders at the top wrap each
 * primitive in the variant that the residual functions take, and the two tables feed them through
 * pair_residuals; limits, width, symmetry and transforms have their own tests. All geometry here
 * is already in one common frame, so no component placements are involved.
 */
#include "core/assembly/solver/mate_equations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

namespace lv::assembly::solver {
namespace {

using core::Point3;
using core::Vector3;

MatePrimitive plane(Point3 o, Vector3 n) { return MatePlane{o, n}; }
// The radius may be left out for a bare line. The tangent cases that expect rows give one to every
// axis and point, because a tangent needs a size.
MatePrimitive axis(Point3 o, Vector3 d, std::optional<double> r = std::nullopt) { return MateAxis{r, o, d}; }
MatePrimitive point(Point3 p, std::optional<double> r = std::nullopt) { return MatePoint{r, p}; }
MatePrimitive circle(Point3 c, Vector3 n, double r) { return MateCircle{c, n, r}; }

// The largest absolute value, with 0 for an empty list. A zero here therefore does not prove that
// rows exist, which is why the table test checks the count as well.
double largest(const std::vector<double>& rows) {
  double m = 0.0;
  for (double r : rows) m = std::max(m, std::fabs(r));
  return m;
}

constexpr Vector3 kZ{0, 0, 1};
constexpr Vector3 kX{1, 0, 0};

// The row count depends on the value as well as on the kind. Distance 0 between points needs all
// three coordinates to agree and gives 3 rows, while distance 0.5 limits one length and gives 1.
// In the same way angles of 0 and 180 give 3 rows and 90 gives 1.
TEST(MateEquations, RowsPerKindAndPair) {
  // rows: expected row count; zero: whether the pair as given satisfies
  // the mate (every row zero).
  struct Case {
    const char* name;
    MateKind type;
    MatePrimitive a;
    MatePrimitive b;
    // Swaps the side or direction wanted: coincident planes then need equal normals instead of
    // opposite ones, and tangent spheres touch from inside.
    bool flip;
    // A length for Distance, degrees for Angle, 0 for the other kinds. Between planes it is signed
    // along A's normal, so -10 puts B at z = -10.
    double value;
    std::size_t rows;
    bool zero;
  };
  // The numbers are chosen to meet the mates exactly: (0.3, 0.4, 0) lies sqrt(0.09 + 0.16) = 0.5
  // from the origin, cylinders of radius 5 and 3 touch from outside with axes 5 + 3 = 8 apart, and
  // spheres of the same radii touch from inside with centres 5 - 3 = 2 apart.
  const Case cases[] = {
      {"coincident planes opposite", MateKind::Coincident, plane({0, 0, 0}, kZ), plane({3, 4, 0}, -kZ), false, 0, 4, true},
      {"coincident planes aligned unflipped", MateKind::Coincident, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kZ), false, 0, 4, false},
      {"coincident planes aligned flipped", MateKind::Coincident, plane({0, 0, 0}, kZ), plane({1, 0, 0}, kZ), true, 0, 4, true},
      {"coincident point on plane, reordered", MateKind::Coincident, point({5, 5, 0}), plane({0, 0, 0}, kZ), false, 0, 1, true},
      {"coincident point on axis", MateKind::Coincident, axis({0, 0, 0}, kZ), point({0, 0, 7}), false, 0, 3, true},
      {"coincident circles", MateKind::Coincident, circle({1, 1, 1}, kZ, 2), circle({1, 1, 1}, -kZ, 3), false, 0, 6, true},
      {"coincident axis with circle is concentric", MateKind::Coincident, axis({0, 0, 0}, kZ), circle({0, 0, 4}, kZ, 1), false, 0, 6, true},
      {"concentric axes", MateKind::Concentric, axis({1, 2, 0}, kZ), axis({1, 2, 9}, -kZ), false, 0, 6, true},
      {"concentric axis off by 1", MateKind::Concentric, axis({0, 0, 0}, kZ), axis({1, 0, 0}, kZ), false, 0, 6, false},
      {"distance 0 between points", MateKind::Distance, point({0, 0, 0}), point({0, 0, 0}), false, 0, 3, true},
      {"distance 0.5 between points", MateKind::Distance, point({0, 0, 0}), point({0.3, 0.4, 0}), false, 0.5, 1, true},
      {"distance planes offset along A's normal", MateKind::Distance, plane({0, 0, 0}, kZ), plane({0, 0, 10}, -kZ), false, 10, 4, true},
      {"distance planes negative value behind A", MateKind::Distance, plane({0, 0, 0}, kZ), plane({0, 0, -10}, -kZ), false, -10, 4, true},
      {"distance parallel cylinders", MateKind::Distance, axis({0, 0, 0}, kZ, 5), axis({20, 0, 0}, kZ, 3), false, 20, 4, true},
      {"angle 0", MateKind::Angle, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kZ), false, 0, 3, true},
      {"angle 180", MateKind::Angle, plane({0, 0, 0}, kZ), plane({0, 0, 0}, -kZ), false, 180, 3, true},
      {"angle 90 is perpendicular", MateKind::Angle, plane({0, 0, 0}, kZ), axis({0, 0, 0}, kX), false, 90, 1, true},
      {"parallel accepts opposite directions", MateKind::Parallel, axis({0, 0, 0}, kZ), axis({5, 0, 0}, -kZ), false, 0, 3, true},
      {"perpendicular", MateKind::Perpendicular, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kX), false, 0, 1, true},
      {"tangent cylinders outside", MateKind::Tangent, axis({0, 0, 0}, kZ, 5), axis({8, 0, 0}, kZ, 3), false, 0, 4, true},
      {"tangent spheres flipped inside", MateKind::Tangent, point({0, 0, 0}, 5), point({2, 0, 0}, 3), true, 0, 1, true},
      {"tangent sphere on plane", MateKind::Tangent, point({0, 0, 4}, 4), plane({0, 0, 0}, kZ), false, 0, 1, true},
      {"tangent cylinder on plane flipped", MateKind::Tangent, plane({0, 0, 0}, kZ), axis({0, 0, -4}, kX, 4), true, 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = pair_residuals(c.type, c.a, c.b, c.flip, c.value, 100.0);
    // Must be an ASSERT: a refused pair holds no rows, and the lines below dereference them.
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(rows->size(), c.rows);
    if (c.zero) {
      EXPECT_LE(largest(*rows), 1e-12);
    } else {
      // Well above the 1e-12 allowed for rounding, so a pair that is off cannot pass as a nearly
      // met one.
      EXPECT_GT(largest(*rows), 1e-3);
    }
  }
}

// The texts are compared whole, so a change of wording breaks this test. They name the primitives
// in the order of evaluation, not as passed: (point, axis) is reported as an axis and a point.
TEST(MateEquations, RefusalTexts) {
  struct Case {
    MateKind type;
    MatePrimitive a;
    MatePrimitive b;
    std::string text;
  };
  // The plane and axis refused for Tangent differ from the accepted table case by the missing
  // radius: a bare line has no surface to touch. A gear is refused for its kind, whatever the
  // primitives are.
  const Case cases[] = {
      {MateKind::Concentric, plane({0, 0, 0}, kZ), axis({0, 0, 0}, kZ),
       "concentric mate between a plane and a axis is not supported"},
      // (circle, plane) is evaluated as (plane, circle), so the text names the plane first.
      {MateKind::Distance, circle({0, 0, 0}, kZ, 1), plane({0, 0, 0}, kZ),
       "distance mate between a plane and a circle is not supported"},
      {MateKind::Angle, plane({0, 0, 0}, kZ), point({0, 0, 0}), "angle mate between a plane and a point is not supported"},
      {MateKind::Parallel, point({0, 0, 0}), axis({0, 0, 0}, kZ), "parallel mate between a axis and a point is not supported"},
      {MateKind::Perpendicular, point({0, 0, 0}), point({1, 0, 0}),
       "perpendicular mate between a point and a point is not supported"},
      {MateKind::Tangent, plane({0, 0, 0}, kZ), axis({0, 0, 0}, kX),
       "tangent needs a cylinder or sphere face and a plane, cylinder or sphere (got a plane and a axis)"},
      {MateKind::Tangent, circle({0, 0, 0}, kZ, 1), point({0, 0, 0}, 1),
       "tangent needs a cylinder or sphere face and a plane, cylinder or sphere (got a circle and a point)"},
      {MateKind::Gear, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kZ), "gear mates have no two-primitive geometric form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto rows = pair_residuals(c.type, c.a, c.b, false, 0.0, 100.0);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error(), c.text);
  }
}

TEST(MateEquations, LimitMeasures) {
  // A distance limit between parallel cylinders measures their axes.
  const auto cyl = limit_measure(MateKind::Distance, axis({0, 0, 0}, kZ, 5), axis({0, 12, 3}, kZ, 2), false, 100.0);
  ASSERT_TRUE(cyl.has_value());
  // The axes are offset by (0, 12, 3). The 3 runs along them and drops out, and the radii 5 and 2
  // are not subtracted, which leaves 12.
  EXPECT_DOUBLE_EQ(cyl->measured, 12.0);
  // A distance limit brings rows of its own beside the measured value; the angle limit below
  // brings none.
  EXPECT_EQ(cyl->rows.size(), 3u);
  const auto ang = limit_measure(MateKind::Angle, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kX), false, 100.0);
  ASSERT_TRUE(ang.has_value());
  EXPECT_NEAR(ang->measured, 90.0, 1e-12);
  EXPECT_TRUE(ang->rows.empty());
  const auto flipped = limit_measure(MateKind::Angle, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kZ), true, 100.0);
  // Equal normals measure 0 degrees, and the flip turns one of them round: 180 - 0 = 180.
  EXPECT_NEAR(flipped->measured, 180.0, 1e-12);
  EXPECT_EQ(limit_measure(MateKind::Parallel, plane({0, 0, 0}, kZ), plane({0, 0, 0}, kZ), false, 1.0).error(),
            "parallel mates cannot be limits");
  EXPECT_EQ(limit_measure(MateKind::Distance, plane({0, 0, 0}, kZ), circle({0, 0, 0}, kZ, 1), false, 1.0).error(),
            "distance mate between a plane and a circle is not supported");
}

TEST(MateEquations, WidthAndSymmetric) {
  // Slot between x = 0 and x = 10; tongue between x = 3 and x = 7: centred.
  const auto w = width_residuals(plane({0, 0, 0}, kX), plane({10, 0, 0}, -kX), plane({3, 0, 0}, -kX),
                                 plane({7, 0, 0}, kX), 100.0);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->size(), 4u);
  EXPECT_LE(largest(*w), 1e-12);
  const auto off = width_residuals(plane({0, 0, 0}, kX), plane({10, 0, 0}, -kX), plane({4, 0, 0}, -kX),
                                   plane({8, 0, 0}, kX), 100.0);
  // The tongue's middle is (4 + 8) / 2 = 6 and the slot's is (0 + 10) / 2 = 5. The last row
  // carries this offset of 1, with its sign.
  EXPECT_NEAR(off->back(), 1.0, 1e-12);
  // One wrong primitive among the four is enough for a refusal, and the text names that one.
  EXPECT_EQ(width_residuals(plane({0, 0, 0}, kX), plane({0, 0, 0}, kX), axis({0, 0, 0}, kZ, 2), plane({0, 0, 0}, kX), 1.0)
                .error(),
            "width mates need four planar faces (got a axis)");

  const MatePrimitive mirror = plane({5, 0, 0}, kX);
  // The mirror at x = 5 sends x to 10 - x and leaves y and z alone, so 1 pairs with 9. A normal
  // along x comes back reversed, which is why the second plane below faces -x.
  const auto pts = symmetric_residuals(point({1, 2, 3}), point({9, 2, 3}), mirror, 100.0);
  EXPECT_LE(largest(*pts), 1e-12);
  const auto planes = symmetric_residuals(plane({1, 0, 0}, kX), plane({9, 0, 0}, -kX), mirror, 100.0);
  EXPECT_EQ(planes->size(), 4u);
  EXPECT_LE(largest(*planes), 1e-12);
  // An axis and a circle may be mixed, since both are compared as lines. The circle's shift of 5
  // along z and its reversed normal therefore make no difference.
  const auto axes = symmetric_residuals(axis({1, 0, 0}, kZ), circle({9, 0, 5}, -kZ, 2), mirror, 100.0);
  EXPECT_LE(largest(*axes), 1e-12);
  EXPECT_EQ(symmetric_residuals(point({0, 0, 0}), plane({0, 0, 0}, kX), mirror, 1.0).error(),
            "symmetric mates need two points, two planes or two axes (got a point and a plane)");
  // The reference is checked as well as the pair: two points are fine here, but an axis cannot
  // serve as the mirror.
  EXPECT_EQ(symmetric_residuals(point({0, 0, 0}), point({0, 0, 0}), axis({0, 0, 0}, kX), 1.0).error(),
            "the symmetry reference 'c' must be a plane (got a axis)");
}

TEST(MateEquations, TransformCarriesPointsAndDirections) {
  // A quarter turn about z takes the origin (1, 0, 0) to (0, 1, 0), and the shift of 10 then gives
  // (10, 1, 0). The direction is turned but not shifted.
  RigidTransform t = rotation_of_vector({0, 0, M_PI / 2});
  t.m[9] = 10;
  const auto placed = transform_primitive(t, axis({1, 0, 0}, kX, 3.0));
  const auto& a = std::get<MateAxis>(placed);
  EXPECT_NEAR(a.origin.x, 10.0, 1e-12);
  EXPECT_NEAR(a.origin.y, 1.0, 1e-12);
  EXPECT_NEAR(a.direction.y, 1.0, 1e-12);
  // Compared exactly, because a rigid motion must pass the radius through untouched.
  EXPECT_EQ(a.radius, 3.0);
}

}  // namespace
}  // namespace lv::assembly::solver
