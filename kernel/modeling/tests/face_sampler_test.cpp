/*
 * Checks the face sampler, which maps points to surface parameters and parameters to local frames,
 * and the row fitting from derivative_rows. The sampler tests go from clamping parameters to a
 * face's domain to a round trip on spheres and boxes: take a boundary point, find its parameters,
 * evaluate the frame there and compare it with the known shape. The last test fits rows of vectors
 * along a curve with both ends held fixed.
 */
#include "kernel/modeling/face_sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/derivative_rows.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/tests/swept_test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kPi;

// The plane is only a carrier: the clamping test reads nothing but the domain and the periodic
// flag, so a plane can stand for a periodic surface.
FaceSampler bounded(ParameterPair u, ParameterPair v, bool u_periodic) {
  FaceSampler s;
  s.surface = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.domain = FaceDomain{true, u, v};
  s.u_periodic = u_periodic;
  return s;
}

TEST(FaceSampler, ClampToDomain) {
  const FaceSampler periodic = bounded({0, 4}, {0, 1}, true);
  // The first value is 5, one past the end of [0, 4], and wraps to 5 - 4 = 1. The second direction
  // does not wrap, so 2 is cut to the upper bound 1.
  const auto wrapped = clamp_to_face_domain(periodic, {4 + 0.25 * 4, 2});
  EXPECT_DOUBLE_EQ(wrapped.first, 1.0);
  EXPECT_EQ(wrapped.second, 1.0);
  const FaceSampler plain = bounded({0, 4}, {0, 1}, false);
  EXPECT_EQ(clamp_to_face_domain(plain, {5, -1}), (ParameterPair{4, 0}));
  // NaN compares false with both bounds and would slip through an ordinary clamp; it has to come
  // out as the lower bound.
  EXPECT_EQ(clamp_to_face_domain(plain, {std::nan(""), 0.5}), (ParameterPair{0, 0.5}));
  FaceSampler open = plain;
  // Without bounds the values pass through unchanged, even though u and v still hold ranges.
  open.domain.bounded = false;
  EXPECT_EQ(clamp_to_face_domain(open, {-7, 9}), (ParameterPair{-7, 9}));
  // A domain wider than one turn wraps by whole turns into [lo, lo + turn),
  // not by its width: on [-1, 5] with period 4, 6 is 2, 7 is -1 and -2 is 2;
  // values inside stay.
  const FaceSampler wide_sampler = bounded({-1, 5}, {0, 1}, true);
  FaceView wide = face_view(wide_sampler);
  // Up to here the width of the domain served as the turn. Now the turn (4) is shorter than the
  // width (6), so the two can be told apart.
  wide.u_period = 4;
  EXPECT_DOUBLE_EQ(clamp_to_face_domain(wide, {6, 0.5}).first, 2.0);
  // 7 - 4 = 3 lies inside [-1, 5] but is the excluded end of [-1, 3), so one more turn is taken
  // off.
  EXPECT_DOUBLE_EQ(clamp_to_face_domain(wide, {7, 0.5}).first, -1.0);
  EXPECT_DOUBLE_EQ(clamp_to_face_domain(wide, {-2, 0.5}).first, 2.0);
  // 4.5 is past -1 + 4 = 3 yet still within the domain, so it must not be wrapped to 0.5.
  EXPECT_DOUBLE_EQ(clamp_to_face_domain(wide, {4.5, 0.5}).first, 4.5);
}

