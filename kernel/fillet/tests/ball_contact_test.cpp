#include "kernel/fillet/ball_contact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "kernel/core/matrix.hpp"

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using test::expect_near;

// The planes z = 0 and x = 0 as degree-1 patches, meeting along the y axis.
const NurbsSurface& floor_plane() {
  static const NurbsSurface s = test::plane_patch({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0});
  return s;
}
const NurbsSurface& wall_plane() {
  static const NurbsSurface s = test::plane_patch({0, -2, -2}, {0, 2, -2}, {0, -2, 2});
  return s;
}

TEST(RollingBallContact, PerpendicularPlanesGiveTheBallInTheStationsPlane) {
  const Point3 station{0, 0.5, 0};
  const double r = 0.3;
  const auto ball = rolling_ball_contact(station, {0, 1, 0}, floor_plane(), wall_plane(), false, r);
  ASSERT_TRUE(ball);
  const Point3 c = ball->center;
  EXPECT_NEAR(std::abs(c.z), r, 1e-12);
  EXPECT_NEAR(std::abs(c.x), r, 1e-12);
  EXPECT_NEAR(c.y, 0.5, 1e-12);
  // The contacts are the feet of the centre on the two planes.
  expect_near(ball->contact0, {c.x, 0.5, 0}, 1e-12);
  expect_near(ball->contact1, {0, 0.5, c.z}, 1e-12);
  expect_near(geometry::nurbs_surface_subs(floor_plane(), ball->uv0.x, ball->uv0.y), ball->contact0, 1e-12);
  expect_near(geometry::nurbs_surface_subs(wall_plane(), ball->uv1.x, ball->uv1.y), ball->contact1, 1e-12);
  // The arc point lies on the ball, on the way from the centre to the station.
  EXPECT_NEAR(core::distance(ball->arc_point, c), r, 1e-12);
  EXPECT_NEAR(core::distance(ball->arc_point, c) + core::distance(ball->arc_point, station),
              core::distance(c, station), 1e-12);

  // flip puts the ball on the other side of both planes.
  const auto flipped = rolling_ball_contact(station, {0, 1, 0}, floor_plane(), wall_plane(), true, r);
  ASSERT_TRUE(flipped);
  expect_near(flipped->center, {-c.x, 0.5, -c.z}, 1e-12);
  // So does running the other way along the edge.
  const auto backwards = rolling_ball_contact(station, {0, -1, 0}, floor_plane(), wall_plane(), false, r);
  ASSERT_TRUE(backwards);
  expect_near(backwards->center, flipped->center, 1e-12);
}

TEST(RollingBallContact, PlaneAndCylinderBallTouchesBoth) {
  // A unit cylinder standing on the floor: the ball rolls round its foot.
  const NurbsSurface floor = test::plane_patch({-3, -3, 0}, {3, -3, 0}, {-3, 3, 0});
  NurbsSurface cylinder = test::cylinder_patch(1.0, 0.0, 2.0);
  // Faces carry outward normals: up for the floor, away from the axis for
  // the cylinder (exchanging u and v turns a normal over).
  ASSERT_GT(geometry::nurbs_surface_normal(floor, 0.5, 0.5).z, 0.0);
  const Point3 probe = geometry::nurbs_surface_subs(cylinder, 0.5, 0.1);
  if (core::dot(geometry::nurbs_surface_normal(cylinder, 0.5, 0.1), core::to_vector(probe)) < 0.0) {
    geometry::bspline_surface_swap_axes(cylinder);
  }
  const double r = 0.25;
  for (const double angle : {0.3, 1.9, 4.0}) {
    SCOPED_TRACE(testing::Message() << "angle " << angle);
    const Point3 station{std::cos(angle), std::sin(angle), 0};
    const Vector3 tangent{-std::sin(angle), std::cos(angle), 0};
    // Outward normals on both faces: one side is the concave fillet outside
    // the cylinder and above the floor, the other its mirror image.
    int outside = 0;
    int inside = 0;
    for (const bool flip : {false, true}) {
      const auto ball = rolling_ball_contact(station, tangent, floor, cylinder, flip, r);
      ASSERT_TRUE(ball);
      const Point3 c = ball->center;
      EXPECT_NEAR(std::abs(c.z), r, 1e-9);
      EXPECT_NEAR(std::abs(std::hypot(c.x, c.y) - 1.0), r, 1e-9);
      // In the section plane through the axis and the station.
      EXPECT_NEAR(core::dot(c - Point3{0, 0, 0}, tangent), 0.0, 1e-9);
      EXPECT_NEAR(core::distance(c, ball->contact0), r, 1e-6);
      EXPECT_NEAR(core::distance(c, ball->contact1), r, 1e-6);
      outside += c.z > 0 && std::hypot(c.x, c.y) > 1.0;
      inside += c.z < 0 && std::hypot(c.x, c.y) < 1.0;
    }
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(inside, 1);
  }
}

