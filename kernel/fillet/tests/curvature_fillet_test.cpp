/*
 * Runs curvature_continuous_fillet on boxes and a cylinder and checks the body, the notes or the
 * exact error it returns. Edges are selected by number, which is their position in shell_edge_list
 * of the body's faces, so a test either takes whole ranges or looks a number up from end points.
 * Successful results are judged by validity, watertightness and volume, since the volume tells
 * this profile from a circular one. Failed results are compared by message, hint and kind, which
 * also fixes the order in which the arguments are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet::test {
namespace {

api::BodyHandle box_of(Point3 a, Point3 b) { return modeling::make_box(a, b).value(); }

// The id of the body's edge from a to b, either way round.
std::uint32_t edge_id_between(const api::BodyHandle& body, Point3 a, Point3 b) {
  const auto edges = shell_edge_list(shell_faces(body));
  // The edge is first found by its end points and then matched by identity, because an id is
  // nothing more than an index into this list. It therefore belongs to this body only.
  const auto wanted = edge_between(shell_faces(body), a, b);
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (edges[i].same(wanted)) return static_cast<std::uint32_t>(i);
  // Throwing makes a wrong pair of points fail the test instead of blending some other edge.
  throw std::runtime_error("edge not numbered");
}

TEST(CurvatureContinuousFillet, TwelveBoxEdgesNoteTheirCornerPatches) {
  const auto box = box_of({0, 0, 0}, {100, 60, 40});
  std::vector<std::uint32_t> ids(12);
  // A box has 12 edges, so ids 0 to 11 select every one.
  for (std::uint32_t i = 0; i < 12; ++i) ids[i] = i;
  const auto result = curvature_continuous_fillet(box, ids, 5);
  // This must be an ASSERT: the lines below dereference the result, which holds no body after an
  // error.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // With every edge selected, three blends meet at each of the 8 box corners. The whole list is
  // compared, so one note sums up all the corners and no other may appear.
  EXPECT_EQ(result->notes,
            std::vector<std::string>{"8 corner patch(es) where blends meet are tangent-continuous (G1), not curvature-continuous"});
  modeling::testing::expect_valid(result->body, true);
  modeling::testing::expect_watertight(result->body);
  const double v = body_volume(result->body);
  EXPECT_LT(v, 240000.0);
  // This bound is the box with circular fillets of radius 5. The inner box 90 x 50 x 30 gives
  // 135000, its six face slabs 87000, the quarter cylinders along the edges pi * 25 * 170 =
  // 13351.77 and the corner sphere 523.60, together 235875.37.
  EXPECT_GT(v, 235875.3676);  // the circular fillets remove more
}

TEST(CurvatureContinuousFillet, OneEdgeHasNoNote) {
  const auto box = box_of({0, 0, 0}, {100, 60, 40});
  const std::uint32_t id = edge_id_between(box, {0, 0, 40}, {100, 0, 40});
  const auto result = curvature_continuous_fillet(box, std::vector<std::uint32_t>{id}, 5);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->notes.empty());
  modeling::testing::expect_valid(result->body, true);
  modeling::testing::expect_watertight(result->body);
  // The blend removes 250 over an edge 100 long, a cross-section of 2.5, which is r * r / 10 for r
  // = 5. A circular fillet would remove about 536.5, far outside the tolerance of about 2.4.
  EXPECT_NEAR(body_volume(result->body), 239750.0, 239750.0 * 1e-5);
  // The input is untouched.
  EXPECT_NEAR(body_volume(box), 240000.0, 1e-6);
  // The edge named twice is blended once.
  const auto twice = curvature_continuous_fillet(box, std::vector<std::uint32_t>{id, id}, 5);
  ASSERT_TRUE(twice.has_value()) << twice.error().message;
  modeling::testing::expect_valid(twice->body, true);
  EXPECT_NEAR(body_volume(twice->body), 239750.0, 239750.0 * 1e-5);
}

TEST(CurvatureContinuousFillet, RefusalsAndArgumentChecks) {
  const auto box = box_of({0, 0, 0}, {10, 10, 10});
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value();
  // The ids run over the cylinder's own edge list, so the selection is in range and includes the
  // curved rims. The refusal then comes from the shape of the edges, not from the numbers.
  const std::vector<std::uint32_t> all_cylinder_edges = [&] {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < shell_edge_list(shell_faces(cylinder)).size(); ++i) ids.push_back(i);
    return ids;
  }();
  struct Case {
    const char* name;
    api::BodyHandle body;
    std::vector<std::uint32_t> ids;
    double radius;
    std::string message;
    // An empty hint is compared as well, so a case with nullopt demands that the error carries
    // none.
    std::optional<std::string> hint;
    api::KernelErrorKind kind;
  };
  const std::string profile_hint =
      "curvature-continuous fillets currently support straight edges between flat faces; use the circular profile "
      "for curved faces or edges";
  // Rows with two faults pin the order of checks: radius 0 with no edges reports the radius. In
  // {3, 12} the valid id 3 does not hide 12, the first number past the last edge. A radius of 1e-6
  // is refused although it is above zero. The last row leaves its message empty, which makes the
  // loop compare only the prefix.
  const std::vector<Case> cases = {
      {"zero radius before the selection", box, {}, 0, "curvature-continuous fillet: radius must be positive (got 0)",
       std::nullopt, api::KernelErrorKind::InvalidArgument},
      {"radius 1e-6", box, {0}, 1e-6, "curvature-continuous fillet: radius must be positive (got 0.000001)",
       std::nullopt, api::KernelErrorKind::InvalidArgument},
      {"NaN radius", box, {0}, std::numeric_limits<double>::quiet_NaN(),
       "curvature-continuous fillet: radius must be positive (got NaN)", std::nullopt,
       api::KernelErrorKind::InvalidArgument},
      {"no edges", box, {}, 1, "curvature-continuous fillet: no edges selected", std::nullopt,
       api::KernelErrorKind::InvalidArgument},
      {"id out of range", box, {3, 12}, 1, "curvature-continuous fillet: edge id 12 out of range (body has 12 edges)",
       std::nullopt, api::KernelErrorKind::InvalidArgument},
      {"curved edges", cylinder, all_cylinder_edges, 2,
       "curvature-continuous fillet: not supported for this edge selection (a selected edge is not straight)",
       profile_hint, api::KernelErrorKind::MeshOnlyBody},
      {"too large", box, {0}, 11, "", "use a smaller radius", api::KernelErrorKind::InvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = curvature_continuous_fillet(c.body, c.ids, c.radius);
    ASSERT_FALSE(result.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message);
    } else {
      // Only the start of the text is fixed here; what follows the prefix may change without
      // breaking the test.
      EXPECT_TRUE(result.error().message.starts_with("curvature-continuous fillet failed: ")) << result.error().message;
    }
    EXPECT_EQ(result.error().hint, c.hint);
    EXPECT_EQ(result.error().kind, c.kind);
  }
  // Not a solid: solid_of's refusal unchanged.
  const auto face = curvature_continuous_fillet(api::BodyHandle{}, std::vector<std::uint32_t>{0}, 1);
  ASSERT_FALSE(face.has_value());
  EXPECT_EQ(face.error(), topology::solid_of(api::BodyHandle{}).error());
}

TEST(CurvatureContinuousFillet, IdsAreCheckedInsideTheGuard) {
  // A token already set turns even an id out of range into the cancellation.
  const auto box = box_of({0, 0, 0}, {1, 1, 1});
  cancel::CancelToken token;
  token.cancel();
  // The box is built before the token takes effect, so only the fillet call runs under the
  // cancellation. The scope object has to live until that call returns.
  const cancel::ScopedCancelToken scope(token);
  // The box has 12 edges, so id 99 would be an InvalidArgument if the ids were looked at before
  // the token.
  const auto result = curvature_continuous_fillet(box, std::vector<std::uint32_t>{99}, 0.1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::fillet::test
