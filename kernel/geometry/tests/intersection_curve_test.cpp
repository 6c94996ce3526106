#include "kernel/geometry/intersection_curve.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/plane_cylinder.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/geometry_expect.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kPi;

// z = const, parametrised by x and y.
Surface plane_z(double z) { return Plane{{0, 0, z}, {1, 0, z}, {0, 1, z}}; }

// Radius r about an axis through the origin along `axis`; u runs along the
// axis over [-2, 2] (the profile line), v is the angle.
Surface cylinder(double r, Vector3 axis, Vector3 radial) {
  const Point3 a = core::to_point(radial * r - axis * 2.0);
  const Point3 b = core::to_point(radial * r + axis * 2.0);
  return RevolutionSurface{RevolvedCurve{Curve{Line{a, b}}, Revolution{{0, 0, 0}, axis}}};
}

// A circle of radius r about the z axis at height z, as a NURBS leader over
// [0, 1] for the angles a0 to a1.
Curve circle_leader(double r, double z, double a0, double a1) {
  core::Matrix4 m = core::Matrix4::from_scale(r);
  m.w = {0, 0, z, 1};
  return curve_transformed(Curve{nurbs_circle_arc(a0, a1)}, m);
}

struct Pair {
  std::string name;
  IntersectionCurve curve;
};

IntersectionCurve make(Surface s0, Surface s1, Curve leader) {
  return IntersectionCurve{Box<Surface>(std::move(s0)), Box<Surface>(std::move(s1)), Box<Curve>(std::move(leader)),
                           std::nullopt, std::nullopt};
}

// Four transversal pairs, each with a leader that runs near (not on) the
// intersection.
std::vector<Pair> transversal_pairs() {
  std::vector<Pair> out;
  out.push_back({"plane/cylinder", make(plane_z(0.3), cylinder(1.0, {0, 0, 1}, {1, 0, 0}),
                                        circle_leader(1.04, 0.33, 0.2, 2.5))});
  // Radius 1 about z, radius 0.6 about x: the leader is a circle of radius 0.62
  // about x at x = 0.9.
  {
    core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation({0, 1, 0}, kPi / 2)) *
                      core::Matrix4::from_scale(0.62);
    m.w = {0.9, 0, 0, 1};
    Curve leader = curve_transformed(Curve{nurbs_circle_arc(0.3, 2.8)}, m);
    out.push_back({"cylinder/cylinder", make(cylinder(1.0, {0, 0, 1}, {1, 0, 0}),
                                             cylinder(0.6, {1, 0, 0}, {0, 1, 0}), std::move(leader))});
  }
  out.push_back({"sphere/plane", make(SphericalSurface{Sphere{{0, 0, 0}, 1.0}}, plane_z(0.5),
                                      circle_leader(0.9, 0.45, -2.0, 1.5))});
  {
    const Surface x_plane = Plane{{1.5, 0, 0}, {1.5, 1, 0}, {1.5, 0, 1}};
    out.push_back({"bspline/plane", make(test::wavy_bspline(), x_plane, Curve{Line{{1.5, 0.3, 0.4}, {1.5, 2.9, 1.0}}})});
  }
  return out;
}

double max_gap(const Surface& s, const IntersectionPoint& r, bool first) {
  const SurfaceParameter uv = first ? r.uv0 : r.uv1;
  return core::distance(surface_subs(s, uv.first, uv.second), r.point);
}

TEST(IntersectionCurve, PointsLieOnBothSurfacesAndInTheLeadersNormalPlane) {
  for (const auto& [name, c] : transversal_pairs()) {
    SCOPED_TRACE(name);
    for (int i = 1; i < 20; ++i) {
      const double t = i / 20.0;
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const auto r = intersection_curve_locate(c, t);
      ASSERT_TRUE(r.has_value());
      EXPECT_LE(max_gap(*c.surface0, *r, true), 1e-6);
      EXPECT_LE(max_gap(*c.surface1, *r, false), 1e-6);
      const Point3 l = curve_subs(*c.leader, t);
      const Vector3 d = curve_der(*c.leader, t);
      EXPECT_NEAR(core::dot(r->point - l, core::normalize(d)), 0.0, 1e-6);
      // The Curve dispatch returns the same point.
      const Point3 p = curve_subs(Curve{c}, t);
      EXPECT_EQ(core::distance(p, r->point), 0.0);
    }
  }
}

// A B-spline leader, bent so that its second derivative enters the
// tangent: a walk asked each point before its tangent (a location reads
// the leader's point and first derivative alone) gives the tangents, bit
// for bit, of a walk asked the tangents alone at the same parameters, and
// both match the single evaluations.
TEST(IntersectionCurve, AWalksTangentsAlongABsplineLeaderAfterItsPoints) {
  const Surface x_plane = Plane{{1.5, 0, 0}, {1.5, 1, 0}, {1.5, 0, 1}};
  const Curve leader{BsplineCurve<Point3>{bezier_knot_vector(2), {{1.5, 0.3, 0.4}, {1.52, 1.6, 1.3}, {1.5, 2.9, 1.0}}}};
  const IntersectionCurve c = make(test::wavy_bspline(), x_plane, leader);
  IntersectionCurveWalk points_first(c);
  IntersectionCurveWalk tangents_only(c);
  for (int i = 1; i < 20; ++i) {
    const double t = i / 20.0;
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const Point3 p = points_first.point(t);
    const auto [q, d] = points_first.point_and_tangent(t);
    const auto [q_alone, d_alone] = tangents_only.point_and_tangent(t);
    EXPECT_EQ(p, q);
    EXPECT_EQ(q, q_alone);
    using Bits = std::array<std::uint64_t, 3>;
    EXPECT_EQ(std::bit_cast<Bits>(d), std::bit_cast<Bits>(d_alone));
    test::expect_near(d, intersection_curve_der(c, t), 1e-8 * (1.0 + core::magnitude(d)), "tangent");
  }
}

