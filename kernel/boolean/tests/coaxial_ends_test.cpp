// Coaxial cylinders of one radius whose ends overlap a hair: their sides
// lie on one cylinder and overlap in a band as wide as the overlap, bounded
// by two cap circles, where no boundary crosses another.

#include <gtest/gtest.h>

#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/vertex_box.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using lv::core::kPi;

// The two cylinders of a random run's case (general seed 156657), the
// second's base moved along the shared axis to overlap the first's top by e.
struct EndToEnd {
  static constexpr double r = 8.19494074549837;
  static constexpr double h1 = 18.013463280948677;
  static constexpr double h2 = 17.70039908009142;
  core::Vector3 axis;
  double e;
  Point3 base() const { return {0.8217264970318112, -9.43459308701566, -4.111838790863336}; }
  api::BodyHandle first() const { return modeling::make_cylinder(base(), axis, r, h1).value(); }
  api::BodyHandle second() const { return modeling::make_cylinder(base() + axis * (h1 - e), axis, r, h2).value(); }
};

const core::Vector3 kTurnedAxis =
    core::normalize(core::Vector3{-0.797925257326823, -0.2554126511553974, 0.54596672183357});

// The shared side's band was looked for by points offset from the cap
// circles' chords by a hundredth of a chord: 6.4e-4 off chords 0.064 long,
// wider than a band of 3.1e-4, so the sides were never imprinted. Bands of
// four tolerances and more are found; below that, faces that overlap by
// less than the tolerance's share only abut.
TEST(CoaxialEnds, SidesOverlappingInABandAreFoundAtAQuarterOfItsWidth) {
  for (const double e : {1e-3, 3.1427e-4, 1e-4}) {
    SCOPED_TRACE(testing::Message() << "overlap " << e);
    const EndToEnd c{{0, 0, 1}, e};
    const auto a = gather_boolean_faces(test::solid(c.first()));
    const auto b = gather_boolean_faces(test::solid(c.second()));
    for (const double share : {4.0, 5.0, 8.0, 16.0}) EXPECT_TRUE(coplanar_faces_overlap(a, b, e / share)) << share;
    EXPECT_FALSE(coplanar_faces_overlap(a, b, e / 2));
  }
}

// The thinnest overlap of the caps the intersection tells apart: the runs
// that imprint the shared side take what lies within five times a plain
// run's coincidence for one, and that coincidence, a quarter of the
// overlap, is no finer than a billionth of the diagonal of the operands'
// vertices (1.7e-7 axis-aligned, 2.2e-7 turned, whose box is larger).
double thinnest_told_apart(const EndToEnd& c) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const api::BodyHandle& body : {c.first(), c.second()}) {
    for (const topology::Shell& shell : test::solid(body).boundaries) topology::add_vertex_box(shell.faces, box);
  }
  return kGapRungShare * kFinestMagnifiedShare * core::magnitude(box.max - box.min);
}

// The intersection was refused ("not oriented and closed") and the cut
// came 0.034 off from an overlap of 3.1e-4 down to 1e-5. The union, both
// cuts and the intersection against the disk of the overlap, axis-aligned
// and turned; touching and apart, nothing in common. At 1e-6 (3e-8 of the
// model) the ladder's check for imprinted sheets asked the curve division
// for a tolerance it refuses, and the operation failed as a crash. Thinner
// than the intersection tells apart, it is empty or refused as touching
// face to face; the union and the cuts are right however thin the overlap.
// Below 1e-6 the first's top rim, merged into the second's base rim, had
// kept its middle while its ends moved: the cut's rim bowed over its cap
// by the overlap, and the cut came out too large by 0.44 of the disk.
TEST(CoaxialEnds, OverlappingEndToEndByAHair) {
  const double area = kPi * EndToEnd::r * EndToEnd::r;
  const double v1 = area * EndToEnd::h1;
  const double v2 = area * EndToEnd::h2;
  for (const core::Vector3& axis : {core::Vector3{0, 0, 1}, kTurnedAxis}) {
    for (const double e : {1e-2, 1e-3, 3.1427e-4, 1e-4, 1e-5, 1e-6, 3e-7, 1e-7, 3e-8, 1e-8, 0.0, -1e-5}) {
      SCOPED_TRACE(testing::Message() << "overlap " << e << " along (" << axis.x << ", " << axis.y << ", " << axis.z
                                      << ")");
      const EndToEnd c{axis, e};
      const double common = e > 0 ? area * e : 0.0;
      const double close = 1e-12 * v1 + 1e-3 * common;
      const auto volume = [&](const api::BodyHandle& x, const api::BodyHandle& y, BooleanOp op) {
        const test::Outcome o = test::boolean_outcome(x, y, op);
        EXPECT_TRUE(o.volume.has_value()) << boolean_op_word(op) << ": " << o.problem;
        return o.volume.value_or(-1.0);
      };
      EXPECT_NEAR(volume(c.first(), c.second(), BooleanOp::Union), v1 + v2 - common, close);
      EXPECT_NEAR(volume(c.first(), c.second(), BooleanOp::Cut), v1 - common, close);
      EXPECT_NEAR(volume(c.second(), c.first(), BooleanOp::Cut), v2 - common, close);
      if (!(e > 0.0) || e >= thinnest_told_apart(c)) {
        EXPECT_NEAR(volume(c.first(), c.second(), BooleanOp::Intersect), common, close);
      } else {
        const test::Outcome o = test::boolean_outcome(c.first(), c.second(), BooleanOp::Intersect);
        if (o.volume) {
          EXPECT_EQ(*o.volume, 0.0);
        } else {
          EXPECT_NE(o.problem.find("touching face to face"), std::string::npos) << o.problem;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lv::boolean