TEST(FaceSampler, ProjectionAndFramesOnASphere) {
  const double r = 4.0;
  const auto sphere = make_sphere({1, 2, 3}, r);
  ASSERT_TRUE(sphere.has_value());
  std::size_t checked = 0;
  for (const auto& face : testing::all_faces(*sphere)) {
    const FaceSampler s = face_sampler(face);
    EXPECT_FALSE(s.boundary_points.empty());
    EXPECT_EQ(s.boundary_points.size(), s.boundary_parameters.size());
    EXPECT_GT(s.scale, 1.0);
    // A point above each boundary sample projects back to it (a sample at a
    // pole to the pole itself, where the frame is not regular).
    for (const Point3& on : s.boundary_points) {
      // A quarter of the radius outwards: the point is 5 from the centre, 1 above the sphere.
      const Point3 off = on + (on - Point3{1, 2, 3}) * 0.25;
      const auto uv = face_point_parameters(s, off, std::nullopt, 1e-9);
      ASSERT_TRUE(uv.has_value());
      const auto frame = face_surface_frame(s, *uv);
      ASSERT_TRUE(frame.has_value());
      testing::expect_near(frame->point, on, 1e-6);
      // Outward normal; l / e = n / g = 1 / r where the frame is regular.
      EXPECT_GT(core::dot(frame->normal, on - Point3{1, 2, 3}), 0.0);
      // Near a pole one parameter direction shrinks to nothing, and the quotients below would
      // divide by almost zero.
      if (frame->regularity > 1e-3) {
        // With the outward normal a convex face counts as positive here: 1 / 4 = 0.25 in both
        // directions.
        EXPECT_NEAR(frame->l / frame->e, 1 / r, 1e-9);
        EXPECT_NEAR(frame->n / frame->g, 1 / r, 1e-9);
        ++checked;
      }
    }
  }
  // The curvature checks sit behind a condition; without this count the test could pass having run
  // none of them.
  EXPECT_GT(checked, 0u);
}

TEST(FaceSampler, PlaneFacesProjectInClosedForm) {
  const auto box = make_box({0, 0, 0}, {10, 10, 10});
  ASSERT_TRUE(box.has_value());
  for (const auto& face : testing::all_faces(*box)) {
    const FaceSampler s = face_sampler(face);
    // A plane face reports no bounds, so its projected parameters are not clamped.
    EXPECT_FALSE(s.domain.bounded);
    const Point3 p = s.boundary_points.front();
    const auto uv = face_point_parameters(s, p, std::nullopt, 1e-9);
    ASSERT_TRUE(uv.has_value());
    testing::expect_near(geometry::surface_subs(s.surface, uv->first, uv->second), p, 1e-9);
    const auto frame = face_surface_frame(s, *uv);
    ASSERT_TRUE(frame.has_value());
    // Exactly zero, since a plane has no second derivative to round.
    EXPECT_EQ(frame->l, 0.0);
    // The box's faces face out of it.
    EXPECT_GT(core::dot(frame->normal, p - Point3{5, 5, 5}), 0.0);
  }
}

TEST(FitRowsWithFixedEnds, HeldEndsAndConstantFields) {
  // Two control points, both held as ends, leave nothing to solve for, so the fit succeeds without
  // samples.
  const geometry::NurbsCurve line{geometry::KnotVec{{0, 0, 1, 1}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}};
  const auto two = fit_rows_with_fixed_ends(line, {}, {}, {1, 0, 0}, {0, 1, 0});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, (std::vector<Vector3>{{1, 0, 0}, {0, 1, 0}}));
  // A rational quarter circle: a constant field comes back constant.
  const double w = std::sqrt(0.5);
  const geometry::NurbsCurve arc{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, {{1, 0, 0, 1}, {w, w, 0, w}, {0, 1, 0, 1}}};
  std::vector<double> params;
  std::vector<Vector3> values;
  for (int k = 0; k < 32; ++k) {
    // Midpoints of 32 equal steps, from 0.015625 to 0.984375, so the held ends are not sampled
    // again.
    params.push_back((k + 0.5) / 32);
    values.push_back({0, 0, 3});
  }
  const auto constant = fit_rows_with_fixed_ends(arc, params, values, {0, 0, 3}, {0, 0, 3});
  ASSERT_TRUE(constant.has_value());
  for (const auto& v : *constant) testing::expect_near(v, {0, 0, 3}, 1e-12);
  const auto homogeneous = rows_to_homogeneous(arc.control_points, *constant);
  // The row is multiplied by its control point's weight, here sqrt(0.5), giving z of about 2.1213,
  // and the weight's own derivative is 0.
  EXPECT_EQ(homogeneous[1], (core::Vector4{0, 0, 3 * w, 0}));
  // Fewer samples than unknowns: singular.
  const auto singular = fit_rows_with_fixed_ends(arc, {}, {}, {0, 0, 3}, {0, 0, 3});
  ASSERT_FALSE(singular.has_value());
  EXPECT_EQ(singular.error().message, "loft end condition: cannot fit the boundary derivatives");
}

}  // namespace
}  // namespace lv::modeling