TEST(IntersectionCurve, AWalkLocatesThePointsAndTangentsOfSingleLocations) {
  // In order both ways, and with jumps across the curve that a continuation
  // from the last point must not take to another point of the intersection.
  std::vector<std::vector<double>> orders(3);
  for (int i = 1; i < 40; ++i) orders[0].push_back(i / 40.0);
  orders[1].assign(orders[0].rbegin(), orders[0].rend());
  orders[2] = {0.1, 0.9, 0.15, 0.85, 0.5, 0.5, 0.05};
  for (const auto& [name, c] : transversal_pairs()) {
    for (std::size_t o = 0; o < orders.size(); ++o) {
      SCOPED_TRACE(testing::Message() << name << " order " << o);
      IntersectionCurveWalk walk(c);
      for (const double t : orders[o]) {
        SCOPED_TRACE(testing::Message() << "t=" << t);
        const auto [p, d] = walk.point_and_tangent(t);
        test::expect_near(p, intersection_curve_point(c, t), 1e-9, "point");
        test::expect_near(d, intersection_curve_der(c, t), 1e-8 * (1.0 + core::magnitude(d)), "tangent");
        const auto r = walk.locate(t);
        ASSERT_TRUE(r.has_value());
        EXPECT_LE(max_gap(*c.surface0, *r, true), 1e-9);
        EXPECT_LE(max_gap(*c.surface1, *r, false), 1e-9);
      }
      const std::vector<Point3> along = curve_points_along(Curve{c}, orders[o]);
      ASSERT_EQ(along.size(), orders[o].size());
      for (std::size_t i = 0; i < along.size(); ++i) {
        test::expect_near(along[i], intersection_curve_point(c, orders[o][i]), 1e-9, "along");
      }
    }
  }
  // A seam where a surface meets itself: every point is the leader's on
  // it, never the start the coincident surfaces would hand back.
  const IntersectionCurve seam = make(cylinder(1.0, {0, 0, 1}, {1, 0, 0}), cylinder(1.0, {0, 0, 1}, {1, 0, 0}),
                                      Curve{Line{{1, 0, -1}, {1, 0, 1}}});
  IntersectionCurveWalk along_seam(seam);
  for (const double t : {0.1, 0.3, 0.5, 0.9}) {
    test::expect_near(along_seam.point(t), intersection_curve_point(seam, t), 1e-12, "seam");
  }
  // The ends of a closed leader range stay the leader's, bit for bit, and a
  // curve that locates nothing gives the leader's points.
  const IntersectionCurve ends = make(plane_z(0), Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                      Curve{Line{{0, 0.5, 0.25}, {2, 0.5, 0.25}}});
  const std::vector<double> ts{0.0, 0.5, 1.0};
  const std::vector<Point3> points = curve_points_along(Curve{ends}, ts);
  EXPECT_EQ(points[0], (Point3{0, 0.5, 0.25}));
  test::expect_near(points[1], Point3{1, 0, 0}, 1e-12, "projected");
  EXPECT_EQ(points[2], (Point3{2, 0.5, 0.25}));
  const Curve leader{Line{{0, 0, 0.5}, {1, 0.2, 0.5}}};
  const IntersectionCurve parallel = make(plane_z(0), plane_z(1), leader);
  IntersectionCurveWalk apart(parallel);
  for (const double t : {0.2, 0.4}) {
    EXPECT_EQ(apart.point(t), curve_subs(leader, t));
    EXPECT_EQ(apart.point_and_tangent(t).second, curve_der(leader, t));
  }
}

// A leader within 1e-6 of both surfaces (the points a Boolean's leader
// runs through): a walk's first point lies where the surfaces meet, as
// its continued points and the single location do, and not on the leader.
// A plane across a cylinder side about z as a surface
// of revolution and as its NURBS net (located in closed form), led by a
// circle 1e-7 outside the meeting.
TEST(IntersectionCurve, AWalksFirstPointLiesWhereTheSurfacesMeet) {
  const double r = 1.0, z = 0.3, off = 1e-7;
  const Surface revolved = cylinder(r, {0, 0, 1}, {1, 0, 0});
  const Surface nurbs = *revolution_surface_to_nurbs(std::get<RevolutionSurface>(revolved));
  const Pair pairs[] = {{"revolved", make(plane_z(z), revolved, circle_leader(r + off, z, 0.2, 2.5))},
                        {"NURBS", make(plane_z(z), nurbs, circle_leader(r + off, z, 0.2, 2.5))}};
  for (const auto& [name, c] : pairs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plane_cylinder(*c.surface0, *c.surface1).has_value(), name == "NURBS");
    const Point3 half = curve_subs(*c.leader, 0.5);
    const auto single = intersection_curve_locate(c, 0.5);
    ASSERT_TRUE(single.has_value());
    test::expect_near(single->point, Point3{half.x * r / (r + off), half.y * r / (r + off), z}, 1e-12, "located");
    IntersectionCurveWalk continued(c);
    for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const Point3 l = curve_subs(*c.leader, t);
      const Point3 meeting{l.x * r / (r + off), l.y * r / (r + off), z};
      const auto first = IntersectionCurveWalk(c).locate(t);
      const auto next = continued.locate(t);
      ASSERT_TRUE(first.has_value() && next.has_value());
      test::expect_near(first->point, meeting, 1e-12, "first point");
      test::expect_near(next->point, meeting, 1e-12, "continued point");
    }
  }
}

