#include <gtest/gtest.h>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/glue.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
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

}  // namespace
}  // namespace lv::boolean