// A ball rolled round the saddle where a cylinder of radius 2 about the z
// axis meets one of radius 3 about the x axis: both faces curved, so that
// the rounds close in on the contacts by a share each (about a quarter
// here). The contacts were taken at the first round within 1e-6 in every
// coordinate, up to some 3e-7 along the faces from where the ball touches
// them, and that round came earlier or later as the faces were turned or
// moved: the sections of a saddle's blend moved by 1e-8, its chamfer's
// volume by up to 2.4e-11. They settle to rounding: the ball's centre lies
// on each contact's normal, and the ball is the same wherever the faces
// stand.
TEST(RollingBallContact, ContactsOnTwoCurvedFacesSettleWherever) {
  const double r = 0.5;
  const auto placed = [](const core::Matrix4& m) {
    return std::pair{geometry::revolved_segment_nurbs_surface(geometry::Line{{-10, 0, 3}, {10, 0, 3}}, {0, 0, 0},
                                                              {1, 0, 0}, m, true),
                     geometry::revolved_segment_nurbs_surface(geometry::Line{{2, 0, 0}, {2, 0, 8}}, {0, 0, 0},
                                                              {0, 0, 1}, m, true)};
  };
  const auto touches = [r](const NurbsSurface& surface, Point2 uv, Point3 contact, Point3 center) {
    const Vector3 n = geometry::nurbs_surface_normal(surface, uv.x, uv.y);
    EXPECT_LE(core::magnitude(core::cross(center - contact, n)), 1e-12 * r);
  };
  const core::Matrix4 turned = core::Matrix4::from_matrix3(core::rotation(core::normalize(Vector3{1, 2, 3}), 0.7));
  core::Matrix4 both = turned;
  both.w = {1000, -700, 300, 1};
  const auto [main0, branch0] = placed(core::Matrix4::identity());
  const auto [main1, branch1] = placed(both);
  constexpr int kStations = 32;
  for (int i = 0; i < kStations; ++i) {
    // A point of the saddle and its tangent.
    const double phi = 2 * std::numbers::pi * (i + 0.5) / kStations;
    const double s = std::sin(phi), c = std::cos(phi), h = std::sqrt(9 - 4 * s * s);
    const Point3 station{2 * c, 2 * s, h};
    const Vector3 tangent = core::normalize(Vector3{-2 * s, 2 * c, -4 * s * c / h});
    for (const bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << "phi " << phi << " flip " << flip);
      const auto ball = rolling_ball_contact(station, tangent, main0, branch0, flip, r);
      ASSERT_TRUE(ball);
      touches(main0, ball->uv0, ball->contact0, ball->center);
      touches(branch0, ball->uv1, ball->contact1, ball->center);
      const auto there = rolling_ball_contact(core::transform_point(both, station),
                                              core::transform_vector(both, tangent), main1, branch1, flip, r);
      ASSERT_TRUE(there);
      // Rounding of coordinates 1,000 out, with room.
      expect_near(there->center, core::transform_point(both, ball->center), 1e-11);
      expect_near(there->contact0, core::transform_point(both, ball->contact0), 1e-11);
      expect_near(there->contact1, core::transform_point(both, ball->contact1), 1e-11);
    }
  }
}

TEST(RollingBallContact, TangentFacesHaveNoBall) {
  const NurbsSurface upper = test::plane_patch({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0});
  EXPECT_FALSE(rolling_ball_contact({0, 0, 0}, {1, 0, 0}, floor_plane(), upper, false, 0.2));
}

TEST(NurbsSurfacePointSearch, PointsOnTheSurfaceOnlyAreFound) {
  const NurbsSurface cylinder = test::cylinder_patch(1.5, -1.0, 1.0);
  const Point3 on = geometry::nurbs_surface_subs(cylinder, 0.3, 0.4);
  const auto found = nurbs_surface_search_parameter_in_fillet(cylinder, on, std::nullopt);
  ASSERT_TRUE(found);
  expect_near(geometry::nurbs_surface_subs(cylinder, found->first, found->second), on, 1e-6);
  const auto started = nurbs_surface_search_parameter_with_start_in_fillet(cylinder, on, {0.5, 0.5});
  ASSERT_TRUE(started);
  expect_near(geometry::nurbs_surface_subs(cylinder, started->first, started->second), on, 1e-6);

  // 1e-3 off the surface: both stages reach the foot point and refuse it.
  EXPECT_FALSE(nurbs_surface_search_parameter_in_fillet(floor_plane(), {0.3, 0.2, 1e-3}, std::nullopt));
  const Vector3 radial{on.x / 1.5, on.y / 1.5, 0};
  EXPECT_FALSE(nurbs_surface_search_parameter_in_fillet(cylinder, on + radial * 1e-3, std::nullopt));
  EXPECT_TRUE(nurbs_surface_search_parameter_in_fillet(floor_plane(), {0.3, 0.2, 0}, std::nullopt));
}

