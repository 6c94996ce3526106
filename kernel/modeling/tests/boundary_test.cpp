/*
 * Exercises boundary_surface, which builds a solid through a row of sections with optional guides
 * and end conditions, both as a whole call and through its separate stages. The whole-call tests
 * check volume, face count, surface kinds or error text. The stage tests mostly run
 * sections::build_boundary_surface first and pass its result to fit_guide_column,
 * boundary_end_records or boundary_solid_from, so that a prepared input can be altered on the way.
 * Condition kinds are bare numbers, start before end, each followed by its weight: 0 is none, 1
 * normal, 2 tangent, and 3, like 2, needs a target body to continue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/boundary_columns.hpp"
#include "kernel/modeling/boundary_conditions.hpp"
#include "kernel/modeling/boundary_guides.hpp"
#include "kernel/modeling/boundary_solid.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/tests/swept_test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;
using geometry::KnotVec;
using testing::circle;
using testing::expect_swept_solid;
using testing::profile_at;
using testing::rectangle;
using testing::surface_kinds;

using lv::core::kPi;
using lv::core::kNaN;
using lv::core::kInf;
// Tolerance for the volumes given to expect_swept_solid, such as 10 * 10 * 20 = 2000 for the
// square prism.
constexpr double kVolume = 5e-4;

// Joins n points by n - 1 lines. The test is written i + 1 < size() because size() - 1 would wrap
// around for an empty list; zero or one point gives an empty curve.
sections::GuideCurve polyline(std::vector<Point3> points) {
  sections::GuideCurve g;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) g.push_back(sections::segment::Line{points[i], points[i + 1]});
  return g;
}

// One 10 by 10 square per height, each with a corner at x = y = 0. That corner is where the
// straight guides below pass and where the outline starts and closes.
std::vector<sections::PlanarProfile> squares(std::vector<double> heights) {
  std::vector<sections::PlanarProfile> out;
  for (double h : heights) out.push_back(profile_at(h, rectangle(0, 0, 10, 10)));
  return out;
}

TEST(BoundarySurface, SectionsWithoutGuidesOrConditions) {
  const auto prism = boundary_surface(0, 1, 0, 1, squares({0, 20}), {}, std::nullopt);
  // Six faces are the four walls, which stay nurbs even though they are flat, and the two planar
  // caps.
  expect_swept_solid(prism, 2000.0, kVolume, 6);
  EXPECT_EQ(surface_kinds(*prism), (std::map<std::string, std::size_t>{{"nurbs", 4}, {"plane", 2}}));
  const auto cylinder =
      boundary_surface(0, 1, 0, 1, {profile_at(0, circle(0, 0, 5)), profile_at(20, circle(0, 0, 5))}, {}, std::nullopt);
  // The volume is pi * 5^2 * 20 = 500 pi. Six faces again means that the circle contributes four
  // walls, not one.
  expect_swept_solid(cylinder, 500 * kPi, kVolume, 6);
}

TEST(BoundarySurface, AStraightGuideIsFollowedInTheFirstPass) {
  // The guide overshoots both end sections (z = -1 and 21 against 0 and 20), so it has to be
  // matched where it crosses them and not at its own ends.
  const auto guide = polyline({{0, 0, -1}, {0, 0, 21}});
  const auto prepared = sections::build_boundary_surface(squares({0, 10, 20}), {guide});
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  std::size_t steps = 0;
  const auto column = fit_guide_column(*prepared, 0, prepared->guides[0], 1e-7 * prepared->size, &steps);
  ASSERT_TRUE(column.has_value()) << column.error().message;
  // The step count equals the first pass exactly, so a straight guide must not trigger any
  // refinement.
  EXPECT_EQ(steps, kGuideFirstSteps);
  const auto body = boundary_surface(0, 1, 0, 1, squares({0, 10, 20}), {guide}, std::nullopt);
  expect_swept_solid(body, 2000.0, kVolume, 6);
}

TEST(BoundarySurface, ABulgingGuidePullsTheSeamOntoIt) {
  // Two circles r 5, 20 apart; the guide an arc through (7, 0, 10).
  const std::vector<sections::PlanarProfile> rings{profile_at(0, circle(0, 0, 5)), profile_at(20, circle(0, 0, 5))};
  const sections::GuideCurve guide{sections::segment::Arc{{5, 0, 0}, {7, 0, 10}, {5, 0, 20}}};
  const auto prepared = sections::build_boundary_surface(rings, {guide});
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->guides[0].vertex, 0u);
  // Both outlines have to start at the point the guide meets, (5, 0, 0) and (5, 0, 20); otherwise
  // the seam checked below would run elsewhere.
  for (std::size_t k = 0; k < 2; ++k) testing::expect_near(sections::segment_start(prepared->loops[k][0][0]), {5, 0, 20.0 * k}, 1e-9);

  const auto body = boundary_surface(0, 1, 0, 1, rings, {guide}, std::nullopt);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  testing::expect_valid(*body, true);
  EXPECT_TRUE(testing::mesh_report(*body).closed);
  // The seam from (5, 0, 0) to (5, 0, 20) lies on the guide's circle.
  const auto frame = *geometry::arc_from_three_points({5, 0, 0}, {7, 0, 10}, {5, 0, 20});
  // The arc rises 2 over a half chord of 10, so its radius is (10^2 + 2^2) / (2 * 2) = 26 and its
  // centre is (-19, 0, 10). The seam may stray from it by a hundred times the 1e-7 * size used as
  // the fitting tolerance in the test above.
  const double tolerance = 100 * 1e-7 * std::max(prepared->size, 1.0);
  std::size_t seams = 0;
  for (const auto& face : testing::all_faces(*body)) {
    for (const auto& wire : face.boundaries) {
      for (const auto& edge : wire.edges) {
        const Point3 a = edge.vertices[0].point();
        const Point3 b = edge.vertices[1].point();
        // Seams are recognised by their end points alone, running from the lower section to the
        // upper one; all other edges are skipped.
        if (core::distance(a, {5, 0, 0}) > 1e-9 || core::distance(b, {5, 0, 20}) > 1e-9) continue;
        for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
          const Point3 p = testing::curve_at(edge.curve(), t);
          EXPECT_NEAR(core::distance(p, frame.center), frame.radius, tolerance) << t;
          // Distance from the centre alone would accept any point of a sphere; y = 0 also holds
          // the seam in the arc's plane.
          EXPECT_NEAR(p.y, 0.0, tolerance);
        }
        ++seams;
      }
    }
  }
  // Without this the test would pass with nothing checked if no edge matched the end points.
  EXPECT_GT(seams, 0u);
}

TEST(BoundaryColumns, DegreesKnotsAndWeights) {
  const std::vector<Vector4> two{{0, 0, 0, 1}, {0, 0, 5, 1}};
  const auto straight = interpolate_boundary_column(std::vector<double>{0, 1}, two, std::nullopt, std::nullopt);
  ASSERT_TRUE(straight.has_value());
  ASSERT_EQ(straight->control_points.size(), 6u);
  // Six control points make one quintic piece. With no conditions they are evenly spaced, z = 0,
  // 1, 2, 3, 4, 5, so the column is a straight line at constant speed.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(straight->control_points[i].z, i, 1e-12);
  const std::vector<Vector4> three{{0, 0, 0, 1}, {0, 1, 5, 1}, {0, 0, 10, 1}};
  const auto bent = interpolate_boundary_column(std::vector<double>{0, 0.4, 1}, three, std::nullopt, std::nullopt);
  ASSERT_TRUE(bent.has_value());
  // Two quintic pieces share their joint: 5 * 2 + 1 = 11 points. The knots agree, 6 + 5 + 6 = 17,
  // less degree 5 and 1 gives 11.
  EXPECT_EQ(bent->control_points.size(), 11u);
  EXPECT_EQ(bent->knot_vec, (KnotVec{{0, 0, 0, 0, 0, 0, 0.4, 0.4, 0.4, 0.4, 0.4, 1, 1, 1, 1, 1, 1}}));
  // A start condition fixes the first and second derivatives there.
  const ColumnCondition start{{1, 0, 0, 0}, Vector4{0, 2, 0, 0}};
  const auto held = interpolate_boundary_column(std::vector<double>{0, 1}, two, start, std::nullopt);
  ASSERT_TRUE(held.has_value());
  const auto ders = geometry::bspline_curve_ders<3>(*held, 0.0);
  EXPECT_NEAR(ders[1].x, 1.0, 1e-12);
  EXPECT_NEAR(ders[2].y, 2.0, 1e-12);

  const std::vector<Vector4> thin{{0, 0, 0, 1}, {0, 0, 1, 0.01}};
  // The fourth component is the weight. A slope of -5 from weight 1 puts the second control weight
  // of the quintic at 1 - 5 / 5 = 0, although both sections have positive weights.
  const ColumnCondition drop{{0, 0, 0, -5}, std::nullopt};
  EXPECT_EQ(interpolate_boundary_column(std::vector<double>{0, 1}, thin, drop, std::nullopt).error().message,
            "boundary interpolation produced a non-positive weight (sections too different)");
  // Section parameters only 1e-7 apart are refused. Just the prefix is compared, so the wording
  // after it may change.
  EXPECT_EQ(interpolate_boundary_column(std::vector<double>{0, 1e-7}, two, std::nullopt, std::nullopt)
                .error()
                .message.rfind("boundary column: ", 0),
            0u);
}

TEST(BoundaryConditions, WeightsKindsAndTargets) {
  struct Case {
    std::uint64_t start;
    double start_weight;
    std::uint64_t end;
    double end_weight;
    const char* text;
  };
  // Each row gives kinds and weights with the first error expected. Where both ends are at fault,
  // as in the row with kind 2 twice, the start is reported. The last row shows that normal needs
  // no body while kind 3 does.
  const Case cases[] = {
      {1, 0, 0, 1, "the start condition weight must be positive"},
      {1, -1, 0, 1, "the start condition weight must be positive"},
      {1, kNaN, 0, 1, "the start condition weight must be positive"},
      {1, kInf, 1, 1, "the start condition weight must be positive"},
      {0, 1, 1, 0, "the end condition weight must be positive"},
      {2, 1, 2, 1,
       "the start condition continues a face of the target body, but there is no body yet (build the body first, or "
       "use \"normal\" / \"none\")"},
      {1, 1, 3, 1,
       "the end condition continues a face of the target body, but there is no body yet (build the body first, or "
       "use \"normal\" / \"none\")"},
  };
  for (const auto& c : cases) {
    const auto r = boundary_surface(c.start, c.start_weight, c.end, c.end_weight, squares({0, 20}), {}, std::nullopt);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.text);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  const auto prism = *sections::build_boundary_surface(squares({0, 20}), {});
  // 1e300 is positive and finite, unlike the weights refused in the table, yet the check on the
  // derived records still has to reject it.
  EXPECT_FALSE(check_record_weights(boundary_end_records(1, 1, 1, 1e300, prism, nullptr, 1e-5)).has_value());
  const auto normal = boundary_surface(1, 1, 1, 1, squares({0, 20}), {}, std::nullopt);
  expect_swept_solid(normal, 2000.0, kVolume, 6);

  // The obliquity factor: 1 straight above, 0.2 (not cos 80) at 80 degrees.
  const auto above = *sections::build_boundary_surface(squares({0, 20}), {});
  EXPECT_NEAR(boundary_end_records(1, 1, 0, 1, above, nullptr, 1e-5).front().factor, 1.0, 1e-12);
  // The upper square moves sideways by 20 * tan 80°, about 113.4. The cosine of that slant is
  // about 0.174, below the floor of 0.2, which is why the factor is compared exactly.
  const double shift = 20 * std::tan(80 * kPi / 180);
  const auto slanted =
      *sections::build_boundary_surface({profile_at(0, rectangle(0, 0, 10, 10)), profile_at(20, rectangle(shift, 0, 10, 10))}, {});
  EXPECT_EQ(boundary_end_records(1, 1, 0, 1, slanted, nullptr, 1e-5).front().factor, 0.2);

  // An outline inside a planar face of the target, away from its edges.
  const auto box = make_box({0, 0, 0}, {20, 20, 20});
  ASSERT_TRUE(box.has_value());
  // The box's top face spans 0 to 20 and this outline 5 to 15, so its edges lie 5 away from those
  // of the face and there is no wall to continue.
  const auto inside = boundary_surface(2, 1, 0, 1, {profile_at(20, rectangle(5, 5, 10, 10)), profile_at(30, rectangle(5, 5, 10, 10))},
                                       {}, *box);
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().message.rfind("the start section is not on the edge of a face: a tangent condition", 0), 0u)
      << inside.error().message;
  // On the top face's outline the boundary continues the walls.
  const auto walls = boundary_surface(2, 1, 0, 1, {profile_at(20, rectangle(0, 0, 20, 20)), profile_at(30, rectangle(5, 5, 10, 10))},
                                      {}, *box);
  ASSERT_TRUE(walls.has_value()) << walls.error().message;
  testing::expect_valid(*walls, true);
}

TEST(BoundaryConditions, GuidesMustLeaveTangentially) {
  // Square sections with a corner guide tilted by `degrees` outwards from
  // the normal (towards -y at the corner where the loop leaves along +x).
  const auto tilted = [](double degrees) {
    // The upper square shifts by the same offset as the guide's end, so the guide still meets its
    // corner and only the angle is tested. At 0.6 degrees the offset is about 0.21.
    const double off = 20 * std::tan(degrees * kPi / 180);
    return boundary_surface(1, 1, 0, 1, {profile_at(0, rectangle(0, 0, 10, 10)), profile_at(20, rectangle(0, -off, 10, 10))},
                            {polyline({{0, 0, 0}, {0, -off, 20}})}, std::nullopt);
  };
  // The accepted tilt ends somewhere between 0.4 and 0.6 degrees; these two calls bracket the
  // limit.
  EXPECT_TRUE(tilted(0.4).has_value()) << tilted(0.4).error().message;
  const auto steep = tilted(0.6);
  ASSERT_FALSE(steep.has_value());
  EXPECT_EQ(steep.error().message,
            "guide 0 leaves the start section at 0.6° to the surface the normal condition continues; guides must run "
            "tangent to it there (or use condition \"none\")");
}

TEST(BoundaryGuides, MonotonyAndCorrections) {
  sections::BoundarySkin skin;
  skin.params = {0, 10, 20};
  // The guide's parameters at the three sections are 0, 5 and 3: it would have to run backwards
  // between the last two.
  sections::BoundaryGuide back{polyline({{0, 0, 0}, {0, 0, 20}}), {0, 5, 3}, 0};
  EXPECT_EQ(fit_guide_column(skin, 0, back, 1e-6).error().message,
            "guide 0 cannot be matched smoothly to the sections (its spacing between sections is too uneven)");

  const auto square = *sections::profile_loop_segments(testing::plane_at(0), rectangle(0, 0, 2, 2));
  std::vector<sections::BoundaryGuide> guides{{{}, {}, 0}, {{}, {}, 2}};
  const std::vector<CorrectionRow> rows{{Vector4{2, 0, 0, 0}}, {Vector4{0, 4, 0, 0}}};
  const auto blended = vertex_corrections(square, guides, rows, 1);
  ASSERT_EQ(blended.size(), 4u);
  EXPECT_EQ(blended[0][0], (Vector4{2, 0, 0, 0}));
  // Vertex 1 lies halfway between the guides at 0 and 2, so it takes half of each: (2, 0) / 2 +
  // (0, 4) / 2 = (1, 2).
  EXPECT_EQ(blended[1][0], (Vector4{1, 2, 0, 0}));
  EXPECT_EQ(blended[2][0], (Vector4{0, 4, 0, 0}));
  // Vertex 3 is blended across the end of the loop, between the guide at 2 and the one at 0.
  EXPECT_EQ(blended[3][0], (Vector4{1, 2, 0, 0}));
  // One guide: its full correction everywhere.
  const auto one = vertex_corrections(square, std::vector<sections::BoundaryGuide>{{{}, {}, 1}}, {rows[0]}, 1);
  for (const auto& r : one) EXPECT_EQ(r[0], (Vector4{2, 0, 0, 0}));
  // Each value is the mean of two neighbouring inner knots for degree 2: (0 + 0) / 2, (0 + 1) / 2
  // and (1 + 1) / 2.
  EXPECT_EQ(normalised_greville(KnotVec{{0, 0, 0, 1, 1, 1}}, 2, 3), (std::vector<double>{0, 0.5, 1}));
}

TEST(BoundarySolid, ClosureGapsInvalidSolidsAndCancellation) {
  auto prepared = *sections::build_boundary_surface(squares({0, 20}), {});
  const double m = 20.0;  // the largest start-point coordinate
  // A reference into the prepared input, so each assignment to its end point changes what the next
  // boundary_solid_from call sees.
  auto& last = std::get<sections::segment::Line>(prepared.loops[0][0][3]);
  const BoundaryArguments none{};
  // The gap is 2e-7 * 20 = 4e-6 and is refused; the later one of 1e-6 is accepted. The closing
  // tolerance lies between them.
  last.to = {0, 2e-7 * m, 0};
  const auto gap = boundary_solid_from(prepared, none, std::nullopt);
  ASSERT_FALSE(gap.has_value());
  EXPECT_EQ(gap.error().message, "section 0 loop 0 is not closed at segment 3");
  last.to = {0, 0.5e-7 * m, 0};
  EXPECT_TRUE(boundary_solid_from(prepared, none, std::nullopt).has_value());

  // A loop of one segment would join its vertex to itself: refused before
  // any edge exists.
  auto single = *sections::build_boundary_surface(squares({0, 20}), {});
  for (auto& section : single.loops) {
    const Point3 a = sections::segment_start(section[0][0]);
    // The cubic ends where it starts, so the loop is closed and only its segment count can be at
    // fault.
    section[0] = {sections::segment::Cubic{a, a + Vector3{10, 0, 0}, a + Vector3{10, 10, 0}, a}};
  }
  const auto one = boundary_solid_from(single, none, std::nullopt);
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().message, "section 0 loop 0 has fewer than two segments");

  // Two sections at one place: a solid without volume.
  auto flat = *sections::build_boundary_surface(squares({0, 20}), {});
  flat.loops[1] = flat.loops[0];
  const auto solid = boundary_solid_from(flat, none, std::nullopt);
  // Building succeeds even without volume; it is checked_boundary_body that turns the solid down
  // and adds the hint.
  ASSERT_TRUE(solid.has_value()) << solid.error().message;
  const auto invalid = checked_boundary_body(*solid);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message.rfind("the boundary solid is invalid: ", 0), 0u);
  EXPECT_EQ(invalid.error().hint, std::string(kBoundaryHint));

  cancel::CancelToken token;
  token.cancel();
  const auto cancelled = cancel::run_with_cancel_token(
      token, [&] { return boundary_surface(0, 1, 0, 1, squares({0, 20}), {}, std::nullopt); });
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().message, "the operation was cancelled");
  EXPECT_EQ(cancelled.error().kind, api::KernelErrorKind::Cancelled);
  // The same cancelled token with a guide, so that the guided route also has to report the
  // cancellation.
  const auto guided = cancel::run_with_cancel_token(token, [&] {
    return boundary_surface(0, 1, 0, 1, squares({0, 20}), {polyline({{0, 0, -1}, {0, 0, 21}})}, std::nullopt);
  });
  EXPECT_EQ(guided.error().kind, api::KernelErrorKind::Cancelled);

  const auto prep_error = boundary_surface(0, 1, 0, 1, squares({0}), {}, std::nullopt);
  // A preparation error comes through with no operation name in front, unlike the "loft: " of the
  // loft.
  EXPECT_EQ(prep_error.error().message, "a boundary needs at least 2 sections (got 1)");
}

}  // namespace
}  // namespace lv::modeling