// A file's parameter-space curves on both faces (boundaries over the
// leader's range, here polylines through the meeting's parameters at 801
// parameters of the leader, off the meeting by their chords' sag): a walk
// starts each point from them, and finds the meeting the walk without them
// finds, in any order, and so do the single evaluations (the search's
// start answered as the leader's point where that lies on both surfaces
// within 1e-6, as from a search). Boundaries that do not fit (on the other surface,
// moved off, along another parameter, short of the leader's range) are
// passed over for the same points, and so are boundaries that leave the
// meeting halfway, for the points after they first miss one.
// A plane across a cylinder side (a surface of revolution, without a
// closed form of the pair), led by a circle 1e-7 outside the meeting.
TEST(IntersectionCurve, AWalkStartsFromBoundariesAlongItsLeader) {
  const double r = 1.0, z = 0.3;
  const IntersectionCurve bare = make(plane_z(z), cylinder(r, {0, 0, 1}, {1, 0, 0}), circle_leader(r + 1e-7, z, 0.2, 2.5));
  ASSERT_FALSE(plane_cylinder(*bare.surface0, *bare.surface1).has_value());
  constexpr int kSamples = 800;
  std::vector<double> knots{0.0};
  std::vector<core::Point2> on0, on1;
  IntersectionCurveWalk sampling(bare);
  for (int i = 0; i <= kSamples; ++i) {
    const double t = static_cast<double>(i) / kSamples;
    knots.push_back(t);
    const auto at = sampling.locate(t);
    ASSERT_TRUE(at.has_value());
    on0.push_back({at->uv0.first, at->uv0.second});
    on1.push_back({at->uv1.first, at->uv1.second});
  }
  knots.push_back(1.0);
  // Points from index `from` on are moved.
  const auto polyline = [&](std::vector<core::Point2> points, double scale, core::Point2 moved, std::size_t from = 0) {
    std::vector<double> k = knots;
    for (double& x : k) x *= scale;
    for (std::size_t i = from; i < points.size(); ++i) points[i] = {points[i].x + moved.x, points[i].y + moved.y};
    return Curve2D{BsplineCurve<core::Point2>{KnotVec{std::move(k)}, std::move(points)}};
  };
  struct Case {
    const char* name;
    Curve2D b0;
    Curve2D b1;
  };
  const Case cases[] = {
      {"along", polyline(on0, 1.0, {0, 0}), polyline(on1, 1.0, {0, 0})},
      {"on the other surface", polyline(on1, 1.0, {0, 0}), polyline(on0, 1.0, {0, 0})},
      {"moved off", polyline(on0, 1.0, {0.05, 0}), polyline(on1, 1.0, {0, 0.05})},
      {"moved off halfway", polyline(on0, 1.0, {0.05, 0}, kSamples / 2), polyline(on1, 1.0, {0, 0.05}, kSamples / 2)},
      {"along another parameter", polyline(on0, 2.0, {0, 0}), polyline(on1, 2.0, {0, 0})},
      {"short of the range", polyline(on0, 0.5, {0, 0}), polyline(on1, 0.5, {0, 0})},
  };
  std::vector<std::vector<double>> orders(3);
  for (int i = 0; i <= 40; ++i) orders[0].push_back(i / 40.0);
  orders[1].assign(orders[0].rbegin(), orders[0].rend());
  orders[2] = {0.1, 0.9, 0.15, 0.85, 0.5, 0.5, 0.05, 0.0, 1.0};
  for (const Case& c : cases) {
    IntersectionCurve with = bare;
    with.boundary0 = ParameterCurve{c.b0, Box<Surface>(*bare.surface0)};
    with.boundary1 = ParameterCurve{c.b1, Box<Surface>(*bare.surface1)};
    for (std::size_t o = 0; o < orders.size(); ++o) {
      SCOPED_TRACE(testing::Message() << c.name << " order " << o);
      IntersectionCurveWalk walk(with);
      IntersectionCurveWalk reference(bare);
      for (const double t : orders[o]) {
        SCOPED_TRACE(testing::Message() << "t=" << t);
        const auto found = walk.locate(t);
        const auto expected = reference.locate(t);
        ASSERT_TRUE(found.has_value() && expected.has_value());
        test::expect_near(found->point, expected->point, 1e-12, "point");
        EXPECT_LE(max_gap(*with.surface0, *found, true), 1e-12);
        EXPECT_LE(max_gap(*with.surface1, *found, false), 1e-12);
        const auto [p, d] = walk.point_and_tangent(t);
        const auto [q, e] = reference.point_and_tangent(t);
        test::expect_near(p, q, 1e-12, "point with tangent");
        test::expect_near(d, e, 1e-9 * (1.0 + core::magnitude(e)), "tangent");
        // The single evaluations start from the boundaries too.
        test::expect_near(intersection_curve_point(with, t), intersection_curve_point(bare, t), 1e-12, "single point");
        const Vector3 single = intersection_curve_der(bare, t);
        test::expect_near(intersection_curve_der(with, t), single, 1e-9 * (1.0 + core::magnitude(single)),
                          "single tangent");
      }
    }
  }
}

