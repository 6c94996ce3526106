#include <gtest/gtest.h>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/glue.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/matrix.hpp"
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