TEST(NurbsSurfaceTrackPoint, PlanesAreTrackedExactlyAndFlatPatchesRefused) {
  const auto step = nurbs_surface_track_point_in_fillet(floor_plane(), {0, 0, 0}, {1, -0.5, 3}, {0.5, 0.5});
  ASSERT_TRUE(step);
  expect_near(step->point, {1, -0.5, 0}, 1e-15);
  // The current point is taken as given, not re-evaluated at (u, v).
  const auto shifted = nurbs_surface_track_point_in_fillet(floor_plane(), {0.5, 0, 0}, {1, -0.5, 3}, {0.5, 0.5});
  ASSERT_TRUE(shifted);
  expect_near(shifted->point, {0.5, -0.5, 0}, 1e-15);
  const NurbsSurface point_patch = test::plane_patch({1, 1, 1}, {1, 1, 1}, {1, 1, 1});
  EXPECT_FALSE(nurbs_surface_track_point_in_fillet(point_patch, {0, 0, 0}, {1, 0, 0}, {0.5, 0.5}));
}

TEST(OffsetClearance, SignFollowsTheStopFacesSideAndCancelledNormalsFail) {
  // Spine along the y axis between the floor and the wall; the stop face G is
  // the plane y = 1, its normal turned towards -y.
  const FilletCurve spine = test::line_curve({0, 0, 0}, {0, 2, 0});
  const NurbsSurface stop = test::plane_patch({-2, 1, -2}, {2, 1, -2}, {-2, 1, 2});
  ParameterCacheEntry ca;
  ParameterCacheEntry cb;
  ParameterCacheEntry cg;
  const double e = 0.5;
  const ClearanceRequest request{spine, floor_plane(), wall_plane(), stop, ca, cb, cg,
                                 {1, 0, 1},  e,             {0.5, 0.5},  {0, -1, 0}};
  struct Case {
    double t;
    double clearance;
  };
  // Y = X + 0.5 (1, 0, 1)/sqrt 2 has y = 2t; its distance towards -y from
  // y = 1 is 1 - 2t.
  for (const Case c : {Case{0.1, 0.8 - e}, Case{0.25, 0.5 - e}, Case{0.4, 0.2 - e}, Case{0.8, -0.6 - e}}) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t);
    const auto got = offset_clearance_to_surface_in_fillet(request, c.t);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->clearance, c.clearance, 1e-12);
    expect_near(got->offset_point, Point3{0.5 / std::sqrt(2.0), 2 * c.t, 0.5 / std::sqrt(2.0)}, 1e-12);
    EXPECT_NEAR(got->surface_point.y, 1.0, 1e-12);
  }
  EXPECT_TRUE(ca.valid && cb.valid && cg.valid);

  // Opposite normals: the two faces are one plane seen from both sides.
  const NurbsSurface floor_down = test::plane_patch({-2, -2, 0}, {-2, 2, 0}, {2, -2, 0});
  ParameterCacheEntry da;
  ParameterCacheEntry db;
  ParameterCacheEntry dg;
  const ClearanceRequest cancelled{spine, floor_plane(), floor_down, stop, da, db, dg,
                                   {1, 0, 1},  e,             {0.5, 0.5}, {0, -1, 0}};
  EXPECT_FALSE(offset_clearance_to_surface_in_fillet(cancelled, 0.25));
}

TEST(IsoCurveCrossing, FindsWhereTheIsoLineMeetsTheOtherSurface) {
  // A: the floor, v running along y from -2 to 2; B: the plane y = 0.6.
  const NurbsSurface b = test::plane_patch({-2, 0.6, -2}, {2, 0.6, -2}, {-2, 0.6, 2});
  ParameterCacheEntry cache;
  const auto v = iso_curve_surface_crossing_in_fillet(floor_plane(), b, cache, 0.3, 0.2);
  ASSERT_TRUE(v);
  EXPECT_NEAR(geometry::nurbs_surface_subs(floor_plane(), 0.3, *v).y, 0.6, 1e-9);
  EXPECT_TRUE(cache.valid);
  // A parallel plane is never crossed.
  const NurbsSurface parallel = test::plane_patch({-2, -2, 1}, {2, -2, 1}, {-2, 2, 1});
  ParameterCacheEntry other;
  EXPECT_FALSE(iso_curve_surface_crossing_in_fillet(floor_plane(), parallel, other, 0.3, 0.2));
}

}  // namespace
}  // namespace lv::fillet