// A file's edge as another system writes it: a spline leader 1e-7 off where
// a plane crosses a cylinder side, with both parameter-space curves over its
// very knots. A single point, its location and its tangent read the leader
// and both boundaries from one basis pass; they must be the points and
// tangents of the same leader without its boundaries (located from
// searches of both surfaces).
TEST(IntersectionCurve, SingleEvaluationsAlongASplineLeaderWithItsBoundaries) {
  const double r = 1.0, z = 0.3, a0 = 0.2, a1 = 2.5;
  constexpr int kSamples = 200;
  std::vector<double> knots{0.0};
  std::vector<Point3> leader_points;
  for (int i = 0; i <= kSamples; ++i) {
    const double t = static_cast<double>(i) / kSamples;
    const double a = a0 + (a1 - a0) * t;
    knots.push_back(t);
    leader_points.push_back({(r + 1e-7) * std::cos(a), (r + 1e-7) * std::sin(a), z});
  }
  knots.push_back(1.0);
  const IntersectionCurve bare = make(plane_z(z), cylinder(r, {0, 0, 1}, {1, 0, 0}),
                                      Curve{BsplineCurve<Point3>{KnotVec{knots}, leader_points}});
  std::vector<core::Point2> on0, on1;
  IntersectionCurveWalk sampling(bare);
  for (int i = 0; i <= kSamples; ++i) {
    const auto at = sampling.locate(static_cast<double>(i) / kSamples);
    ASSERT_TRUE(at.has_value());
    on0.push_back({at->uv0.first, at->uv0.second});
    on1.push_back({at->uv1.first, at->uv1.second});
  }
  IntersectionCurve with = bare;
  with.boundary0 = ParameterCurve{Curve2D{BsplineCurve<core::Point2>{KnotVec{knots}, on0}}, Box<Surface>(*bare.surface0)};
  with.boundary1 = ParameterCurve{Curve2D{BsplineCurve<core::Point2>{KnotVec{knots}, on1}}, Box<Surface>(*bare.surface1)};
  for (const double t : {0.0, 0.0025, 0.13, 0.5, 0.5025, 0.871, 1.0}) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const ProjectionResult found = intersection_curve_locate(with, t);
    const ProjectionResult searched = intersection_curve_locate(bare, t);
    ASSERT_TRUE(found.has_value() && searched.has_value());
    test::expect_near(found->point, searched->point, 1e-12, "located");
    test::expect_near(intersection_curve_point(with, t), intersection_curve_point(bare, t), 1e-12, "point");
    const Vector3 expected = intersection_curve_der(bare, t);
    test::expect_near(intersection_curve_der(with, t), expected, 1e-9 * (1.0 + core::magnitude(expected)), "tangent");
  }
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
template <class V>
bool same_bits(const V& a, const V& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

// A walk along boundaries on a rational net (each point starting from
// them) locates its points alone without the partials where they
// converge: the same points, bit for bit, as a walk asked each point with
// its tangent (which evaluates them there), in order and with jumps.
TEST(IntersectionCurve, AWalksPointsAloneAlongBoundariesAreItsPointsWithTangents) {
  const Surface x_plane = Plane{{1.5, 0, 0}, {1.5, 1, 0}, {1.5, 0, 1}};
  const IntersectionCurve bare =
      make(test::wavy_nurbs(), x_plane, Curve{Line{{1.5, 0.3, 0.4}, {1.5, 2.9, 1.0}}});
  constexpr int kSamples = 200;
  std::vector<double> knots{0.0};
  std::vector<core::Point2> on0, on1;
  IntersectionCurveWalk sampling(bare);
  for (int i = 0; i <= kSamples; ++i) {
    const double t = static_cast<double>(i) / kSamples;
    knots.push_back(t);
    const auto at = sampling.locate(t);
    ASSERT_TRUE(at.has_value());
    on0.push_back({at->uv0.first, at->uv0.second});
    on1.push_back({at->uv1.first, at->uv1.second});
  }
  knots.push_back(1.0);
  IntersectionCurve with = bare;
  with.boundary0 = ParameterCurve{Curve2D{BsplineCurve<core::Point2>{KnotVec{knots}, on0}}, Box<Surface>(*bare.surface0)};
  with.boundary1 = ParameterCurve{Curve2D{BsplineCurve<core::Point2>{KnotVec{knots}, on1}}, Box<Surface>(*bare.surface1)};
  for (const std::vector<double>& order :
       {std::vector<double>{0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}, std::vector<double>{0.9, 0.1, 0.55, 0.55, 0.3}}) {
    IntersectionCurveWalk points(with);
    IntersectionCurveWalk tangents(with);
    for (const double t : order) {
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const Point3 p = points.point(t);
      const Point3 q = tangents.point_and_tangent(t).first;
      EXPECT_TRUE(same_bits(p, q));
      test::expect_near(p, intersection_curve_point(bare, t), 1e-9, "point");
      // Its tangent afterwards is the other walk's, from the same location.
      const Vector3 d = points.point_and_tangent(t).second;
      EXPECT_TRUE(same_bits(d, tangents.point_and_tangent(t).second));
    }
  }
}

TEST(IntersectionCurve, RecentSurfaceOpsAnswerAsThePlainOperations) {
  // Rational, polynomial and analytic surfaces, one with a collapsed row
  // (its normal there is the nudged average), asked in random order at
  // parameters met again, at knots, at both zeros and beyond the range;
  // every answer must be the plain operation's, bit for bit.
  NurbsSurface pole = test::wavy_nurbs();
  for (core::Vector4& h : pole.control_points[0]) h = core::Vector4{0.5, 1.2, 0.3, 1.0} * h.w;
  const std::vector<Surface> surfaces{test::wavy_nurbs(), pole, test::wavy_bspline(),
                                      cylinder(1.0, {0, 0, 1}, {1, 0, 0}), plane_z(0.3)};
  std::mt19937 rng(20261219);
  SCOPED_TRACE("seed 20261219");
  std::uniform_real_distribution<double> unit(-0.1, 1.1);
  std::vector<std::pair<double, double>> met{{0.0, 0.0}, {-0.0, 0.0}, {0.0, 0.4}, {1.0, 1.0}, {0.25, -0.0}};
  RecentSurfaceOps recent;
  const KernelSurfaceOps plain;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const auto pick = [&] {
      if (rng() % 3 != 0) return met[rng() % met.size()];
      const std::pair<double, double> fresh{unit(rng), unit(rng)};
      met.push_back(fresh);
      return fresh;
    };
    const Surface& a = surfaces[rng() % surfaces.size()];
    const auto [u, v] = pick();
    if (rng() % 7 == 0) recent.partials_with_points(rng() % 2 == 0);
    switch (rng() % 4) {
      case 0:
        ASSERT_TRUE(same_bits(recent.subs(a, u, v), plain.subs(a, u, v)));
        break;
      case 3:
        ASSERT_TRUE(same_bits(recent.point_alone(a, u, v), plain.subs(a, u, v)));
        break;
      case 1: {
        const SurfaceFirstDerivatives r = recent.first_ders(a, u, v);
        const SurfaceFirstDerivatives p = plain.first_ders(a, u, v);
        ASSERT_TRUE(same_bits(r.point, p.point) && same_bits(r.su, p.su) && same_bits(r.sv, p.sv));
        // Just evaluated, so among the recent ones.
        ASSERT_TRUE(recent.recent_first_ders(a, u, v).has_value());
        break;
      }
      default: {
        const Surface& b = surfaces[rng() % surfaces.size()];
        const auto [ub, vb] = pick();
        const auto r = recent.pair_normals(a, u, v, b, ub, vb);
        const auto p = plain.pair_normals(a, u, v, b, ub, vb);
        ASSERT_TRUE(same_bits(r.first, p.first) && same_bits(r.second, p.second));
        break;
      }
    }
    // Partials kept from any earlier question are those of exactly these
    // parameters of this surface.
    if (const auto kept = recent.recent_first_ders(a, u, v)) {
      const SurfaceFirstDerivatives p = plain.first_ders(a, u, v);
      ASSERT_TRUE(same_bits(kept->point, p.point) && same_bits(kept->su, p.su) && same_bits(kept->sv, p.sv));
    }
  }
  // The collapsed row's normal is the nudged one.
  EXPECT_TRUE(same_bits(recent.pair_normals(surfaces[1], 0.0, 0.5, surfaces[1], 0.0, 0.5).first,
                        surface_normal(surfaces[1], 0.0, 0.5)));
}

TEST(IntersectionCurve, SingleEvaluationsAnswerAsThePlainOperations) {
  // A point, its tangent and its derivative array share the evaluations of
  // one location; each must still be what the plain operations give, bit
  // for bit, on analytic pairs and on a rational net (whose points come
  // with their partials).
  std::vector<Pair> pairs = transversal_pairs();
  const Surface x_plane = Plane{{1.5, 0, 0}, {1.5, 1, 0}, {1.5, 0, 1}};
  pairs.push_back({"nurbs/plane", make(test::wavy_nurbs(), x_plane, Curve{Line{{1.5, 0.3, 0.4}, {1.5, 2.9, 1.0}}})});
  const KernelSurfaceOps plain;
  for (const auto& [name, c] : pairs) {
    SCOPED_TRACE(name);
    const auto [t0, t1] = curve_range_tuple(*c.leader);
    for (const double w : {0.0, 0.07, 0.31, 0.5, 0.77, 1.0}) {
      const double t = t0 + w * (t1 - t0);
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const ProjectionResult r = intersection_curve_locate(c, t);
      const ProjectionResult e = intersection_curve_locate_with(plain, *c.surface0, *c.surface1, *c.leader, t);
      // Every pair is located there, so the comparison runs the iteration.
      ASSERT_TRUE(r.has_value() && e.has_value());
      EXPECT_TRUE(same_bits(r->point, e->point));
      EXPECT_TRUE(same_bits(r->uv0.first, e->uv0.first) && same_bits(r->uv0.second, e->uv0.second));
      EXPECT_TRUE(same_bits(r->uv1.first, e->uv1.first) && same_bits(r->uv1.second, e->uv1.second));
      EXPECT_TRUE(same_bits(intersection_curve_point(c, t),
                            intersection_curve_point_with(plain, *c.surface0, *c.surface1, *c.leader, t)));
      EXPECT_TRUE(same_bits(intersection_curve_der(c, t),
                            intersection_curve_der_with(plain, *c.surface0, *c.surface1, *c.leader, t)));
      const auto ders = intersection_curve_ders(c, 3, t);
      const auto expected = intersection_curve_ders_with(plain, *c.surface0, *c.surface1, *c.leader, 3, t);
      for (std::size_t k = 0; k <= 3; ++k) EXPECT_TRUE(same_bits(ders.array[k], expected.array[k])) << "order " << k;
    }
  }
}

