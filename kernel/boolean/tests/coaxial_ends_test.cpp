// Coaxial cylinders of one radius whose ends overlap a hair: their sides
// lie on one cylinder and overlap in a band as wide as the overlap, bounded
// by two cap circles, where no boundary crosses another.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"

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

// The intersection was refused ("not oriented and closed") and the cut
// came 0.034 off from an overlap of 3.1e-4 down to 1e-5. Each of the three
// operations against the disk of the overlap, axis-aligned and turned;
// touching and apart, nothing in common. At 1e-6 (3e-8 of the model) the
// ladder's check for imprinted sheets asked the curve division for a
// tolerance it refuses, and the operation failed as a crash: there each
// operation answers right or is refused by what it meets, never a crash.
TEST(CoaxialEnds, OverlappingEndToEndByAHair) {
  const double area = kPi * EndToEnd::r * EndToEnd::r;
  const double v1 = area * EndToEnd::h1;
  const double v2 = area * EndToEnd::h2;
  for (const core::Vector3& axis : {core::Vector3{0, 0, 1}, kTurnedAxis}) {
    for (const double e : {1e-2, 1e-3, 3.1427e-4, 1e-4, 1e-5, 1e-6, 0.0, -1e-5}) {
      const bool finest = e == 1e-6;
      SCOPED_TRACE(testing::Message() << "overlap " << e << " along (" << axis.x << ", " << axis.y << ", " << axis.z
                                      << ")");
      const EndToEnd c{axis, e};
      const double common = e > 0 ? area * e : 0.0;
      const auto got = [&](BooleanOp op) -> std::optional<double> {
        const test::Outcome o = test::boolean_outcome(c.first(), c.second(), op);
        if (finest) {
          EXPECT_TRUE(o.volume || o.problem.find("crashed") == std::string::npos) << o.problem;
        } else {
          EXPECT_TRUE(o.volume.has_value()) << boolean_op_word(op) << ": " << o.problem;
        }
        return o.volume;
      };
      const auto intersection = got(BooleanOp::Intersect);
      const auto joined = got(BooleanOp::Union);
      const auto cut = got(BooleanOp::Cut);
      const double close = 1e-12 * v1 + 1e-3 * common;
      if (intersection) EXPECT_NEAR(*intersection, common, close);
      if (joined) EXPECT_NEAR(*joined, v1 + v2 - common, close);
      if (cut) EXPECT_NEAR(*cut, v1 - common, close);
    }
  }
}

}  // namespace
}  // namespace lv::boolean
