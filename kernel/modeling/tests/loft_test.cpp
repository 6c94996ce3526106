/*
 * Checks plain lofts and check_swept_solid, the step that turns prepared sections into a verified
 * solid. The shape tests loft simple outlines whose volume has a closed formula and compare
 * volume, face count and surface kinds. The later tests fill a SkinInput, through build_loft or by
 * hand, and pass it straight to check_swept_solid, which gets malformed data past the preparation
 * and shows which fault is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/swept_solid.hpp"
#include "kernel/modeling/tests/swept_test_support.hpp"

namespace lv::modeling {
namespace {

using testing::circle;
using testing::expect_swept_solid;
using testing::profile_at;
using testing::rectangle;
using testing::surface_kinds;

using lv::core::kPi;
constexpr double kFlat = 5e-4;
// The looser tolerance, used for the smooth loft through three circles; the other volume checks
// use kFlat.
constexpr double kAroundArcs = 1e-2;

TEST(Loft, ShiftedRectanglesGivePlanarSides) {
  // Shifting the top by 7 only shears the box, so the volume stays 20 * 10 * 30 = 6000. Opposite
  // edges stay parallel, which keeps the four sides flat.
  const auto body = loft({profile_at(0, rectangle(0, 0, 20, 10)), profile_at(30, rectangle(7, 0, 20, 10))}, false);
  expect_swept_solid(body, 6000.0, kFlat, 6);
  EXPECT_EQ(surface_kinds(*body), (std::map<std::string, std::size_t>{{"plane", 6}}));
}

TEST(Loft, CoaxialCirclesGiveBandsOfRevolution) {
  const auto frustum = loft({profile_at(0, circle(0, 0, 10)), profile_at(20, circle(0, 0, 5))}, false);
  // Frustum formula: height / 3 times (10^2 + 10 * 5 + 5^2) = 175, times pi. The circle is split
  // into four arcs, giving four bands and two caps.
  expect_swept_solid(frustum, kPi * 20 * 175 / 3, kFlat, 6);
  EXPECT_EQ(surface_kinds(*frustum), (std::map<std::string, std::size_t>{{"plane", 2}, {"revolution", 4}}));

  const auto cylinder = loft({profile_at(0, circle(0, 0, 4)), profile_at(10, circle(0, 0, 4))}, false);
  expect_swept_solid(cylinder, kPi * 16 * 10, kFlat, 6);
  // Equal radii still give surfaces of revolution, not a kind of their own. If the key were
  // missing, the map would yield 0 and the comparison would fail.
  EXPECT_EQ(surface_kinds(*cylinder)["revolution"], 4u);
}

TEST(Loft, ThreeEqualCirclesGiveOneSmoothCylinder) {
  const auto body = loft({profile_at(0, circle(0, 0, 4)), profile_at(10, circle(0, 0, 4)),
                          profile_at(30, circle(0, 0, 4))},
                         false);
  expect_swept_solid(body, kPi * 16 * 30, kAroundArcs, 6);
  // One side per arc running through all three sections. Separate rows between neighbours would
  // give 8 sides instead of 4.
  EXPECT_EQ(surface_kinds(*body)["nurbs"], 4u);
  for (const auto& f : testing::all_faces(*body)) {
    const geometry::Surface s = f.surface();
    if (const auto* n = std::get_if<geometry::NurbsSurface>(&s)) {
      // Cubic across the sections, although there are only three of them.
      EXPECT_EQ(geometry::bspline_surface_degrees(*n).second, 3u);
      // The side is the cylinder itself, not an approximation of it.
      for (const auto& row : n->control_points) {
        // The control points of an exact arc lie on the circle or outside it, at 4 or at the
        // corner 4 * sqrt(2), about 5.66. One closer to the axis would mean that the side dips in
        // between the sections.
        for (const auto& h : row) EXPECT_GE(std::hypot(h.x / h.w, h.y / h.w), 4.0 - 1e-9);
      }
    }
  }
}

TEST(Loft, TriangleToSquareMatchesAtCommonParameters) {
  const double s3 = std::sqrt(3.0);
  const auto body = loft({profile_at(0, testing::polygon({{-1, -s3 / 3}, {1, -s3 / 3}, {0, 2 * s3 / 3}})),
                          profile_at(10, rectangle(-1, -1, 2, 2))},
                         false);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  testing::expect_valid(*body, true);
  // Two caps and six sides. Cutting both outlines at thirds and at quarters leaves the breaks 0,
  // 1/4, 1/3, 1/2, 2/3 and 3/4, so each loop ends up with six matching pieces.
  EXPECT_EQ(testing::all_faces(*body).size(), 8u);
  EXPECT_TRUE(testing::mesh_report(*body).closed);
}

TEST(Loft, HolesAndRuledBreaks) {
  // A square tube with a round hole: every loop gets its own row of sides.
  const auto tube = loft({profile_at(0, rectangle(-5, -5, 10, 10), {circle(0, 0, 2)}),
                          profile_at(10, rectangle(-5, -5, 10, 10), {circle(0, 0, 2)})},
                         false);
  // Four sides outside, four around the hole and two caps make 10; the hole's area, 4 * pi, comes
  // off the square's 100.
  expect_swept_solid(tube, (100 - kPi * 4) * 10, kFlat, 10);
  // Ruled through three sections: two rows of planar sides.
  const auto ruled = loft({profile_at(0, rectangle(0, 0, 10, 10)), profile_at(10, rectangle(1, 1, 8, 8)),
                           profile_at(20, rectangle(0, 0, 10, 10))},
                          true);
  // Half of the body: height / 3 times both areas and their geometric mean, sqrt(100 * 64) = 80.
  // The middle section keeps two rows of four sides apart, hence 10 faces with the caps.
  const double frustum = 10.0 / 3 * (100 + 64 + 80);
  expect_swept_solid(ruled, 2 * frustum, kFlat, 10);
}

TEST(Loft, PreparationFailuresCarryTheLoftPrefix) {
  const auto one = loft({profile_at(0, rectangle(0, 0, 1, 1))}, false);
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().message, "loft: a loft needs at least 2 sections (got 1)");
  EXPECT_EQ(one.error().kind, api::KernelErrorKind::InvalidArgument);
  EXPECT_EQ(one.error().hint, std::nullopt);
  // The position alone decides: two circles of different radius in one plane are still refused.
  const auto same = loft({profile_at(0, circle(0, 0, 2)), profile_at(0, circle(0, 0, 1))}, false);
  EXPECT_EQ(same.error().message, "loft: sections 0 and 1 are at the same position");
}

TEST(CheckSweptSolid, CancellationWinsOverAFinishedSkin) {
  // Prepared before the token is in force and valid in itself, so the error can come only from the
  // cancellation inside check_swept_solid.
  const auto input = *sections::build_loft({profile_at(0, rectangle(0, 0, 2, 2)), profile_at(3, rectangle(0, 0, 2, 2))},
                                           false);
  cancel::CancelToken token;
  token.cancel();
  const auto r = cancel::run_with_cancel_token(token, [&] { return check_swept_solid(input); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "the operation was cancelled");
  EXPECT_EQ(r.error().kind, api::KernelErrorKind::Cancelled);
}

TEST(CheckSweptSolid, MalformedInputsAreRefused) {
  sections::SkinInput one_segment;
  // Out along x and back again: no area, but closed and with two segments, just enough to get past
  // the segment count.
  const sections::SectionLoop two_lines{sections::segment::Line{{0, 0, 0}, {1, 0, 0}},
                                        sections::segment::Line{{1, 0, 0}, {0, 0, 0}}};
  // One cubic that ends where it starts: closed, yet a single segment, so the count is what fails.
  const sections::SectionLoop single{sections::segment::Cubic{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}};
  one_segment.sections = sections::skin_sections_from_loops({{single}, {single}});
  one_segment.sections[1].transform = core::Matrix4::from_translation({0, 0, 1});
  one_segment.breaks = {true, true};
  one_segment.params = {0, 1};
  const auto r = check_swept_solid(one_segment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "section 0 loop 0 has fewer than two segments");

  // The copy keeps the breaks and params set above and swaps in the two-line loops, so the segment
  // count no longer hides the complaint about the closed skin.
  sections::SkinInput closed = one_segment;
  closed.sections = sections::skin_sections_from_loops({{two_lines}, {two_lines}});
  closed.closed = true;
  EXPECT_EQ(check_swept_solid(closed).error().message,
            "a closed skin needs a break between its first and last sections");

  sections::SkinInput gap = one_segment;
  const double m = 1.0;  // the skin scale of these points
  // Replacing the sections also drops the translation set on the second one, so these points carry
  // their height z = 1 themselves. The last line of the lower loop ends at y = 2e-7 instead of 0.
  gap.sections = sections::skin_sections_from_loops(
      {{sections::SectionLoop{sections::segment::Line{{0, 0, 0}, {1, 0, 0}}, sections::segment::Line{{1, 0, 0}, {1, 1, 0}},
                              sections::segment::Line{{1, 1, 0}, {0, 1, 0}},
                              sections::segment::Line{{0, 1, 0}, {0, 2e-7 * m, 0}}}},
       {sections::SectionLoop{sections::segment::Line{{0, 0, 1}, {1, 0, 1}}, sections::segment::Line{{1, 0, 1}, {1, 1, 1}},
                              sections::segment::Line{{1, 1, 1}, {0, 1, 1}},
                              sections::segment::Line{{0, 1, 1}, {0, 0, 1}}}}});
  EXPECT_EQ(check_swept_solid(gap).error().message, "section 0 loop 0 is not closed at segment 3");
  // Only this end point changes. A gap of 2e-7 is refused and one of 0.5e-7 is accepted, so the
  // limit for a closed loop lies between them at this scale.
  std::get<sections::segment::Line>(gap.sections[0].loops[0][3]).to = {0, 0.5e-7 * m, 0};
  EXPECT_TRUE(check_swept_solid(gap).has_value());
}

}  // namespace
}  // namespace lv::modeling
