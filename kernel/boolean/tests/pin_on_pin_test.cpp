// A pin standing on a pin a hair wider: the upper pin's bottom rim and the
// lower pin's top rim are concentric circles on one plane, a thin ring of
// the lower pin's top between them. The bodies touch face to face over
// the upper pin's bottom only, so their union is the two pins, their
// common part has no volume, and each cut leaves its body whole.

#include <gtest/gtest.h>

#include <numbers>
#include <span>

#include "boolean_fixtures.hpp"
#include "kernel/modeling/primitives.hpp"

// A namespace of its own: the suite's files are compiled together.
namespace lv::boolean::pin_on_pin {
namespace {

constexpr double kRadius = 0.02;
constexpr double kLowerLength = 100.0;
constexpr double kUpperLength = 1.0;

// The four operations of the lower pin (radius kRadius + dr) and the upper
// pin at each dr, against their closed forms within a billionth of the
// two pins (`union_too`: the union among them).
void expect_closed_forms(std::span<const double> widths, bool union_too) {
  for (const double dr : widths) {
    SCOPED_TRACE(testing::Message() << "dr=" << dr);
    const auto lower = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius + dr, kLowerLength).value();
    const auto upper = modeling::make_cylinder({0, 0, kLowerLength}, {0, 0, 1}, kRadius, kUpperLength).value();
    const double v_lower = std::numbers::pi * (kRadius + dr) * (kRadius + dr) * kLowerLength;
    const double v_upper = std::numbers::pi * kRadius * kRadius * kUpperLength;
    struct Row {
      BooleanOp op;
      bool swapped;
      double exact;
      const char* name;
    };
    const Row rows[] = {{BooleanOp::Union, false, v_lower + v_upper, "union"},
                        {BooleanOp::Intersect, false, 0.0, "intersection"},
                        {BooleanOp::Cut, false, v_lower, "lower less upper"},
                        {BooleanOp::Cut, true, v_upper, "upper less lower"}};
    for (const Row& row : rows) {
      if (row.op == BooleanOp::Union && !union_too) continue;
      SCOPED_TRACE(row.name);
      const auto out = row.swapped ? test::boolean_outcome(upper, lower, row.op)
                                   : test::boolean_outcome(lower, upper, row.op);
      if (!out.volume) {
        ADD_FAILURE() << out.problem;
        continue;
      }
      EXPECT_NEAR(*out.volume, row.exact, 1e-9 * (v_lower + v_upper));
    }
  }
}

TEST(PinOnAWiderPin, EveryOperationAnswersWithTheClosedForm) {
  // The runs imprint the touching faces, five times as coarse to the ring,
  // so its rung is a twentieth of it, on a copy magnified for it: 2.5e-8
  // at 5e-7 (1,024 times), 5e-9 at 1e-7 (4,096 times), where the ring is a
  // billionth of the union's model 100 long, the depth at which faces
  // only touch (rims never do). Between the two the union had merged the
  // rims and lost the ring, 2.07 dr low (the ring's share of the volume
  // about the middle of the box, where the integrals are taken). A ring of
  // 1e-8 (1e-10 of the model) was merged so, 2.1e-8 mm^3 low, while the
  // rims' rung stopped at 1e-11 of the model; 6e-9 runs at 3e-10 on a copy
  // magnified 131,072 times.
  const double widths[] = {6e-9, 1e-8, 1e-7, 1.5e-7, 3e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 3e-5, 1e-4};
  expect_closed_forms(widths, true);
}

}  // namespace
}  // namespace lv::boolean::pin_on_pin