TEST(IntersectionCurve, RecentSurfaceOpsTellApartParametersThatShareAPart) {
  // Pairs asked one after the other that share their u, their v, their
  // surface or all but the sign of a zero: each must get its own answer,
  // and the kept partials of the first must still be its own.
  const Surface a = test::wavy_nurbs();
  const Surface b = test::wavy_bspline();
  struct Case {
    const char* name;
    const Surface* s0;
    double u0, v0;
    const Surface* s1;
    double u1, v1;
  };
  const Case cases[] = {
      {"same u", &a, 0.3, 0.1, &a, 0.3, 0.7},
      {"same v", &a, 0.2, 0.6, &a, 0.9, 0.6},
      {"same parameters, other surface", &a, 0.4, 0.4, &b, 0.4, 0.4},
      {"zeros of either sign", &a, 0.0, 0.5, &a, -0.0, 0.5},
  };
  const KernelSurfaceOps plain;
  const auto same = [](const SurfaceFirstDerivatives& x, const SurfaceFirstDerivatives& y) {
    return same_bits(x.point, y.point) && same_bits(x.su, y.su) && same_bits(x.sv, y.sv);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecentSurfaceOps recent;
    ASSERT_TRUE(same(recent.first_ders(*c.s0, c.u0, c.v0), plain.first_ders(*c.s0, c.u0, c.v0)));
    EXPECT_FALSE(recent.recent_first_ders(*c.s1, c.u1, c.v1).has_value());
    EXPECT_TRUE(same_bits(recent.subs(*c.s1, c.u1, c.v1), plain.subs(*c.s1, c.u1, c.v1)));
    EXPECT_TRUE(same(recent.first_ders(*c.s1, c.u1, c.v1), plain.first_ders(*c.s1, c.u1, c.v1)));
    const auto kept = recent.recent_first_ders(*c.s0, c.u0, c.v0);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(same(*kept, plain.first_ders(*c.s0, c.u0, c.v0)));
  }
}

TEST(IntersectionCurve, ClosedFormPointsOfTheAnalyticPairs) {
  const auto pairs = transversal_pairs();
  for (int i = 1; i < 10; ++i) {
    const double t = i / 10.0;
    const Point3 a = intersection_curve_point(pairs[0].curve, t);  // circle r = 1 at z = 0.3
    EXPECT_NEAR(std::hypot(a.x, a.y), 1.0, 1e-6);
    EXPECT_NEAR(a.z, 0.3, 1e-6);
    const Point3 b = intersection_curve_point(pairs[1].curve, t);
    EXPECT_NEAR(std::hypot(b.x, b.y), 1.0, 1e-6);
    EXPECT_NEAR(std::hypot(b.y, b.z), 0.6, 1e-6);
    const Point3 s = intersection_curve_point(pairs[2].curve, t);
    EXPECT_NEAR(std::hypot(s.x, s.y), std::sqrt(0.75), 1e-6);
    EXPECT_NEAR(s.z, 0.5, 1e-6);
  }
}

TEST(IntersectionCurve, FirstDerivativeAndArrayMatchCentralDifferences) {
  constexpr double h = 1e-5;
  for (const auto& [name, c] : transversal_pairs()) {
    SCOPED_TRACE(name);
    // Off the leaders' knots (0.5 for the two-segment arcs), where their
    // second derivatives jump.
    for (int i = 0; i < 9; ++i) {
      const double t = 0.07 + i / 10.0;
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const Vector3 diff = (intersection_curve_point(c, t + h) - intersection_curve_point(c, t - h)) / (2 * h);
      const Vector3 d = intersection_curve_der(c, t);
      test::expect_near(d, diff, 1e-5, "first derivative");
      const auto ders = intersection_curve_ders(c, 3, t);
      ASSERT_EQ(ders.max_order, 3u);
      test::expect_near(ders.array[1], d, 1e-9, "array entry 1");
      const Vector3 diff2 = (intersection_curve_der(c, t + h) - intersection_curve_der(c, t - h)) / (2 * h);
      test::expect_near(ders.array[2], diff2, 1e-4, "array entry 2");
      const Vector3 diff3 =
          (intersection_curve_ders(c, 2, t + h).array[2] - intersection_curve_ders(c, 2, t - h).array[2]) / (2 * h);
      test::expect_near(ders.array[3], diff3, 1e-3, "array entry 3");
      // The Curve dispatch reads the same operations.
      const Curve k{c};
      test::expect_near(curve_der(k, t), d, 0.0, "curve_der");
      test::expect_near(curve_der2(k, t), ders.array[2], 1e-12, "curve_der2");
      test::expect_near(curve_der_n(k, 3, t), ders.array[3], 1e-12, "curve_der_n");
    }
  }
}

TEST(IntersectionCurve, NearestPointFindsTheFootOfNearbyPoints) {
  std::mt19937 rng(20261216);
  SCOPED_TRACE("seed 20261216");
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> param(0.1, 0.9);
  for (const auto& [name, c] : transversal_pairs()) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 10; ++i) {
      const double t = param(rng);
      const auto foot = intersection_curve_locate(c, t);
      ASSERT_TRUE(foot.has_value());
      const Vector3 tangent = core::normalize(intersection_curve_der(c, t));
      // A random offset in the curve's normal plane keeps the foot at X(t).
      Vector3 off{unit(rng), unit(rng), unit(rng)};
      off = off - tangent * core::dot(off, tangent);
      const Point3 q = foot->point + core::normalize(off) * 0.01;
      const auto r = intersection_nearest_point(*c.surface0, *c.surface1, q, kIntersectionTrials);
      ASSERT_TRUE(r.has_value()) << "t=" << t;
      EXPECT_LE(core::distance(r->point, foot->point), 1e-6) << "t=" << t;
      EXPECT_LE(max_gap(*c.surface0, *r, true), 1e-6);
      EXPECT_LE(max_gap(*c.surface1, *r, false), 1e-6);
    }
  }
}

// A walk of nearby points off the curve, one set of starts passed along:
// every search answers the parameter of the search that finds its own
// starts, and leaves the starts at the found point on each surface (the
// first surface's parameters first).
TEST(IntersectionCurve, NearestParameterFromTheStartsOfTheWalksLastPoint) {
  for (const auto& [name, c] : transversal_pairs()) {
    SCOPED_TRACE(name);
    const Curve k{c};
    IntersectionSearchStarts starts;
    for (int i = 1; i < 20; ++i) {
      const double t = i / 20.0;
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const auto foot = intersection_curve_locate(c, t);
      ASSERT_TRUE(foot.has_value());
      const Vector3 tangent = core::normalize(intersection_curve_der(c, t));
      Vector3 off = Vector3{0.3, -0.5, 0.8} - tangent * core::dot(Vector3{0.3, -0.5, 0.8}, tangent);
      const Point3 q = foot->point + core::normalize(off) * 0.005;
      const auto plain = curve_search_nearest_parameter(k, q, t, kIntersectionTrials);
      const auto started = curve_search_nearest_parameter(k, q, t, starts, kIntersectionTrials);
      ASSERT_TRUE(plain.has_value());
      ASSERT_TRUE(started.has_value());
      EXPECT_NEAR(*started, *plain, 1e-9);
      ASSERT_TRUE(starts.uv0.has_value());
      ASSERT_TRUE(starts.uv1.has_value());
      const IntersectionPoint at{*starts.uv0, curve_subs(k, *started), *starts.uv1};
      EXPECT_LE(max_gap(*c.surface0, at, true), 1e-6);
      EXPECT_LE(max_gap(*c.surface1, at, false), 1e-6);
    }
  }
}

