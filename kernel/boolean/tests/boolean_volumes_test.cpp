// Boolean results on configurations that once went wrong, each against the
// volume of its closed form: valid solids within 1e-6 of it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

constexpr double kVolumeTolerance = 1e-6;

api::BodyHandle box(Point3 a, Point3 b) { return modeling::make_box(a, b).value(); }

struct Expected {
  BooleanOp op;
  double volume;
};

// Each operation of a and b gives a valid solid of the expected volume.
void expect_volumes(const api::BodyHandle& a, const api::BodyHandle& b, std::initializer_list<Expected> cases) {
  for (const Expected& c : cases) {
    SCOPED_TRACE(std::string(boolean_op_word(c.op)));
    const auto r = boolean(a, b, c.op);
    ASSERT_TRUE(r) << r.error().message;
    const auto report = adapter::check_solid_validity(test::solid(*r));
    EXPECT_TRUE(report.valid) << report.problem.value_or("");
    const auto props = adapter::body_mass_properties(*r);
    ASSERT_TRUE(props);
    EXPECT_NEAR(props->volume, c.volume, kVolumeTolerance);
  }
}

// A cube and a box overlapping it by a thin slab: small results are right,
// not implausible, and none of them is empty.
TEST(BooleanVolumes, ThinIntersections) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  for (const double overlap : {0.1, 0.01, 0.001, 0.0001}) {
    SCOPED_TRACE(testing::Message() << "overlap " << overlap);
    const auto slab = box({10 - overlap, 2, 2}, {15, 8, 8});
    expect_volumes(cube, slab, {{BooleanOp::Intersect, overlap * 36}});
  }
}

// The finest rung of the 1e-4 slab runs unscaled at 2e-6 of the diagonal:
// ends matched within 1e-4 there joined the slab's crossing lines to its
// inner corners, and a valid solid of half the slab came back.
TEST(BooleanVolumes, ThinSlabAtTheFinestUnscaledRung) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto slab = box({9.9999, 2, 2}, {15, 8, 8});
  const double d = core::magnitude(Vector3{15, 10, 10});
  const auto r = pipeline_intersect(2e-6 * d, test::solid(cube), test::solid(slab));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_NEAR(solid_volume(r->boundaries, 0.001), 0.0036, 1e-9);
}

// A tool that holds the whole body leaves nothing: an empty body, which a
// feature reports as having removed the whole body.
TEST(BooleanVolumes, CutByAToolThatContainsTheBody) {
  const auto r = boolean(box({-1, -1, -1}, {1, 1, 1}), box({-5, -5, -5}, {5, 5, 5}), BooleanOp::Cut);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(test::solid(*r).boundaries.empty());
}

// A cube and its copy turned by 0.5 rad about their shared vertical edge
// x = y = 10: the copy's side through that edge lies inside the cube and
// touches it only along the edge, its neighbour outside likewise; top and
// bottom lie in the cube's planes.
TEST(BooleanVolumes, CubeAndItsCopyTurnedAboutASharedEdge) {
  const double c = std::cos(0.5);
  const double s = std::sin(0.5);
  const Vector3 t{6.0184297671383025, -3.5700810049457576, 0};
  core::Matrix4 turn = core::Matrix4::identity();
  turn.x = {c, s, 0, 0};
  turn.y = {-s, c, 0, 0};
  turn.w = {t.x, t.y, t.z, 1};
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto copy = modeling::transform_body(cube, turn).value();
  // The common square: the copy's corner (0, 10) turned, where its side from
  // there to its corner (0, 0) crosses y = 0, then (10, 0) and (10, 10).
  const double px = -10 * s + t.x;
  const double py = 10 * c + t.y;
  const double qx = px + (t.x - px) * py / (py - t.y);
  const core::Point2 square[] = {{px, py}, {qx, 0}, {10, 0}, {10, 10}};
  double twice = 0;
  for (std::size_t i = 0; i < 4; ++i) twice += core::cross(square[i] - core::Point2{}, square[(i + 1) % 4] - core::Point2{});
  const double area = 0.5 * twice;
  expect_volumes(cube, copy,
                 {{BooleanOp::Union, 2000 - 10 * area},
                  {BooleanOp::Cut, 1000 - 10 * area},
                  {BooleanOp::Intersect, 10 * area}});
}

}  // namespace
}  // namespace lv::boolean
