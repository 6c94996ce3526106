// Draft: tilted sides of the cube, the refusals in their order, running ids
// over several shells, and the guard.

#include "kernel/adapter/draft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/adapter/shell.hpp"
#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/adapter/tests/shell_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using Ids = std::vector<std::uint32_t>;
using lv::core::kNaN;
constexpr double inf = std::numeric_limits<double>::infinity();

// Faces 0 bottom, 1 y = 0, 2 x = 10, 3 y = 10, 4 x = 0, 5 top.
api::BodyHandle cube() { return testing::box({0, 0, 0}, {10, 10, 10}); }

TEST(Draft, TiltedCubeSides) {
  const double tan5 = std::tan(5 * std::numbers::pi / 180);
  struct Case {
    const char* name;
    Ids faces;
    double angle;
    Point3 neutral;
    double volume;
  };
  const Case cases[] = {
      {"face 2 at 5", {2}, 5, {0, 0, 0}, 1000 - 500 * tan5},
      {"face 2 at -5", {2}, -5, {0, 0, 0}, 1000 + 500 * tan5},
      {"neutral plane halfway", {2}, 5, {0, 0, 5}, 1000},
      // The integral of (10 - 2 z tan 5)^2 over z in [0, 10].
      {"four sides", {1, 2, 3, 4}, 5, {0, 0, 0}, 1000 - 2000 * tan5 + 4000.0 / 3 * tan5 * tan5},
      {"zero angle", {1, 2, 3, 4}, 0, {0, 0, 0}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drafted = draft(cube(), c.faces, {0, 0, 1}, c.angle, c.neutral);
    ASSERT_TRUE(drafted) << drafted.error().message;
    EXPECT_NEAR(testing::volume(*drafted), c.volume, c.volume * 1e-9);
    testing::expect_sound(*drafted);
  }
  EXPECT_NEAR(1000 - 2000 * tan5 + 4000.0 / 3 * tan5 * tan5, 835.2284, 1e-4);
  // The bottom edge of face 2 stays; its top edge moves in by 10 tan 5.
  const auto one = draft(cube(), Ids{2}, {0, 0, 1}, 5, {0, 0, 0});
  ASSERT_TRUE(one);
  double top_x = 0, bottom_x = 0;
  for (const Point3& p : testing::vertex_points(*one)) {
    if (std::abs(p.z - 10) < 1e-9) top_x = std::max(top_x, p.x);
    if (std::abs(p.z) < 1e-9) bottom_x = std::max(bottom_x, p.x);
  }
  EXPECT_NEAR(bottom_x, 10, 1e-12);
  EXPECT_NEAR(top_x, 10 - 10 * tan5, 1e-12);
  // Zero degrees: the same vertices.
  const auto flat = draft(cube(), Ids{1, 2, 3, 4}, {0, 0, 1}, 0, {0, 0, 0});
  ASSERT_TRUE(flat);
  EXPECT_EQ(testing::vertex_points(*flat), testing::vertex_points(cube()));
}

TEST(Draft, Refusals) {
  const std::string hint(kDraftHint);
  struct Case {
    const char* name;
    api::BodyHandle body;
    Ids faces;
    core::Vector3 pull;
    double angle;
    std::string message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"no faces", cube(), {}, {0, 0, 1}, 5, "draft: no faces selected", std::nullopt},
      {"89", cube(), {2}, {0, 0, 1}, 89, "draft angle must be between -89 and 89 degrees (got 89)", std::nullopt},
      {"-89", cube(), {2}, {0, 0, 1}, -89, "draft angle must be between -89 and 89 degrees (got -89)", std::nullopt},
      {"NaN angle", cube(), {2}, {0, 0, 1}, kNaN, "draft angle must be between -89 and 89 degrees (got NaN)",
       std::nullopt},
      {"zero pull", cube(), {2}, {0, 0, 0}, 5, "draft pull direction must be non-zero", std::nullopt},
      {"NaN pull", cube(), {2}, {0, kNaN, 1}, 5, "draft pull direction must be non-zero", std::nullopt},
      {"infinite pull", cube(), {2}, {0, 0, inf}, 5, "draft pull direction must be non-zero", std::nullopt},
      {"top along the pull", cube(), {2, 5}, {0, 0, 1}, 5,
       "draft: face 5 is perpendicular to the pull direction and cannot be drafted", hint},
      {"cylinder side", testing::revolved_cylinder(5, 10), {1}, {0, 0, 1}, 5,
       "draft: face 1 is not planar; only planar faces can be drafted", hint},
      {"repeated id", cube(), {2, 2}, {0, 0, 1}, 5, "draft: face ids out of range (body has 6 faces)", hint},
      {"id past the end", cube(), {2, 6}, {0, 0, 1}, 5, "draft: face ids out of range (body has 6 faces)", hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = draft(c.body, c.faces, c.pull, c.angle, {0, 0, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, api::KernelErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().hint, c.hint);
  }
  // Just inside the limits passes the checks.
  EXPECT_TRUE(draft(cube(), Ids{2}, {0, 0, 1e-12}, 5, {0, 0, 0}).has_value());
  const auto steep = draft(cube(), Ids{2}, {0, 0, 1}, 88.999, {0, 0, 10});
  EXPECT_TRUE(steep || !steep.error().message.starts_with("draft angle")) << steep.error().message;
}

TEST(Draft, RunningIdsCrossShells) {
  // The hollowed cube has two shells of six faces: id 6 is the inner
  // bottom, 8 the inner wall at x = 9 (faces keep the outer order).
  const auto hollow = shell(cube(), Ids{}, 1);
  ASSERT_TRUE(hollow);
  const auto drafted = draft(*hollow, Ids{2, 8}, {0, 0, 1}, 5, {0, 0, 0});
  ASSERT_TRUE(drafted) << drafted.error().message;
  const double tan5 = std::tan(5 * std::numbers::pi / 180);
  // Outer loses 500 tan 5. The inner wall x = 9 faces into the void; tilted
  // toward the pull about z = 0 it runs along x = 9 + z tan 5 over z in
  // [1, 9], so the void gains 8 (81 - 1) / 2 tan 5.
  const double outer = 1000 - 500 * tan5;
  const double inner = 512 + 8 * (81 - 1) / 2.0 * tan5;
  EXPECT_NEAR(testing::volume(*drafted), outer - inner, 1e-6);
  testing::expect_sound(*drafted);
  EXPECT_EQ(draft(*hollow, Ids{12}, {0, 0, 1}, 5, {0, 0, 0}).error().message,
            "draft: face ids out of range (body has 12 faces)");
}

TEST(Draft, GuardAndBodyKinds) {
  const auto mesh_only = draft(testing::mesh_only_body(), Ids{0}, {0, 0, 1}, 5, {0, 0, 0});
  ASSERT_FALSE(mesh_only);
  EXPECT_EQ(mesh_only.error().kind, api::KernelErrorKind::MeshOnlyBody);
  const auto crashed = draft(testing::broken_edge_body(), Ids{0}, {1, 0, 1}, 5, {0, 0, 0});
  ASSERT_FALSE(crashed);
  EXPECT_TRUE(crashed.error().message.starts_with("kernel crashed during draft: ")) << crashed.error().message;
  const api::BodyHandle body = cube();
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  const auto cancelled = draft(body, Ids{2}, {0, 0, 1}, 5, {0, 0, 0});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "the operation was cancelled");
}

}  // namespace
}  // namespace lv::adapter