TEST(IntersectionCurve, EndsOfAClosedLeaderRangeAreTheLeadersEndPoints) {
  // The leader is off both surfaces; its ends are returned bit for bit.
  const IntersectionCurve c = make(plane_z(0), Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                   Curve{Line{{0, 0.5, 0.25}, {2, 0.5, 0.25}}});
  struct Case {
    double t;
    Point3 expected;
  };
  const Case cases[] = {{0.0, {0, 0.5, 0.25}}, {9e-7, {0, 0.5, 0.25}}, {1.0 - 9e-7, {2, 0.5, 0.25}},
                        {1.0, {2, 0.5, 0.25}}, {0.5, {1, 0, 0}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << k.t);
    const Point3 p = intersection_curve_point(c, k.t);
    if (k.t == 0.5) {
      test::expect_near(p, k.expected, 1e-12, "projected");
    } else {
      EXPECT_EQ(p, k.expected);
    }
  }
  // The derivative array locates the point even at the ends.
  test::expect_near(intersection_curve_ders(c, 1, 0.0).array[0], Vector3{0, 0, 0}, 1e-12, "located at t = 0");
  test::expect_near(intersection_curve_ders(c, 0, 1.0).array[0], Vector3{2, 0, 0}, 1e-12, "located at t = 1");
}

TEST(IntersectionCurve, PlanesCrossingAlongTheLeader) {
  // z = 0 and y = 0 meet along the x axis; the leader runs along it at speed 2.
  const IntersectionCurve c = make(plane_z(0), Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                   Curve{Line{{-1, 0, 0}, {1, 0, 0}}});
  const auto r = intersection_curve_locate(c, 0.3);
  ASSERT_TRUE(r.has_value());
  // Already on both surfaces: the leader point itself, unchanged.
  EXPECT_EQ(r->point, (Point3{-0.4, 0, 0}));
  test::expect_near(intersection_curve_der(c, 0.3), Vector3{2, 0, 0}, 1e-12, "X'");
  const auto d = intersection_curve_ders(c, 4, 0.3);
  test::expect_near(d.array[0], Vector3{-0.4, 0, 0}, 1e-12, "X");
  test::expect_near(d.array[1], Vector3{2, 0, 0}, 1e-12, "X'");
  for (std::size_t i = 2; i <= 4; ++i) test::expect_near(d.array[i], Vector3{}, 1e-12, "higher");
  // n = 0 holds the point alone.
  EXPECT_EQ(intersection_curve_ders(c, 0, 0.3).max_order, 0u);

  // A parallel leader at a constant offset has the same derivative.
  const IntersectionCurve offset = make(plane_z(0), Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                        Curve{Line{{-1, 0.1, 0.2}, {1, 0.1, 0.2}}});
  test::expect_near(intersection_curve_der(offset, 0.3), Vector3{2, 0, 0}, 1e-9, "offset leader");
}

TEST(IntersectionCurve, CircleLeaderOnPlaneAndCylinderGivesItsOwnDerivatives) {
  const Curve leader = circle_leader(1.0, 0.3, 0.0, 2.0);
  const IntersectionCurve c = make(plane_z(0.3), cylinder(1.0, {0, 0, 1}, {1, 0, 0}), leader);
  for (const double t : {0.2, 0.45, 0.8}) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const auto l = curve_ders(leader, 2, t);
    const auto d = intersection_curve_ders(c, 2, t);
    test::expect_near(d.array[1], l.array[1], 1e-8, "entry 1");
    test::expect_near(intersection_curve_der(c, t), l.array[1], 1e-8, "first derivative");
    test::expect_near(d.array[2], l.array[2], 1e-6, "entry 2");
  }
}

TEST(IntersectionCurve, TangentSurfacesFallBackToTheLeader) {
  // The plane x = 1 touches the unit cylinder about z along (1, 0, z). The
  // leader runs 2e-6 outside the contact line: the Jacobian is singular and
  // the tangential fallback returns the midpoint of the start points.
  const Surface touching = Plane{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}};
  const Curve leader{Line{{1 + 2e-6, 0, -1}, {1 + 2e-6, 0, 1}}};
  const IntersectionCurve c = make(cylinder(1.0, {0, 0, 1}, {1, 0, 0}), touching, leader);
  const auto r = intersection_double_projection(*c.surface0, std::nullopt, *c.surface1, std::nullopt,
                                                {1 + 2e-6, 0, 0.5}, {0, 0, 2}, kIntersectionTrials);
  ASSERT_TRUE(r.has_value());
  test::expect_near(r->point, Point3{1, 0, 0.5}, 1e-9, "midpoint");
  EXPECT_EQ(intersection_curve_der(c, 0.75), curve_der(leader, 0.75));
  const auto d = intersection_curve_ders(c, 3, 0.75);
  const auto l = curve_ders(leader, 3, 0.75);
  test::expect_near(d.array[0], Vector3{1, 0, 0.5}, 1e-9, "located point");
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(d.array[i], l.array[i]);
}

// The plane z = h cuts the side of radius 10 about y at a small angle a
// along the lines x = +-10 sin a. Newton's error there shrinks as e^2 / (2
// x) each step: the step that converged, up to 1e-6 long, could leave the
// point up to 1e-12 / (2 x) off the line along the plane while the
// surfaces stand only a times that apart (1.7e-10 along, 5e-14 apart at
// a = 3e-4). A point found from beside the line now lies on it within the
// share a point on both surfaces may stand off them (1e-12 of the scale),
// its surfaces within rounding (a face's boundary read 5.7e-10 off such a
// meeting moved the integrals of the two faces beside it apart by 1e-9).
// Starts 1e-5 to 2e-4 off the line, in the plane y = 0 (farther off at
// that angle the point found is refused: it lies too far from the start for
// how near both surfaces the start stands).
TEST(IntersectionCurve, PointsWhereTheSurfacesMeetAtASmallAngleLieOnTheirMeeting) {
  constexpr double r = 10.0;
  const Surface side = cylinder(r, {0, 1, 0}, {0, 0, 1});
  for (const double angle : {3e-4, 1e-3}) {
    const double h = r * std::cos(angle);
    const double x0 = r * std::sin(angle);
    for (double off = 1e-5; off <= 2e-4; off *= 1.25) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << ", start " << off << " off");
      const Point3 from{x0 + off, 0, h};
      const auto met = intersection_double_projection(plane_z(h), std::nullopt, side, std::nullopt, from, {0, 1, 0},
                                                      kIntersectionTrials);
      ASSERT_TRUE(met.has_value());
      EXPECT_NEAR(met->point.x, x0, 1e-12 * (1.0 + core::magnitude(core::to_vector(from))));
      EXPECT_NEAR(met->point.z, h, 4e-15 * r);
      EXPECT_EQ(met->point.y, 0.0);
    }
  }
}

