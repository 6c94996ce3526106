/*
 * Checks how far two surfaces are from touching tangentially, and which of two mesh tolerances
 * follows from that. The small builders make the sheets that both tests use. The first test
 * compares single pairs with values worked out by hand, in both argument orders. The second hands
 * lists of sheets to the tolerance choice, which answers with the coarse value only if no pair
 * stands in the way.
 */
#include "kernel/boolean/sheet_clearance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv::boolean {
namespace {
// Its own names: the module's tests are compiled as one unit.
namespace sheet_clearance_cases {

using core::Point3;
using core::Vector3;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Normalizes the normal, so a case may pass a direction such as {1, 0, 1} as it is.
FaceSheet plane(Point3 o, Vector3 n) { return FacePlane{o, core::normalize(n)}; }
FaceSheet sphere(Point3 c, double r) {
  SphereSheet s;
  s.centre = c;
  s.radius = r;
  return s;
}
// Shares its sheet type with the cone below: this one sets the radius and leaves the slope at its
// default, the cone does the reverse.
FaceSheet cylinder(Point3 o, Vector3 axis, double r) {
  RevolutionSheet s;
  s.origin = o;
  s.axis = core::normalize(axis);
  s.radius = r;
  return s;
}
// Apex at o, radius slope * height along the axis.
FaceSheet cone(Point3 o, Vector3 axis, double slope) {
  RevolutionSheet s;
  s.origin = o;
  s.axis = core::normalize(axis);
  s.slope = slope;
  return s;
}
FaceSheet torus(Point3 c, Vector3 axis, double major, double minor) {
  TorusSheet t;
  t.centre = c;
  t.axis = core::normalize(axis);
  t.major = major;
  t.minor = minor;
  return t;
}

TEST(SheetClearance, ClosedFormsAndPairsWithoutOne) {
  struct Case {
    std::string name;
    FaceSheet a;
    FaceSheet b;
    // Empty where the pair has no closed form; infinite where no shift brings the two to tangency,
    // as with two planes.
    std::optional<double> expected;
  };
  const Vector3 z{0, 0, 1};
  const Vector3 x{1, 0, 0};
  // The finite values are the gap to the nearest tangency, outer or inner. Balls 12 apart with
  // radii 10 and 10 touch at 20 and at 0, so 20 - 12 = 8 wins over 12. Radii 10 and 5 at distance
  // 4.999 are nearest to the inner one: 5 - 4.999 = 1e-3. The cone of slope 0.5 has radius 1 at
  // height 2, which is the plane's distance from the apex case.
  const std::vector<Case> cases = {
      {"two planes", plane({0, 0, 0}, z), plane({0, 0, 0}, x), kInf},
      {"ball 1e-4 deep in a plane", plane({0, 0, 0}, z), sphere({1, 2, 2.9999}, 3), 1e-4},
      {"plane through a ball's middle", plane({0, 0, 5}, z), sphere({0, 0, 5}, 3), 3.0},
      {"balls 12 apart, radius 10", sphere({0, 0, 0}, 10), sphere({12, 0, 0}, 10), 8.0},
      {"ball nearly inside a ball", sphere({0, 0, 0}, 10), sphere({4.999, 0, 0}, 5), 1e-3},
      {"plane square to a cylinder", plane({0, 0, 7}, z), cylinder({0, 0, 0}, z, 4), 4.0},
      {"plane along a cylinder, 1e-3 off tangent", plane({3.999, 0, 0}, x), cylinder({0, 0, 0}, z, 4), 1e-3},
      {"plane along a cylinder through its axis", plane({0, 0, 0}, x), cylinder({0, 0, 0}, z, 4), 4.0},
      {"plane across a cylinder at 45 degrees", plane({0, 0, 0}, {1, 0, 1}), cylinder({0, 0, 0}, z, 4), std::nullopt},
      {"plane square to a cone, radius 1 there", plane({0, 0, 2}, z), cone({0, 0, 0}, z, 0.5), 1.0},
      {"plane along a cone", plane({0, 0, 0}, x), cone({0, 0, 0}, z, 0.5), std::nullopt},
      {"parallel cylinders", cylinder({0, 0, 0}, z, 3), cylinder({5, 0, 0}, z, 2.5), 0.5},
      {"coaxial cylinders", cylinder({0, 0, 0}, z, 3), cylinder({0, 0, 9}, z, 2.5), 0.5},
      {"crossed cylinders", cylinder({0, 0, 0}, z, 3), cylinder({0, 0, 0}, x, 2), std::nullopt},
      {"ball on a cylinder's axis", sphere({0, 0, 4}, 5), cylinder({0, 0, 0}, z, 3), 2.0},
      {"ball off a cylinder's axis", sphere({1, 0, 4}, 5), cylinder({0, 0, 0}, z, 3), std::nullopt},
      {"ball against a cone", sphere({0, 0, 4}, 5), cone({0, 0, 0}, z, 1), std::nullopt},
      {"plane square to a torus near its top", plane({0, 0, 4.9}, z), torus({0, 0, 0}, z, 20, 5), 0.1},
      {"plane through a torus's axis", plane({0, 0, 0}, {0, 1, 0}), torus({0, 0, 0}, z, 20, 5), 5.0},
      {"plane along a torus's axis, off it", plane({3, 0, 0}, x), torus({0, 0, 0}, z, 20, 5), std::nullopt},
      {"torus and ball", sphere({0, 0, 0}, 3), torus({0, 0, 0}, z, 20, 5), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the arguments must not change the answer.
    for (const bool swapped : {false, true}) {
      const auto got = swapped ? sheet_clearance(c.b, c.a, 100.0) : sheet_clearance(c.a, c.b, 100.0);
      // Has to be an ASSERT: it ends the test before an empty result is dereferenced below.
      ASSERT_EQ(got.has_value(), c.expected.has_value()) << "swapped " << swapped;
      if (!c.expected) continue;
      // Infinity is compared exactly, since the difference of two infinities is NaN.
      if (std::isinf(*c.expected)) {
        EXPECT_EQ(*got, kInf);
      } else {
        EXPECT_NEAR(*got, *c.expected, 1e-9);
      }
    }
  }
}

// Two operands of a face each, the first a plane, the second the given
// sheet (or none).
struct Operands {
  std::vector<std::optional<FaceSheet>> first;
  std::vector<std::optional<FaceSheet>> second;
  double decide(double tol, double coarse) const {
    // The callback names its return type to hand out a reference to the stored sheet; a deduced
    // type would copy it.
    return clearance_mesh_tolerance(
        first.size(), second.size(),
        [&](int operand, std::size_t i) -> const std::optional<FaceSheet>& {
          return operand == 0 ? first.at(i) : second.at(i);
        },
        tol, coarse, 100.0);
  }
};

TEST(SheetClearance, CoarseMeshesOnlyWhereEveryPairStaysClear) {
  const Vector3 z{0, 0, 1};
  const double tol = 0.002;
  const double coarse = 0.02;
  const FaceSheet top = plane({0, 0, 10}, z);
  // Clear by a little more than 8 coarse tolerances, and by a little less.
  const Operands clear{{top, plane({0, 0, 0}, z)}, {sphere({0, 0, 10 - 20 + 0.17}, 20)}};
  // This ball reaches up to -9.85 + 20 = 10.15, so it is 0.15 from tangency with the top plane,
  // under 8 * 0.02 = 0.16; the ball before it has 0.17. The plane z = 0 cuts both about 10 deep
  // and decides nothing.
  const Operands near{{top, plane({0, 0, 0}, z)}, {sphere({0, 0, 10 - 20 + 0.15}, 20)}};
  // The ball alone would be clear by 7, but the tilted cylinder has no closed form with the plane,
  // and one such pair is enough to keep the fine tolerance.
  const Operands no_form{{top}, {sphere({0, 0, 0}, 3), cylinder({0, 0, 0}, {1, 0, 1}, 2)}};
  const Operands no_sheet{{top, std::nullopt}, {sphere({0, 0, 0}, 3)}};
  EXPECT_EQ(clear.decide(tol, coarse), coarse);
  EXPECT_EQ(near.decide(tol, coarse), tol);
  EXPECT_EQ(no_form.decide(tol, coarse), tol);
  EXPECT_EQ(no_sheet.decide(tol, coarse), tol);
  // A coarse tolerance no coarser than the run's is the run's.
  EXPECT_EQ(clear.decide(tol, tol / 2), tol);
  // Past the pair budget nothing is weighed.
  Operands many;
  // One face more than half the budget, times two, exceeds it by at least one pair. Each pair is
  // clear by 10 - 3 = 7, so only the count can change the result.
  many.first.assign(kClearancePairs / 2 + 1, top);
  many.second.assign(2, sphere({0, 0, 0}, 3));
  EXPECT_EQ(many.decide(tol, coarse), tol);
  many.first.resize(kClearancePairs / 2);
  EXPECT_EQ(many.decide(tol, coarse), coarse);
}

}  // namespace sheet_clearance_cases
}  // namespace
}  // namespace lv::boolean
