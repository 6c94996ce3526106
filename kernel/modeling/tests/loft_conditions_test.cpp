/*
 * Checks lofts whose first or last section carries a condition on how the sides leave it: square
 * to the section, tangent to an existing body, or following that body's curvature too. Some tests
 * call loft_with_conditions and look at the finished body. Others walk its steps by hand:
 * build_loft prepares the sections, loft_end_frame gives direction and scale,
 * section_vertex_conditions works out the corners, and end_derivative_rows turns both into rows
 * for one curve. The frame must come first, since its direction feeds the vertex step. Failure
 * tests compare exact messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/derivative_rows.hpp"
#include "kernel/modeling/loft_end_conditions.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/section_curves.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/swept_solid.hpp"
#include "kernel/modeling/tests/swept_test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using testing::circle;
using testing::profile_at;
using testing::rectangle;

using lv::core::kNaN;
using lv::core::kInf;

// Start square from 0 to 10 at z = 0, end square from 2 to 8 at z = 10; rectangle takes a corner
// and a size.
std::vector<sections::PlanarProfile> two_squares() {
  return {profile_at(0, rectangle(0, 0, 10, 10)), profile_at(10, rectangle(2, 2, 6, 6))};
}

TEST(LoftWithConditions, RefusalsInOrder) {
  struct Case {
    // 0 is no condition, 1 is square to the section, 2 is tangent and 3 is curvature. Kinds 2 and
    // 3 need a body to refer to, which these cases do not supply.
    std::uint8_t start_kind;
    double start_weight;
    std::uint8_t end_kind;
    double end_weight;
    bool ruled;
    const char* text;
  };
  // The rows pin which complaint wins. {2, 1, 0, 0} lacks a body and has a bad end weight, and the
  // weight is reported, so weights are looked at before references. The weight of an end without a
  // condition still counts as soon as the other end has one.
  const Case cases[] = {
      {1, 1, 0, 1, true, "loft: start/end conditions need a smooth loft (ruled is off)"},
      {1, 1, 0, 0, false, "loft end condition: weight must be a positive number (got 0)"},
      {2, 1, 0, 0, false, "loft end condition: weight must be a positive number (got 0)"},
      {1, -1, 0, 1, false, "loft start condition: weight must be a positive number (got -1)"},
      {1, kNaN, 0, 1, false, "loft start condition: weight must be a positive number (got NaN)"},
      {0, kInf, 1, 1, false, "loft start condition: weight must be a positive number (got inf)"},
      {2, 1, 0, 1, false,
       "loft start condition: tangent and curvature conditions need an existing body whose face the start section is "
       "sketched on"},
      {0, 1, 3, 1, false,
       "loft end condition: tangent and curvature conditions need an existing body whose face the end section is "
       "sketched on"},
      {9, 1, 0, 1, false, "loft start condition: unknown condition kind 9"},
  };
  for (const auto& c : cases) {
    const auto r = loft_with_conditions(two_squares(), c.ruled, c.start_kind, c.start_weight, c.end_kind,
                                        c.end_weight, {});
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.text);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  // Without conditions no weight is looked at, and ruled is allowed.
  EXPECT_TRUE(loft_with_conditions(two_squares(), true, 0, 0, 0, kNaN, {}).has_value());
  // 5e-324 is the smallest positive double: a weight need only be greater than zero, with no
  // larger minimum.
  EXPECT_TRUE(loft_with_conditions(two_squares(), false, 1, 5e-324, 0, 1, {}).has_value());
  // A fault in the sections themselves keeps the plain "loft:" prefix, even when a condition was
  // asked for.
  const auto prep = loft_with_conditions({profile_at(0, rectangle(0, 0, 1, 1))}, false, 1, 1, 0, 1, {});
  EXPECT_EQ(prep.error().message, "loft: a loft needs at least 2 sections (got 1)");
}

TEST(LoftWithConditions, NormalConditionGivesScaledNormalRows) {
  const auto input = *sections::build_loft(two_squares(), false);
  // No reference face, the name used in messages, weight 2, and no curvature; the last is why the
  // curvature rows are absent further down.
  const LoftEndSpec spec{std::nullopt, "start", 2.0, false};
  const auto frame = loft_end_frame(input.sections, 0, 1, 10.0, 1.0, &spec);
  ASSERT_TRUE(frame.has_value());
  // The direction points from the start section towards its neighbour, here upwards from z = 0 to
  // z = 10.
  testing::expect_near(frame->direction, {0, 0, 1}, 1e-12);
  // Weight 2 times 10 gives 20, the length that the tangent rows below must show in z.
  EXPECT_EQ(frame->scale, 20.0);
  std::vector<geometry::NurbsCurve> curves;
  for (const auto& seg : input.sections[0].loops[0]) curves.push_back(**segment_to_curve(seg, input.sections[0].transform));
  // A curve of four control points: every entry is s x the normal.
  curves[0] = geometry::NurbsCurve{geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}},
                                   {{0, 0, 0, 1}, {3, 0, 0, 1}, {7, 0, 0, 1}, {10, 0, 0, 1}}};
  const auto vertices = section_vertex_conditions(spec, frame->direction, curves);
  ASSERT_TRUE(vertices.has_value());
  const auto rows = end_derivative_rows(*frame, *vertices, 0, curves[0]);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->tangent.size(), 4u);
  for (const auto& r : rows->tangent) {
    EXPECT_NEAR(r.x, 0.0, 1e-12);
    EXPECT_NEAR(r.z, 20.0, 1e-12);
    // The rows are homogeneous. The curve's weights are all 1 and do not change across the loft,
    // so their derivative is 0.
    EXPECT_EQ(r.w, 0.0);
  }
  EXPECT_FALSE(rows->curvature.has_value());
  // The conditioned loft is valid and leaves the start square to its plane.
  const auto body = loft_with_conditions(two_squares(), false, 1, 1, 1, 1, {});
  ASSERT_TRUE(body.has_value()) << body.error().message;
  testing::expect_valid(*body, true);
  EXPECT_TRUE(testing::mesh_report(*body).closed);
}

// The side face of the loft along the start square's edge k leaves in the
// direction `expected` (dS/dv at v = 0, u in the middle).
void expect_leaves_along(const api::BodyHandle& body, Vector3 expected) {
  std::size_t checked = 0;
  for (const auto& f : testing::all_faces(body)) {
    const geometry::Surface s = f.surface();
    const auto* n = std::get_if<geometry::NurbsSurface>(&s);
    // Planar caps are not NURBS surfaces and are passed over.
    if (n == nullptr) continue;
    const auto [ur, vr] = geometry::bspline_surface_parameter_range(*n);
    const Point3 p = geometry::surface_subs(s, (ur.first + ur.second) / 2, vr.first);
    // Keeps only the sides that start at the height of the box top, so this helper works for a
    // loft starting at z = 10 and no other height.
    if (std::abs(p.z - 10.0) > 1e-9) continue;
    // Normalised, so the condition's weight, which changes only the length, does not matter.
    const Vector3 dv = core::normalize(geometry::surface_vder(s, (ur.first + ur.second) / 2, vr.first));
    testing::expect_near(dv, expected, 1e-9, "side face leaving the box");
    ++checked;
  }
  // Guards against the two skips above: if no face qualified, the loop would otherwise pass
  // without comparing anything.
  EXPECT_EQ(checked, 4u);
}

TEST(LoftWithConditions, TangentStartOnABoxTopFollowsItsWalls) {
  const auto box = make_box({0, 0, 0}, {10, 10, 10});
  ASSERT_TRUE(box.has_value());
  const std::vector<sections::PlanarProfile> sections{profile_at(10, rectangle(0, 0, 10, 10)),
                                                      profile_at(25, rectangle(3, 3, 4, 4))};
  // The top section is smaller, from 3 to 7, so a loft without the condition would lean inwards at
  // once. The box's walls are vertical, hence the sides must first leave along +z.
  const auto body = loft_with_conditions(sections, false, 2, 1, 0, 1, {*box});
  ASSERT_TRUE(body.has_value()) << body.error().message;
  testing::expect_valid(*body, true);
  EXPECT_TRUE(testing::mesh_report(*body).closed);
  expect_leaves_along(*body, {0, 0, 1});

  // A section off the box's edges is not on a face of it.
  const auto off = loft_with_conditions({profile_at(10, rectangle(1, 1, 8, 8)), profile_at(25, rectangle(3, 3, 4, 4))},
                                        false, 2, 1, 0, 1, {*box});
  // This outline lies in the plane of the box top, but that is not enough: its corner (1, 1, 10)
  // is on none of the top's edges, and the message quotes that point.
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error().message,
            "loft start condition: the start section is not on a face of an existing body (at (1.0000, 1.0000, "
            "10.0000)); sketch the start section on a face so its outline follows that face's edges");
  // Mesh-only bodies and faces do not count as references.
  const auto face = face_from_profile(testing::plane_at(10), rectangle(0, 0, 10, 10), {});
  ASSERT_TRUE(face.has_value());
  const auto none = loft_with_conditions(sections, false, 2, 1, 0, 1, {*face});
  // A search that may match only at position 0, in other words a test that the message starts with
  // this text.
  EXPECT_EQ(none.error().message.rfind("loft start condition: tangent and curvature conditions need", 0), 0u);
}

TEST(LoftWithConditions, CurvatureOffAHemisphereBendsTowardsItsCentre) {
  // The hemisphere of radius 5 above z = 0: its flat face is the start
  // section's plane, its dome the face the loft continues downwards.
  const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto quarter = face_from_profile(
      xz, profile::Segments{{0, 0}, {profile::Line{{5, 0}}, profile::Arc{{5 * std::sqrt(0.5), 5 * std::sqrt(0.5)}, {0, 5}},
                                     profile::Line{{0, 0}}}},
      {});
  ASSERT_TRUE(quarter.has_value()) << quarter.error().message;
  // A full turn about z: the arc sweeps the dome, the line from (0, 0) to (5, 0) the flat face,
  // and the line on the axis sweeps no surface.
  const auto dome = revolve(*quarter, {0, 0, 0}, {0, 0, 1}, 360);
  ASSERT_TRUE(dome.has_value()) << dome.error().message;

  const std::vector<sections::PlanarProfile> sections{profile_at(0, circle(0, 0, 5)), profile_at(-10, circle(0, 0, 5))};
  const auto spec = loft_end_spec(3, {*dome}, "start", 1.0);
  ASSERT_TRUE(spec.has_value()) << spec.error().message;
  // Two layers: the outer one holds a possible error, the inner one whether there is a condition
  // at all. Both are checked before the double dereference below.
  ASSERT_TRUE(spec->has_value());
  const auto input = *sections::build_loft(sections, false);
  const auto frame = loft_end_frame(input.sections, 0, 1, input.params[1], 1.0, &**spec);
  ASSERT_TRUE(frame.has_value());
  // The second section lies at z = -10, so the direction turns downwards with it.
  testing::expect_near(frame->direction, {0, 0, -1}, 1e-12);
  std::vector<geometry::NurbsCurve> curves;
  for (const auto& seg : input.sections[0].loops[0]) curves.push_back(**segment_to_curve(seg, input.sections[0].transform));
  const auto vertices = section_vertex_conditions(**spec, frame->direction, curves);
  ASSERT_TRUE(vertices.has_value()) << vertices.error().message;
  for (const auto& v : *vertices) {
    // At its rim the dome's wall is vertical, so carrying on from it means going straight down.
    testing::expect_near(v.direction, {0, 0, -1}, 1e-6, "leaves along the dome");
    // The size is one over the radius 5; the minus sign stands for bending in towards the axis.
    EXPECT_NEAR(v.curvature, -1.0 / 5.0, 1e-6);
  }
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const auto rows = end_derivative_rows(*frame, *vertices, k, curves[k]);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_TRUE(rows->curvature.has_value());
    for (std::size_t j = 0; j < curves[k].control_points.size(); ++j) {
      const auto& c = curves[k].control_points[j];
      // Control points are stored multiplied by their weight; dividing by w gives the real
      // position, and z is left out because the axis is the z axis.
      const Vector3 radial{c.x / c.w, c.y / c.w, 0};
      const auto& bend = (*rows->curvature)[j];
      // Towards the axis, with the size s^2 / r.
      EXPECT_LT(core::dot(bend.truncate(), radial), 0.0) << "curve " << k << " point " << j;
    }
  }
  const auto body = loft_with_conditions(sections, false, 3, 1, 0, 1, {*dome});
  ASSERT_TRUE(body.has_value()) << body.error().message;
  testing::expect_valid(*body, true);
  EXPECT_TRUE(testing::mesh_report(*body).closed);
}

TEST(LoftWithConditions, InvalidSolidsAndCancellation) {
  // Two sections at one place make a solid without volume.
  auto input = *sections::build_loft(two_squares(), false);
  // Overwritten after the preparation, because build_loft itself refuses two sections at the same
  // position and the volume check would not be reached.
  input.sections[1] = input.sections[0];
  // Positive, so it is a valid weight, but too small to bulge the sides: the volume still prints
  // as 0.0000.
  const LoftEndSpec faint{std::nullopt, "start", 1e-300, false};
  const auto lofted = check_lofted_solid(input, &faint, nullptr);
  ASSERT_FALSE(lofted.has_value());
  EXPECT_EQ(lofted.error().message, "the lofted solid is invalid: solid volume is not positive (0.0000)");
  EXPECT_EQ(lofted.error().hint, std::string(kLoftedSolidHint));
  // The same input without a condition goes through the other check, which differs in the start of
  // its message and in its hint.
  const auto swept = check_swept_solid(input);
  ASSERT_FALSE(swept.has_value());
  EXPECT_EQ(swept.error().message, "the swept/lofted solid is invalid: solid volume is not positive (0.0000)");
  EXPECT_EQ(swept.error().hint, std::string(kSweptSolidHint));

  cancel::CancelToken token;
  token.cancel();
  // The sections and weights are valid, so the cancelled token is the one thing that can make this
  // loft fail.
  const auto r = cancel::run_with_cancel_token(token, [&] {
    return loft_with_conditions(two_squares(), false, 1, 1, 0, 1, {});
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "the operation was cancelled");
  EXPECT_EQ(r.error().kind, api::KernelErrorKind::Cancelled);
}

}  // namespace
}  // namespace lv::modeling