// Two sides of radius 10 whose axes cross at the origin 1e-7 rad apart
// (the second turned about x) meet in a curve over the first's circle
// z = y tan(0.5e-7), where their normals part by less than 1e-7: tangent
// surfaces to the derivative. Led by the single chord from 100 to 120
// degrees, the point at t lies where the plane normal to the chord through
// the leader's point cuts the circle: at the angle phi it moves along the
// circle's tangent at chord / cos(phi - 110 degrees). The leader's own
// derivative, the chord, runs 10 degrees off it at the ends; the walk, the
// array's entry 1 and the derivative all give the circle's.
TEST(IntersectionCurve, SurfacesAHairApartGiveTheCurvesOwnTangent) {
  constexpr double r = 10.0;
  const double turn = 1e-7;
  const Vector3 turned_axis{0, -std::sin(turn), std::cos(turn)};
  const auto on_curve = [&](double degrees) {
    const double a = degrees * kPi / 180.0;
    const double y = r * std::sin(a);
    return Point3{r * std::cos(a), y, y * std::tan(turn / 2)};
  };
  const Point3 from = on_curve(100);
  const Point3 to = on_curve(120);
  const IntersectionCurve c =
      make(cylinder(r, {0, 0, 1}, {1, 0, 0}), cylinder(r, turned_axis, {1, 0, 0}), Curve{Line{from, to}});
  const double chord = core::distance(from, to);
  const double middle = 110.0 * kPi / 180.0;
  IntersectionCurveWalk walk(c);
  for (const double t : {0.05, 0.3, 0.5, 0.7, 0.95}) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    const Point3 x = intersection_curve_point(c, t);
    EXPECT_NEAR(std::hypot(x.x, x.y), r, 1e-9);
    const double phi = std::atan2(x.y, x.x);
    const Vector3 expected = Vector3{-std::sin(phi), std::cos(phi), 0} * (chord / std::cos(phi - middle));
    const Vector3 d = intersection_curve_der(c, t);
    test::expect_near(d, expected, 1e-6 * chord, "derivative");
    EXPECT_EQ(intersection_curve_ders(c, 2, t).array[1], d);
    test::expect_near(walk.point_and_tangent(t).second, d, 1e-9 * chord, "walk");
  }
}

TEST(IntersectionCurve, NothingLocatedMeansTheLeaderStandsIn) {
  // Parallel planes never meet.
  const Curve leader{Line{{0, 0, 0.5}, {1, 0.2, 0.5}}};
  const IntersectionCurve c = make(plane_z(0), plane_z(1), leader);
  EXPECT_FALSE(intersection_curve_locate(c, 0.4).has_value());
  EXPECT_EQ(intersection_curve_point(c, 0.4), curve_subs(leader, 0.4));
  EXPECT_EQ(intersection_curve_der(c, 0.4), curve_der(leader, 0.4));
  const auto d = intersection_curve_ders(c, 2, 0.4);
  const auto l = curve_ders(leader, 2, 0.4);
  for (std::size_t i = 0; i <= 2; ++i) EXPECT_EQ(d.array[i], l.array[i]);
}

TEST(IntersectionCurve, LeaderAcrossTheIntersectionGivesNonFiniteDerivativesWithoutStopping) {
  // z = 0 and y = 0 meet along the x axis; the leader runs along y, so its
  // normal planes are parallel to the intersection and its tangent is
  // perpendicular to it.
  const IntersectionCurve c = make(plane_z(0), Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                   Curve{Line{{0, -1, 0}, {0, 1, 0}}});
  const auto r = intersection_curve_locate(c, 0.75);
  ASSERT_TRUE(r.has_value());  // the nearest point: the origin
  test::expect_near(r->point, Point3{0, 0, 0}, 1e-9, "foot");
  const Vector3 d = intersection_curve_der(c, 0.75);
  EXPECT_FALSE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
  CurveDerivatives<Vector3> ders;
  ASSERT_NO_THROW(ders = intersection_curve_ders(c, 3, 0.75));
  test::expect_near(ders.array[0], Vector3{}, 1e-9, "entry 0");
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(ders.array[i].x));
}

TEST(IntersectionCurve, ZeroLengthLeaderDerivativeIsDecidedByTheFallbacks) {
  // Row 4 of the Jacobian vanishes: the double projection ends in the
  // tangential fallback, which refuses a transversal pair.
  const Surface a = plane_z(0);
  const Surface b = Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  EXPECT_FALSE(intersection_double_projection(a, std::nullopt, b, std::nullopt, {0.5, 0.1, 0.1}, {0, 0, 0}, 100));
  // The point evaluation then finds the nearest point.
  const IntersectionCurve c = make(a, b, Curve{Line{{0.5, 0.1, 0.1}, {0.5, 0.1, 0.1}}});
  test::expect_near(intersection_curve_point(c, 0.5), Point3{0.5, 0, 0}, 1e-9, "nearest");
}

TEST(IntersectionCurve, StartStateTangentLineDistance) {
  // P1 = O, P0 = O + (9e-7, 0, 0): every coordinate agrees within 1e-6, but
  // the tangent planes meet about 9e-4 away, so the point is not on both.
  const Point3 o{0, 0.3, 0};
  const Surface s0 = Plane{{9e-7, 0, 0}, {9e-7, 1, 0}, {9e-7, 0, 1}};
  const Vector3 n1 = core::normalize(Vector3{1, 0.001, 0});
  const Vector3 e1 = core::normalize(Vector3{-0.001, 1, 0});
  const Surface s1 = Plane{o, o + e1, o + Vector3{0, 0, 1}};
  const auto uv0 = surface_search_nearest_parameter(s0, o, std::nullopt, 100);
  const auto uv1 = surface_search_nearest_parameter(s1, o, std::nullopt, 100);
  ASSERT_TRUE(uv0 && uv1);
  const Point3 p0 = surface_subs(s0, uv0->first, uv0->second);
  const Point3 p1 = surface_subs(s1, uv1->first, uv1->second);
  const auto s = intersection_start_state(s0, p0, s1, p1, o, uv0->first, uv0->second, uv1->first, uv1->second);
  EXPECT_FALSE(s.on_both);
  EXPECT_NEAR(s.tangent_line_distance, 9e-4, 1e-5);
  test::expect_near(s.normal1, n1 * (core::dot(s.normal1, n1) < 0 ? -1.0 : 1.0), 1e-12, "normal1");
  EXPECT_NEAR(s.start_distance, 9e-7, 1e-12);
}

