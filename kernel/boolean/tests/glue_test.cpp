#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/glue.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

using test::box;

TEST(Glue, StackedBoxesOfOneFootprint) {
  const auto lower = box({0, 0, 0}, {2, 1, 1});
  // The upper box also as a half-turned copy, whose bottom runs its edges
  // the other way round.
  const auto upper = box({0, 0, 1}, {2, 1, 3});
  const auto turned = modeling::transform_body(box({-1, -0.5, 1}, {1, 0.5, 3}),
                                               core::Matrix4::from_translation({1, 0.5, 0}) *
                                                   core::Matrix4{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})
                          .value();
  for (const auto& top : {upper, turned}) {
    const auto r = glue(lower, top);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(*r);
    const auto& s = test::solid(**r);
    ASSERT_EQ(s.boundaries.size(), 1u);
    EXPECT_EQ(s.boundaries[0].faces.size(), 10u);
    EXPECT_TRUE(adapter::check_solid_validity(s).valid);
    EXPECT_NEAR(adapter::body_mass_properties(**r)->volume, 6.0, 1e-9);
    // The lower box's faces other than its top are its own.
    EXPECT_EQ(s.boundaries[0].faces[0].identity(), test::solid(lower).boundaries[0].faces[0].identity());
  }
}

// An upper box whose bottom stands 5e-7 above the lower box's top, within
// the touching plane's reach: its sides' edges take the lower box's top
// corners and their lines are brought down to them (they began 5e-7 above).
TEST(Glue, EdgesOfTheUpperBoxReachTheCornersTheyTake) {
  const auto lower = box({0, 0, 0}, {2, 1, 1});
  const auto upper = box({0, 0, 1 + 5e-7}, {2, 1, 3});
  const auto r = glue(lower, upper);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(*r);
  const auto& s = test::solid(**r);
  EXPECT_TRUE(adapter::check_solid_validity(s).valid);
  for (const topology::Face& f : s.boundaries[0].faces) {
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) {
        const geometry::Curve curve = e.curve();
        EXPECT_LE(core::distance(geometry::curve_front(curve), e.vertices[0].point()), 1e-15);
        EXPECT_LE(core::distance(geometry::curve_back(curve), e.vertices[1].point()), 1e-15);
      }
    }
  }
  EXPECT_NEAR(adapter::body_mass_properties(**r)->volume, 6.0, 1e-12);
}

