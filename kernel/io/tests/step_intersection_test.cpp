#include "kernel/io/step_intersection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/io/curve_polyline.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::UnitConic;

// The cylinder of radius 2 about z cut by the plane z = 0.5: a circle,
// led by a circle of radius 2.1 at height 0.6 over a quarter turn.
sg::IntersectionCurve circle_cut() {
  const sg::Curve leader = conic(UnitConic::Ellipse, {0.0, kPi / 2}, placement(0.0, 2.1, {0, 0, 0.6}), true);
  return std::get<sg::IntersectionCurve>(intersection(plane_xy({0, 0, 0.5}), cylinder(2.0), leader));
}

TEST(StepIntersection, InteriorPointsLieOnBothSurfacesAndEndsOnTheLeader) {
  const sg::IntersectionCurve c = circle_cut();
  for (const double t : {0.2, 0.7, 1.3}) {
    SCOPED_TRACE(t);
    const Point3 p = intersection_curve_subs_in_step(c, t);
    EXPECT_NEAR(p.z, 0.5, 1e-9);
    EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-9);
    // In the plane through the leader's point normal to its tangent: for a
    // concentric leader that is the same angle.
    EXPECT_NEAR(std::atan2(p.y, p.x), t, 1e-9);
  }
  // Within 1e-6 of a leader end the leader's own point stands.
  EXPECT_EQ(intersection_curve_subs_in_step(c, 0.0), curve_subs_in_step(*c.leader, 0.0));
  EXPECT_EQ(intersection_curve_subs_in_step(c, kPi / 2), curve_subs_in_step(*c.leader, kPi / 2));
}

TEST(StepIntersection, DerivativesAgreeWithDifferences) {
  const sg::Curve c = sg::Curve{circle_cut()};
  for (const double t : {0.3, 0.9}) {
    SCOPED_TRACE(t);
    const auto p = [&](double s) { return core::to_vector(curve_subs_in_step(c, s)); };
    const auto d = [&](double s) { return curve_der_in_step(c, s); };
    const Vector3 d1 = curve_der_in_step(c, t);
    const Vector3 fd1 = central_difference(p, t, 1e-5);
    EXPECT_LE(distance(d1, fd1), 1e-6);
    EXPECT_LE(distance(curve_der2_in_step(c, t), central_difference(d, t, 1e-5)), 1e-5);
  }
}

TEST(StepIntersection, FaceUvOnEitherSurfaceAndOnAForeignOne) {
  const sg::IntersectionCurve c = circle_cut();
  const std::vector<double> ts{0.2, 0.8, 1.4};
  // The face's surface is compared by value: an equal copy is the cylinder.
  const sg::Surface cylinder_copy = cylinder(2.0);
  const auto on_cylinder = collect_intersection_curve_face_uv(c, cylinder_copy, ts);
  ASSERT_TRUE(on_cylinder);
  ASSERT_EQ(on_cylinder->size(), ts.size());
  for (std::size_t i = 0; i < ts.size(); ++i) {
    const Point2 uv = (*on_cylinder)[i];
    EXPECT_NEAR(uv.x, ts[i], 1e-9);  // the angle
    EXPECT_NEAR(uv.y, 0.5, 1e-9);    // the height
  }
  const auto on_plane = collect_intersection_curve_face_uv(c, plane_xy({0, 0, 0.5}), ts);
  ASSERT_TRUE(on_plane);
  for (std::size_t i = 0; i < ts.size(); ++i) {
    EXPECT_NEAR((*on_plane)[i].x, 2.0 * std::cos(ts[i]), 1e-9);
    EXPECT_NEAR((*on_plane)[i].y, 2.0 * std::sin(ts[i]), 1e-9);
  }
  // A face whose surface is neither: nothing, and the failure flag.
  const sg::Surface foreign = plane_xy({0, 0, 0.25});
  auto sequence = intersection_curve_face_uv(c, foreign, ts);
  EXPECT_FALSE(sequence.next());
  EXPECT_TRUE(sequence.failed());
  EXPECT_FALSE(sequence.next());
  EXPECT_FALSE(collect_intersection_curve_face_uv(c, foreign, ts));
  // An empty parameter list is a complete, empty answer.
  const auto none = collect_intersection_curve_face_uv(c, foreign, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(StepIntersection, UnmappedParameterStopsTheSequenceAndDiscardsThePartialList) {
  // Two parallel planes never meet: every projection fails.
  const sg::Curve c = intersection(plane_xy({0, 0, 0}), plane_xy({0, 0, 1}), line({0, 0, 0.5}, {1, 0, 0.5}));
  const auto& ic = std::get<sg::IntersectionCurve>(c);
  const std::vector<double> ts{0.25, 0.5};
  auto sequence = intersection_curve_face_uv(ic, plane_xy({0, 0, 0}), ts);
  EXPECT_FALSE(sequence.next());
  EXPECT_TRUE(sequence.failed());
  EXPECT_FALSE(collect_intersection_curve_face_uv(ic, plane_xy({0, 0, 0}), ts));
  // The point falls back to the leader's.
  EXPECT_EQ(curve_subs_in_step(c, 0.5), (Point3{0.5, 0, 0.5}));
}

}  // namespace
}  // namespace lv::io