TEST(IntersectionCurve, AcceptanceRules) {
  IntersectionStartState s;
  s.normal0 = {1, 0, 0};
  s.normal1 = {0, 1, 0};
  s.start_distance = 0.01;
  s.tangent_line_distance = 0.0;
  const Point3 o{0, 0, 0};
  int normal_calls = 0;
  const auto unchanged = [&] {
    ++normal_calls;
    return std::pair{s.normal0, s.normal1};
  };
  const auto turned = [&] {
    ++normal_calls;
    return std::pair{Vector3{0, 1, 0}, Vector3{1, 0, 0}};
  };
  // Near the target: accepted without normals.
  EXPECT_TRUE(intersection_accept_point({0.5, 0, 0}, {0.5, 0, 0}, o, s, unchanged));
  // Surface points too far apart.
  EXPECT_FALSE(intersection_accept_point({0.5, 0, 0}, {0.5, 1e-4, 0}, o, s, unchanged));
  // Non-finite.
  EXPECT_FALSE(intersection_accept_point({NAN, 0, 0}, {0, 0, 0}, o, s, unchanged));
  // Beyond 100 x the start distance with no larger tangent-line distance.
  EXPECT_FALSE(intersection_accept_point({2, 0, 0}, {2, 0, 0}, o, s, unchanged));
  EXPECT_EQ(normal_calls, 0);
  // Within 100 x the tangent-line distance: decided by the normals.
  s.tangent_line_distance = 0.05;
  EXPECT_TRUE(intersection_accept_point({2, 0, 0}, {2, 0, 0}, o, s, unchanged));
  EXPECT_FALSE(intersection_accept_point({2, 0, 0}, {2, 0, 0}, o, s, turned));
  EXPECT_EQ(normal_calls, 2);
}

TEST(IntersectionCurve, BoundariesDoNotChangeEvaluation) {
  auto pairs = transversal_pairs();
  IntersectionCurve with = pairs[0].curve;
  with.boundary0 = ParameterCurve{Curve2D{Line2D{{0, 0}, {1, 1}}}, Box<Surface>(plane_z(5))};
  for (const double t : {0.3, 0.6}) {
    EXPECT_EQ(intersection_curve_point(with, t), intersection_curve_point(pairs[0].curve, t));
    EXPECT_EQ(intersection_curve_der(with, t), intersection_curve_der(pairs[0].curve, t));
  }
}

TEST(IntersectionCurve, ConversionFromTheBooleanRecord) {
  BsplineCurve<core::Point2> trace{KnotVec{{0, 0, 1, 1}}, {{0, 0}, {1, 0.5}}};
  NurbsCurve2D rational{KnotVec{{0, 0, 1, 1}}, {{0, 0, 1}, {2, 1, 2}}};
  BooleanIntersectionCurve record{BooleanBoundary{BooleanSegment2D{{0, 0}, {1, 1}}, plane_z(0)},
                                  std::nullopt,
                                  plane_z(0),
                                  Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                  KnotVec{{0, 0, 1, 1}},
                                  {{0, 0, 0}, {1, 0, 0}}};
  IntersectionCurve c = intersection_curve_from_boolean(std::move(record));
  ASSERT_TRUE(c.boundary0.has_value());
  EXPECT_FALSE(c.boundary1.has_value());
  EXPECT_TRUE(std::holds_alternative<Line2D>(c.boundary0->curve));
  EXPECT_TRUE(std::holds_alternative<BsplineCurve<Point3>>(*c.leader));
  test::expect_near(intersection_curve_point(c, 0.5), Point3{0.5, 0, 0}, 0.0, "leader on both planes");

  const ParameterCurve b = parameter_curve_from_boolean(BooleanBoundary{trace, plane_z(1)});
  EXPECT_TRUE(std::holds_alternative<BsplineCurve<core::Point2>>(b.curve));
  const ParameterCurve r = parameter_curve_from_boolean(BooleanBoundary{rational, plane_z(1)});
  EXPECT_TRUE(std::holds_alternative<NurbsCurve2D>(r.curve));
  test::expect_near(parameter_curve_subs(r, 1.0), Point3{1, 0.5, 1}, 1e-12, "rational end");
}

// Two unit sides whose axes (z and x through o) cross at right angles meet
// in the ellipses x = z and x = -z about o, which meet where the sides
// touch, at o + (0, 1, 0). From there the meeting x = z runs along
// (sin p, -cos p, sin p) at (cos p, sin p, cos p). The leader is the chord
// from 1.25e-6 beside the touching point (on both sides within 1e-12, as
// a Boolean's vertex there stands) to the angle 0.02 off it, read at arcs
// of 1e-5 to 3e-3 from there. Moved far out, a point located there stands
// off the meeting across the curve by the rounding of the sides' points
// over the sine of their angle, and the cross product of the normals
// there leaned off the meeting's tangent by 1.6e-3 at 1e4 out and 0.06 at
// 1e5 and 1e6 out; the leader's derivative in the tangent plane leans by
// its own chord's 3e-5 alone.
TEST(IntersectionCurve, TangentsNearWhereFarSidesTouchRunAlongTheirMeeting) {
  const Vector3 out = core::normalize(Vector3{-0.62, 0.51, 0.59});
  for (const double far : {0.0, 1e4, 1e5, 1e6}) {
    SCOPED_TRACE(testing::Message() << far << " out");
    const Point3 o = core::to_point(out * far);
    const auto side = [&](Vector3 axis, Vector3 radial) {
      return Surface{RevolutionSurface{RevolvedCurve{Curve{Line{o + radial - axis * 2.0, o + radial + axis * 2.0}},
                                                     Revolution{o, axis}}}};
    };
    const double end = 0.02;
    const Point3 to = o + Vector3{std::sin(end), std::cos(end), std::sin(end)};
    const IntersectionCurve c = make(side({0, 0, 1}, {1, 0, 0}), side({1, 0, 0}, {0, 1, 0}),
                                     Curve{Line{o + Vector3{1.25e-6, 1, 0}, to}});
    double worst = 0.0;
    for (double t = 5e-4; t < 0.15; t *= 1.1) {
      const ProjectionResult r = intersection_curve_locate(c, t);
      ASSERT_TRUE(r.has_value());
      const Vector3 q = r->point - o;
      const double p = std::atan2(q.y, 0.5 * (q.x + q.z));
      const Vector3 along = core::normalize(Vector3{std::sin(p), -std::cos(p), std::sin(p)});
      const Vector3 d = core::normalize(intersection_curve_der(c, t));
      worst = std::max(worst, core::magnitude(d - along));
    }
    EXPECT_LT(worst, 1e-4);
  }
}

}  // namespace
}  // namespace lv::geometry