TEST(Glue, NoBody) {
  const auto lower = box({0, 0, 0}, {2, 1, 1});
  // A hollow box: two shells.
  auto hollow_solid = test::solid(box({0, 0, -3}, {2, 1, 0}));
  auto cavity = test::solid(box({0.5, 0.25, -2}, {1.5, 0.75, -1})).boundaries[0];
  for (auto& f : cavity.faces) f.orientation = !f.orientation;
  hollow_solid.boundaries.push_back(cavity);
  const auto hollow = api::BodyHandle::make<topology::SolidBody>(hollow_solid);
  struct Case {
    const char* name;
    api::BodyHandle other;
  };
  const Case cases[] = {
      {"smaller footprint", box({0.5, 0, 1}, {1.5, 1, 2})},
      {"shifted footprint", box({0.5, 0, 1}, {2.5, 1, 2})},
      {"apart", box({0, 0, 2}, {2, 1, 3})},
      {"overlapping, same side", box({0, 0, 0.5}, {2, 1, 1})},
      {"a cavity", hollow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = glue(lower, c.other);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(*r);
  }
}

TEST(Glue, ErrorsAndCancellation) {
  const auto lower = box({0, 0, 0}, {2, 1, 1});
  const auto upper = box({0, 0, 1}, {2, 1, 2});
  const auto far = box({5, 5, 5}, {6, 6, 6});
  const auto empty = glue(lower, api::BodyHandle{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, api::KernelErrorKind::WrongBodyKind);
  const cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  for (const auto& other : {upper, far}) {
    const auto r = glue(lower, other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), api::KernelError::cancelled());
  }
}

// A pin of radius r standing on a 100 long pin of its radius, turned about
// their axis: its bottom corners stand r * turn from the lower pin's top
// corners, within the match tolerance (1e-3 here), and take them. Brought
// along the rim to them, its four seams' lines would cut into its side by
// r * turn^2 / 8 halfway up (4e-6 for r 0.02 and turn 0.04): the glued
// body was valid and measured 2.3% low. Where the lines would cut in, the
// glue leaves the pins to the Boolean; where they stay within a millionth
// of their length of the side, it glues them, exactly.
TEST(Glue, PinOnATurnedPinKeepsItsSeamsOnItsSide) {
  struct Case {
    double r;
    double turn;
    bool glued;
  };
  const Case cases[] = {{0.02, 0.04, false}, {0.002, 0.4, false}, {0.005, 0.1, false}, {0.002, 0.04, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "r=" << c.r << " turn=" << c.turn);
    const auto lower = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, c.r, 100).value();
    const double cos = std::cos(c.turn);
    const double sin = std::sin(c.turn);
    const auto upper = modeling::transform_body(modeling::make_cylinder({0, 0, 100}, {0, 0, 1}, c.r, 1).value(),
                                                core::Matrix4{{cos, -sin, 0, 0}, {sin, cos, 0, 0}, {0, 0, 1, 0},
                                                              {0, 0, 0, 1}})
                           .value();
    const double exact = std::numbers::pi * c.r * c.r * 101;
    const auto g = glue(lower, upper);
    ASSERT_TRUE(g) << g.error().message;
    ASSERT_EQ(g->has_value(), c.glued);
    if (c.glued) {
      EXPECT_TRUE(adapter::check_solid_validity(test::solid(**g)).valid);
      EXPECT_LE(test::edges_off_faces(**g).inside, 1e-6);
      EXPECT_LE(test::edge_ends_off_vertices(**g), 1e-15);
      EXPECT_NEAR(adapter::body_mass_properties(**g)->volume, exact, 1e-12 * exact);
    } else {
      const auto u = test::boolean_outcome(lower, upper, BooleanOp::Union);
      ASSERT_TRUE(u.volume) << u.problem;
      EXPECT_NEAR(*u.volume, exact, 1e-9 * exact);
    }
  }
}

// A pin of radius 0.02 standing on a 100 long pin wider by dr, within the
// match tolerance (1e-3 here): its bottom corners took the wider rim's, off
// its side, whose boundary then ran off its cylinder. The glued body was
// valid and lost the step between the rims: 0.8% small for dr 5e-4, 4e-4
// to 7e-4 for dr 3e-5 to 3e-4. The glue now leaves such pins to the
// Boolean, which has the step down to 5e-11 of the model (5e-7, then 5e-8
// and, while the Boolean's floor stood at 2e-10, 1e-8 here had been glued,
// their ring lost); a corner closer to the side is still glued, as the
// Boolean measures it.
TEST(Glue, PinOnAWiderPinKeepsItsCornersOnItsSide) {
  constexpr double kRadius = 0.02;
  struct Case {
    double dr;
    bool glued;
  };
  const Case cases[] = {{5e-4, false}, {1e-4, false}, {3e-5, false}, {5e-7, false}, {5e-8, false}, {1e-8, false},
                        {2e-9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dr=" << c.dr);
    const auto lower = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius + c.dr, 100).value();
    const auto upper = modeling::make_cylinder({0, 0, 100}, {0, 0, 1}, kRadius, 1).value();
    const auto g = glue(lower, upper);
    ASSERT_TRUE(g) << g.error().message;
    ASSERT_EQ(g->has_value(), c.glued);
    const auto u = test::boolean_outcome(lower, upper, BooleanOp::Union);
    ASSERT_TRUE(u.volume) << u.problem;
    if (c.glued) {
      EXPECT_TRUE(adapter::check_solid_validity(test::solid(**g)).valid);
      EXPECT_NEAR(adapter::body_mass_properties(**g)->volume, *u.volume, 1e-12 * *u.volume);
    } else {
      const double exact = std::numbers::pi * ((kRadius + c.dr) * (kRadius + c.dr) * 100 + kRadius * kRadius);
      EXPECT_NEAR(*u.volume, exact, 1e-9 * exact);
    }
  }
}

}  // namespace
}  // namespace lv::boolean
