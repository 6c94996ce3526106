#include "kernel/boolean/curve_tracing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boundary_runs.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// Two spheres that overlap by about 6.5e-4 (radii 4.068 and 4.356, centres
// 8.4233 apart along a slanted direction): their intersection is a circle
// of radius 0.0523 where the normals meet at 1.4 degrees.
struct Lens {
  Vector3 axis = core::normalize(Vector3{3.3208247247584328, -5.444579602345704, -5.5028625277081193});
  double r1 = 4.068;
  double r2 = 4.356;
  double d = 8.423349683926224;
  geometry::Surface a = test::sphere({0, 0, 0}, r1);
  geometry::Surface b = test::sphere(Point3{0, 0, 0} + axis * d, r2);
  double offset = (d * d + r1 * r1 - r2 * r2) / (2 * d);
  double radius = std::sqrt(r1 * r1 - offset * offset);
  Point3 centre = Point3{0, 0, 0} + axis * offset;
  Vector3 e1 = core::normalize(core::cross(axis, Vector3{1, 0, 0}));
  Vector3 e2 = core::cross(axis, e1);

  [[nodiscard]] Point3 at(double angle) const { return centre + (e1 * std::cos(angle) + e2 * std::sin(angle)) * radius; }
  // The point at the angle with its parameters on both spheres.
  [[nodiscard]] geometry::IntersectionPoint placed(double angle) const {
    const Point3 p = at(angle);
    return {*geometry::surface_search_nearest_parameter(a, p, std::nullopt, 100), p,
            *geometry::surface_search_nearest_parameter(b, p, std::nullopt, 100)};
  }
  // How far p lies off the circle.
  [[nodiscard]] double off(Point3 p) const {
    const Vector3 q = p - centre;
    return std::hypot(core::dot(q, axis), std::hypot(core::dot(q, e1), core::dot(q, e2)) - radius);
  }
  [[nodiscard]] double angle_of(Point3 p) const {
    const Vector3 q = p - centre;
    return std::atan2(core::dot(q, e2), core::dot(q, e1));
  }
};

IntersectionCurve curve_through(const Lens& lens, const std::vector<double>& angles) {
  IntersectionCurve curve{lens.a, lens.b, {}, {}};
  for (const double t : angles) {
    const geometry::IntersectionPoint x = lens.placed(t);
    curve.leader.points.push_back(x.point);
    curve.parameters.push_back({x.uv0, x.uv1});
  }
  return curve;
}

TEST(CurveTracing, LeaderCourse) {
  const Lens lens;
  // In order round the circle, either way: it follows. The angles of a
  // leader the sphere meshes once gave (points on the circle, their order
  // back and forth): it wanders.
  const std::vector<double> round{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6};
  std::vector<double> back(round.rbegin(), round.rend());
  const std::vector<double> scrambled{1.668, 2.029, -3.010, -2.539, -2.663, 0.994, 0.881, 0.659, 0.738, 1.228, 1.254};
  for (const auto& [angles, course] : {std::pair{round, LeaderCourse::Follows}, std::pair{back, LeaderCourse::Follows},
                                       std::pair{scrambled, LeaderCourse::Wanders}}) {
    const IntersectionCurve c = curve_through(lens, angles);
    EXPECT_EQ(leader_course(c.leader.points, c.parameters, lens.a, lens.b), course);
  }
}

TEST(CurveTracing, TracesTheCircleOfTwoSpheres) {
  const Lens lens;
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const auto traced = trace_intersection(lens.a, lens.b, lens.placed(0.3), forward, std::nullopt, lens.radius / 4);
    ASSERT_TRUE(traced);
    const auto& p = traced->points;
    ASSERT_GE(p.size(), 32u);
    EXPECT_EQ(p.front(), p.back());
    ASSERT_EQ(traced->parameters.size(), p.size());
    double turned = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_LT(lens.off(p[i]), 1e-9);
      if (i == 0) continue;
      const double step = std::remainder(lens.angle_of(p[i]) - lens.angle_of(p[i - 1]), 2 * std::numbers::pi);
      EXPECT_GT(std::abs(step), 0.0);
      EXPECT_LT(std::abs(step), 0.25);
      turned += step;
    }
    // Once round, one way.
    EXPECT_NEAR(std::abs(turned), 2 * std::numbers::pi, 1e-9);
  }
  // An open trace ends at its end point.
  const auto open = trace_intersection(lens.a, lens.b, lens.placed(0.3), true, lens.placed(2.0), lens.radius);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->points.back(), lens.at(2.0));
  // Tangent spheres have no curve to follow.
  const geometry::Surface inner = test::sphere({0, 0, -1}, 1);
  const geometry::Surface outer = test::sphere({0, 0, 0}, 2);
  const Point3 touch{0, 0, -2};
  const geometry::IntersectionPoint start{*geometry::surface_search_nearest_parameter(inner, touch, std::nullopt, 100),
                                          touch,
                                          *geometry::surface_search_nearest_parameter(outer, touch, std::nullopt, 100)};
  EXPECT_FALSE(trace_intersection(inner, outer, start, true, std::nullopt, 0.1));
}

// A point inside the lens (the middle of its points on the two spheres,
// some 0.02 inside the circle, where the spheres lie 1e-4 apart) is on
// neither sphere; the crossing search from there lands on the circle.
TEST(CurveTracing, SeedOnTheCurveFromInsideTheLens) {
  const Lens lens;
  const geometry::IntersectionPoint on = lens.placed(1.0);
  EXPECT_TRUE(placed_on_both(lens.a, lens.b, on.point, {on.uv0, on.uv1}));
  const Point3 inside = lens.centre + (lens.at(1.0) - lens.centre) * 0.6;
  const auto ua = *geometry::surface_search_nearest_parameter(lens.a, inside, std::nullopt, 100);
  const auto ub = *geometry::surface_search_nearest_parameter(lens.b, inside, std::nullopt, 100);
  const Point3 pa = geometry::surface_subs(lens.a, ua.first, ua.second);
  const Point3 pb = geometry::surface_subs(lens.b, ub.first, ub.second);
  const Point3 between = pa + (pb - pa) * 0.5;
  EXPECT_FALSE(placed_on_both(lens.a, lens.b, between, {ua, ub}));
  const auto seed = seed_on_curve(lens.a, lens.b, between, {ua, ub});
  ASSERT_TRUE(seed);
  EXPECT_LT(lens.off(seed->point), 1e-9);
  EXPECT_TRUE(placed_on_both(lens.a, lens.b, seed->point, {seed->uv0, seed->uv1}));
  // Parallel planes have no curve to find.
  const geometry::Surface floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const geometry::Surface ceiling = test::plane({0, 0, 1e-3}, {1, 0, 0}, {0, 1, 0});
  EXPECT_FALSE(seed_on_curve(floor, ceiling, {0.2, 0.3, 5e-4}, {{0.2, 0.3}, {0.2, 0.3}}));
}

TEST(CurveTracing, RetracesAWanderingLeader) {
  const Lens lens;
  // The scrambled leader, closed: traced again round the circle, the coarse
  // polyline too.
  std::vector<double> angles{1.668, 2.029, -3.010, -2.539, -2.663, 0.994, 0.881, 0.659, 0.738, 1.228, 1.254, 1.668};
  IntersectionCurve curve = curve_through(lens, angles);
  std::vector<Point3> coarse(curve.leader.points.size(), Point3{0, 0, 0});
  retrace_wandering_leader(coarse, curve, 1e-3);
  ASSERT_GE(curve.leader.points.size(), 32u);
  EXPECT_EQ(coarse, curve.leader.points);
  EXPECT_EQ(curve.leader.points.front(), curve.leader.points.back());
  EXPECT_EQ(leader_course(curve.leader.points, curve.parameters, lens.a, lens.b), LeaderCourse::Follows);
  // An open piece that wanders between its ends (angles 0.6 and 2.4): the
  // leader is traced again from end to end; the coarse polyline takes the
  // trace's points but keeps its own ends, the points on the meshes'
  // boundaries where the insertion finds the piece's ends (a trace's ends
  // there left the piece dangling).
  IntersectionCurve open = curve_through(lens, {0.6, 1.9, 0.9, 1.2, 0.7, 2.2, 1.5, 2.4});
  const Point3 mesh_front = lens.at(0.6) + lens.axis * 1e-3;
  const Point3 mesh_back = lens.at(2.4) - lens.axis * 1e-3;
  std::vector<Point3> open_coarse(open.leader.points.size(), Point3{0, 0, 0});
  open_coarse.front() = mesh_front;
  open_coarse.back() = mesh_back;
  ASSERT_TRUE(retrace_wandering_leader(open_coarse, open, 1e-3));
  const auto& traced = open.leader.points;
  ASSERT_GE(traced.size(), 4u);
  EXPECT_LT(lens.off(traced.front()), 1e-9);
  EXPECT_EQ(traced.back(), lens.at(2.4));
  EXPECT_EQ(leader_course(traced, open.parameters, lens.a, lens.b), LeaderCourse::Follows);
  ASSERT_EQ(open_coarse.size(), traced.size());
  EXPECT_EQ(open_coarse.front(), mesh_front);
  EXPECT_EQ(open_coarse.back(), mesh_back);
  EXPECT_EQ(std::vector<Point3>(open_coarse.begin() + 1, open_coarse.end() - 1),
            std::vector<Point3>(traced.begin() + 1, traced.end() - 1));
  // A leader that follows the curve stays as it is.
  IntersectionCurve good = curve_through(lens, {0, 0.5, 1, 1.5});
  const std::vector<Point3> before = good.leader.points;
  std::vector<Point3> kept = before;
  retrace_wandering_leader(kept, good, 1e-3);
  EXPECT_EQ(good.leader.points, before);
  EXPECT_EQ(kept, before);
}

// Two sides of radius 10 whose axes cross at (0, 0, 5) 5e-6 rad apart (the
// second turned about a horizontal line at 0.3 rad from x) cross along a
// circle through their middle, tilted 2.5e-6, at an angle of 5e-6 times the
// sine of the angle from the turning line, and touch where the turning
// line meets them; from there a second crossing runs down each side, at an
// angle that grows from nothing. A leader that zigzags 0.4 about the
// circle from 90 degrees to 0.0016 rad from the turning line (as the
// meshes of such sides cross, anywhere they lie within the tolerance of
// each other), on to the touching point and down to the bottom: the
// zigzag is traced again along the circle, the spans to the touching point
// and down from it stay, and so do the coarse polyline's ends.
TEST(CurveTracing, RetracesTheRunsBetweenTangentPoints) {
  const double h = 0.3;
  const double turn = 5e-6;
  const Vector3 u{std::cos(h), std::sin(h), 0};
  const Vector3 turned = Vector3{0, 0, std::cos(turn)} + core::cross(u, Vector3{0, 0, 1}) * std::sin(turn);
  const geometry::Surface a = test::cylinder({0, 0, -5}, {0, 0, 1}, 10, 20);
  const geometry::Surface b = test::cylinder(Point3{0, 0, 5} - turned * 10, turned, 10, 20);
  // The circle lies in the plane through (0, 0, 5) normal to the axes' sum.
  const Vector3 across = core::normalize(Vector3{0, 0, 1} + turned);
  IntersectionCurve curve{a, b, {}, {}};
  const auto add = [&](Point3 p) {
    curve.leader.points.push_back(p);
    curve.parameters.push_back({*geometry::surface_search_nearest_parameter(a, p, std::nullopt, 100),
                                *geometry::surface_search_nearest_parameter(b, p, std::nullopt, 100)});
  };
  constexpr int kPoints = 41;
  for (int k = 0; k < kPoints; ++k) {
    const double phi = std::numbers::pi / 2 + (h + 0.0016 - std::numbers::pi / 2) * k / (kPoints - 1);
    const double z = k == 0 || k + 1 == kPoints ? 5.0 : 5.0 + (k % 2 == 0 ? 0.4 : -0.4);
    add({10 * std::cos(phi), 10 * std::sin(phi), z});
  }
  const Point3 touch = Point3{0, 0, 5} + u * 10;
  add(touch);
  const Point3 foot{10 * std::cos(h - 2.5e-6), 10 * std::sin(h - 2.5e-6), 0};
  add(foot);
  ASSERT_EQ(leader_course(curve.leader.points, curve.parameters, a, b), LeaderCourse::Tangent);
  std::vector<Point3> coarse = curve.leader.points;
  const Point3 mesh_front = coarse.front() + Vector3{0, 0, 1e-3};
  coarse.front() = mesh_front;
  ASSERT_TRUE(retrace_wandering_leader(coarse, curve, 1e-3));
  const auto& p = curve.leader.points;
  ASSERT_GE(p.size(), 4u);
  ASSERT_EQ(coarse.size(), p.size());
  EXPECT_EQ(coarse.front(), mesh_front);
  EXPECT_EQ(p.back(), foot);
  EXPECT_EQ(coarse.back(), foot);
  EXPECT_EQ(p[p.size() - 2], touch);
  for (std::size_t i = 0; i + 2 < p.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "point " << i);
    EXPECT_NEAR(std::hypot(p[i].x, p[i].y), 10.0, 1e-9);
    // The start, a leader point within 1e-10 of both sides, lies as far
    // off the circle as that allows at their angle there (2.4e-5).
    EXPECT_NEAR(core::dot(p[i] - Point3{0, 0, 5}, across), 0.0, i == 0 ? 1e-4 : 1e-6);
  }
}

// The circle where a plane at height h meets a ball of radius 2, in two
// arcs with a gap about the x axis, where a boundary edge of the plane's
// face runs `off` outside the circle (never meeting the ball) or inside it
// (crossing the ball beside the gap): the arcs join across the gap beside
// an edge outside within four tau of their ends, at whatever angle the
// surfaces meet there (the plane through the middle meets the ball square,
// the one at 1.999 at a sine of 0.032), and stay apart beside one inside or
// farther off.
TEST(CurveTracing, PiecesBesideAnUncrossedBoundaryJoin) {
  const geometry::Surface ball = test::sphere({0, 0, 0}, 2);
  const struct {
    double h;
    double off;
    bool joined;
  } rows[] = {{0.0, 2e-4, true},    {0.0, -2e-4, false},   {0.0, 3e-3, true},    {0.0, 5e-3, false},
              {1.999, 2e-4, true}, {1.999, -2e-4, false}, {1.999, 3e-3, true}, {1.999, 5e-3, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "plane at " << row.h << ", edge " << row.off << " outside");
    const geometry::Surface ground = test::plane({-5, -5, row.h}, {10, 0, 0}, {0, 10, 0});
    const double rc = std::sqrt(4.0 - row.h * row.h);
    const auto arc = [&](double from, double to) {
      IntersectionCurve curve{ground, ball, {}, {}};
      for (int i = 0; i <= 8; ++i) {
        const double t = from + (to - from) * i / 8;
        const Point3 p{rc * std::cos(t), rc * std::sin(t), row.h};
        curve.leader.points.push_back(p);
        curve.parameters.push_back({*geometry::surface_search_nearest_parameter(ground, p, std::nullopt, 100),
                                    *geometry::surface_search_nearest_parameter(ball, p, std::nullopt, 100)});
      }
      std::vector<Point3> coarse = curve.leader.points;
      return CurvePiece{std::move(coarse), std::move(curve)};
    };
    const double x = rc + row.off;
    const GeometricWire edge{{test::line_edge(Vertex(Point3{x, -1, row.h}), Vertex(Point3{x, 1, row.h}))}};
    std::vector<CurvePiece> pieces;
    pieces.push_back(arc(-1.0, -0.02));
    pieces.push_back(arc(0.02, 1.0));
    join_beside_uncrossed_boundaries(pieces, {&edge, 1}, {}, 1e-3);
    if (!row.joined) {
      EXPECT_EQ(pieces.size(), 2u);
      continue;
    }
    ASSERT_EQ(pieces.size(), 1u);
    const auto& p = pieces[0].curve.leader.points;
    EXPECT_EQ(pieces[0].polyline.size(), p.size());
    EXPECT_EQ(pieces[0].curve.parameters.size(), p.size());
    const double ends[] = {std::atan2(p.front().y, p.front().x), std::atan2(p.back().y, p.back().x)};
    EXPECT_NEAR(std::min(ends[0], ends[1]), -1.0, 1e-12);
    EXPECT_NEAR(std::max(ends[0], ends[1]), 1.0, 1e-12);
    for (std::size_t i = 1; i < p.size(); ++i) {
      EXPECT_NEAR(std::hypot(p[i].x, p[i].y), rc, 1e-9);
      EXPECT_NEAR(p[i].z, row.h, 1e-9);
      // In order along the circle, without turning back.
      EXPECT_GT((std::atan2(p[i].y, p[i].x) - std::atan2(p[i - 1].y, p[i - 1].x)) * (ends[1] - ends[0]), 0.0);
    }
  }
}

// The lens circle of the two balls lies inside one face of each (a lune of
// each sphere). Pieces of it with gaps between them, as the meshes of
// faces meeting at a small angle leave them, join into one closed piece.
TEST(CurveTracing, PiecesAMeshCellApartJoin) {
  const Lens lens;
  const auto a = test::faces_of(modeling::make_sphere({0, 0, 0}, lens.r1).value());
  const auto b = test::faces_of(modeling::make_sphere(Point3{0, 0, 0} + lens.axis * lens.d, lens.r2).value());
  const auto meshed_a = test::meshed(a, 0.002);
  const auto meshed_b = test::meshed(b, 0.002);
  // The faces holding the circle: those whose meshes come nearest its points.
  const auto holding = [&](const std::vector<MeshedFace>& meshed) {
    for (std::size_t f = 0; f < meshed.size(); ++f) {
      const BoundaryIndex index(meshed[f]);
      if (!near_face_boundary(index, lens.at(0), 0.5)) return f;
    }
    return meshed.size();
  };
  const std::size_t fa = holding(meshed_a);
  const std::size_t fb = holding(meshed_b);
  ASSERT_LT(fa, meshed_a.size());
  ASSERT_LT(fb, meshed_b.size());
  const BoundaryIndex index_a(meshed_a[fa]);
  const BoundaryIndex index_b(meshed_b[fb]);
  const auto piece = [&](double from, double to) {
    std::vector<double> angles;
    for (int i = 0; i <= 8; ++i) angles.push_back(from + (to - from) * i / 8);
    IntersectionCurve curve = curve_through(lens, angles);
    std::vector<Point3> coarse = curve.leader.points;
    return CurvePiece{std::move(coarse), std::move(curve)};
  };
  std::vector<CurvePiece> pieces;
  pieces.push_back(piece(0.0, 2.0));
  pieces.push_back(piece(4.4, 6.0));
  pieces.push_back(piece(2.3, 4.0));
  EXPECT_TRUE(extend_dangling_ends(pieces, index_a, index_b, 1e-3));
  ASSERT_EQ(pieces.size(), 1u);
  const auto& p = pieces[0].curve.leader.points;
  EXPECT_EQ(p.front(), p.back());
  EXPECT_EQ(pieces[0].polyline.size(), p.size());
  EXPECT_EQ(pieces[0].curve.parameters.size(), p.size());
  double turned = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {
    EXPECT_LT(lens.off(p[i]), 1e-9);
    turned += std::remainder(lens.angle_of(p[i]) - lens.angle_of(p[i - 1]), 2 * std::numbers::pi);
  }
  EXPECT_NEAR(turned, 2 * std::numbers::pi, 1e-9);
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// The cylinder of radius 1 about z and the one of radius rho = 0.9999 about
// x meet in two loops, x > 0 and x < 0: (x, rho cos f, rho sin f) with
// x = +-sqrt(1 - rho^2 cos^2 f). They pass 0.028 apart near (0, +-rho, 0),
// where each turns by some 90 degrees within 0.02 (two branches of a near
// crossing).
struct NearCrossing {
  double rho = 0.9999;
  geometry::Surface a = test::cylinder({0, 0, -3}, {0, 0, 1}, 1, 6);
  geometry::Surface b = test::cylinder({-3, 0, 0}, {1, 0, 0}, rho, 6);

  [[nodiscard]] Point3 at(double f, double side) const {
    const double y = rho * std::cos(f);
    return {side * std::sqrt(1 - y * y), y, rho * std::sin(f)};
  }
  [[nodiscard]] double off(Point3 p) const {
    return std::max(test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 1), test::off_cylinder(p, {0, 0, 0}, {1, 0, 0}, rho));
  }
  [[nodiscard]] CurvePiece piece(const std::vector<std::pair<double, double>>& points) const {
    CurvePiece out{{}, {a, b, {}, {}}};
    for (const auto& [f, side] : points) {
      const Point3 p = at(f, side);
      out.polyline.push_back(p);
      out.curve.leader.points.push_back(p);
      out.curve.parameters.push_back({*geometry::surface_search_nearest_parameter(a, p, std::nullopt, 100),
                                      *geometry::surface_search_nearest_parameter(b, p, std::nullopt, 100)});
    }
    return out;
  }
};

// The unit tangent of the loops at a point of them.
Vector3 loop_tangent(Point3 p) { return core::normalize(core::cross(Vector3{p.x, p.y, 0}, Vector3{0, p.y, p.z})); }

TEST(CurveTracing, SharpSpansAreTracedAndBranchJumpsCut) {
  const NearCrossing c;
  // Round the bend of the x > 0 loop in one chord (some 45 degrees off the
  // tangent at each end), the rest of it in chords within 3 degrees.
  {
    std::vector<CurvePiece> pieces{c.piece({{-0.4, 1}, {-0.35, 1}, {-0.3, 1}, {0.3, 1}, {0.35, 1}, {0.4, 1}})};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 1u);
    const auto& p = pieces[0].curve.leader.points;
    ASSERT_GT(p.size(), 6u);
    EXPECT_EQ(pieces[0].polyline, p);
    ASSERT_EQ(pieces[0].curve.parameters.size(), p.size());
    EXPECT_EQ(p.front(), c.at(-0.4, 1));
    EXPECT_EQ(p.back(), c.at(0.4, 1));
    for (std::size_t i = 0; i < p.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "point " << i);
      EXPECT_LT(c.off(p[i]), 1e-9);
      EXPECT_GT(p[i].x, 0.0);
      if (i == 0) continue;
      // Each chord along the way the loop goes, within 17 degrees of the
      // tangent at both its ends.
      const Vector3 chord = core::normalize(p[i] - p[i - 1]);
      EXPECT_GT(core::dot(chord, loop_tangent(p[i - 1])) * core::dot(chord, loop_tangent(p[i])), 0.0);
      EXPECT_GT(std::abs(core::dot(chord, loop_tangent(p[i - 1]))), 0.95);
      EXPECT_GT(std::abs(core::dot(chord, loop_tangent(p[i]))), 0.95);
      EXPECT_GT(p[i].z, p[i - 1].z);
    }
  }
  // From the x > 0 loop straight across the gap onto the x < 0 loop, as
  // meshes that cannot see the gap join them, closed back to its start the
  // same way: cut at both jumps into one piece on each loop, as they were.
  {
    const std::vector<std::pair<double, double>> jumping{{-0.9, 1},  {-0.6, 1},  {-0.3, 1}, {0.3, -1},
                                                         {0.6, -1},  {0.9, -1},  {2.2, -1}, {2.8, -1},
                                                         {3.45, 1},  {4.1, 1},   {-0.9, 1}};
    std::vector<CurvePiece> pieces{c.piece(jumping)};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 2u);
    for (const CurvePiece& piece : pieces) {
      const auto& p = piece.curve.leader.points;
      ASSERT_GE(p.size(), 2u);
      EXPECT_EQ(piece.polyline.size(), p.size());
      EXPECT_EQ(piece.curve.parameters.size(), p.size());
      for (const Point3& q : p) {
        EXPECT_LT(c.off(q), 1e-9);
        EXPECT_GT(q.x * p.front().x, 0.0) << "a piece stays on one loop";
      }
    }
    // The x < 0 run, then the x > 0 run round past the closing point.
    EXPECT_EQ(pieces[0].curve.leader.points.front(), c.at(0.3, -1));
    EXPECT_EQ(pieces[0].curve.leader.points.back(), c.at(2.8, -1));
    EXPECT_EQ(pieces[1].curve.leader.points.front(), c.at(3.45, 1));
    EXPECT_EQ(pieces[1].curve.leader.points.back(), c.at(-0.3, 1));
  }
  // Along the x > 0 loop towards the near crossing, its last chord (or, run
  // the other way, its first) onto the x < 0 loop's arm below it: the chord
  // turns by some 10 degrees from the one before, so no turn tells, but
  // runs some 100 degrees off the tangent at its end. The piece is cut
  // there, the point on the other loop gone.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(testing::Message() << "reversed " << reversed);
    std::vector<std::pair<double, double>> points{{-0.6, 1}, {-0.45, 1}, {-0.3, 1}, {-0.05, -1}};
    if (reversed) std::reverse(points.begin(), points.end());
    std::vector<CurvePiece> pieces{c.piece(points)};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 1u);
    const auto& p = pieces[0].curve.leader.points;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(pieces[0].polyline, p);
    EXPECT_EQ(pieces[0].curve.parameters.size(), p.size());
    for (const Point3& q : p) EXPECT_GT(q.x, 0.0);
    EXPECT_EQ(reversed ? p.front() : p.back(), c.at(-0.3, 1));
  }
  // Along the x > 0 loop to beside the near crossing, over a point between
  // the loops that lies on neither (as the middle of its two projections
  // does where no search placed it), and on along the x < 0 loop's arm the
  // other way: the span between the two points on both surfaces is read
  // over the one between them, and the piece is cut there, that point gone.
  {
    CurvePiece jumping = c.piece({{-0.6, 1}, {-0.45, 1}, {-0.3, 1}, {-0.15, 1}, {-0.15, -1}, {-0.3, -1}, {-0.45, -1}});
    const Point3 between{0, c.rho, 0};
    const auto insert_at = [](auto& v, auto value) { v.insert(v.begin() + 4, value); };
    insert_at(jumping.polyline, between);
    insert_at(jumping.curve.leader.points, between);
    insert_at(jumping.curve.parameters,
              LeaderParameters{*geometry::surface_search_nearest_parameter(c.a, between, std::nullopt, 100),
                               *geometry::surface_search_nearest_parameter(c.b, between, std::nullopt, 100)});
    ASSERT_GT(c.off(between), 1e-5);
    std::vector<CurvePiece> pieces{jumping};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].curve.leader.points.size(), 4u);
    EXPECT_EQ(pieces[1].curve.leader.points.size(), 3u);
    for (const CurvePiece& piece : pieces) {
      const auto& p = piece.curve.leader.points;
      EXPECT_EQ(piece.polyline, p);
      EXPECT_EQ(piece.curve.parameters.size(), p.size());
      for (const Point3& q : p) {
        EXPECT_LT(c.off(q), 1e-9);
        EXPECT_GT(q.x * p.front().x, 0.0) << "a piece stays on one loop";
      }
    }
    EXPECT_EQ(pieces[0].curve.leader.points.back(), c.at(-0.15, 1));
    EXPECT_EQ(pieces[1].curve.leader.points.front(), c.at(-0.15, -1));
  }
  // Along the x > 0 loop towards the near crossing and on straight along
  // the crossing's asymptote (x = -z) onto the x < 0 loop's arm beyond it,
  // as meshes that cannot see the gap join the arms: every chord turns by
  // at most 19 degrees from the one before and runs within 17 degrees of
  // the loops' tangents at its ends, and no end chord leaves its curve, so
  // no angle tells the jump. The curve's tangent (a x b) turns against the
  // leader there: the side on which the surfaces' gap is positive changes,
  // which no stretch of one branch does. Cut there into one piece on each
  // loop, either way round.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(testing::Message() << "along the asymptote, reversed " << reversed);
    std::vector<std::pair<double, double>> points{{-0.6, 1}, {-0.45, 1}, {-0.3, 1}, {0.3, -1}, {0.45, -1}, {0.6, -1}};
    if (reversed) std::reverse(points.begin(), points.end());
    std::vector<CurvePiece> pieces{c.piece(points)};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 2u);
    for (const CurvePiece& piece : pieces) {
      const auto& p = piece.curve.leader.points;
      ASSERT_EQ(p.size(), 3u);
      EXPECT_EQ(piece.polyline, p);
      EXPECT_EQ(piece.curve.parameters.size(), p.size());
      for (const Point3& q : p) {
        EXPECT_LT(c.off(q), 1e-9);
        EXPECT_GT(q.x * p.front().x, 0.0) << "a piece stays on one loop";
      }
    }
    EXPECT_EQ(pieces[0].curve.leader.points.back(), reversed ? c.at(0.3, -1) : c.at(-0.3, 1));
    EXPECT_EQ(pieces[1].curve.leader.points.front(), reversed ? c.at(-0.3, 1) : c.at(0.3, -1));
  }
  // Along the x > 0 loop away from the near crossing, over a point 0.02 off
  // it between two of its points (the middle of two projections, which no
  // search placed on it): the span between those two runs along the loop,
  // but is traced all the same, and the point off it goes.
  {
    CurvePiece kinked = c.piece({{-0.8, 1}, {-0.7, 1}, {-0.6, 1}, {-0.5, 1}, {-0.4, 1}});
    const Point3 m = c.at(-0.65, 1);
    const Point3 off_loop = m + core::normalize(Vector3{m.x, m.y, 0}) * 0.02;
    const auto insert_at = [](auto& v, auto value) { v.insert(v.begin() + 2, value); };
    insert_at(kinked.polyline, off_loop);
    insert_at(kinked.curve.leader.points, off_loop);
    insert_at(kinked.curve.parameters,
              LeaderParameters{*geometry::surface_search_nearest_parameter(c.a, off_loop, std::nullopt, 100),
                               *geometry::surface_search_nearest_parameter(c.b, off_loop, std::nullopt, 100)});
    std::vector<CurvePiece> pieces{kinked};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 1u);
    const auto& p = pieces[0].curve.leader.points;
    EXPECT_GT(p.size(), 5u);
    EXPECT_EQ(pieces[0].polyline, p);
    EXPECT_EQ(pieces[0].curve.parameters.size(), p.size());
    EXPECT_EQ(p.front(), c.at(-0.8, 1));
    EXPECT_EQ(p.back(), c.at(-0.4, 1));
    for (const Point3& q : p) EXPECT_LT(c.off(q), 1e-9);
  }
  // A leader whose chords all run along the curve stays as it is.
  {
    const CurvePiece before = c.piece({{0.5, 1}, {0.55, 1}, {0.6, 1}, {0.65, 1}});
    std::vector<CurvePiece> pieces{before};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].curve.leader.points, before.curve.leader.points);
    EXPECT_EQ(pieces[0].polyline, before.polyline);
  }
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// The unit circle where the plane z = 0 meets the cylinder of radius 1 about
// z, as a face's rim a cone seated flush in a bore's bottom meets.
struct Rim {
  geometry::Surface a = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  geometry::Surface b = test::cylinder({0, 0, -1}, {0, 0, 1}, 1, 2);

  [[nodiscard]] static Point3 at(double degrees) {
    const double t = degrees * std::numbers::pi / 180.0;
    return {std::cos(t), std::sin(t), 0};
  }
  [[nodiscard]] CurvePiece piece(const std::vector<double>& degrees) const {
    CurvePiece out{{}, {a, b, {}, {}}};
    for (const double d : degrees) {
      const Point3 p = at(d);
      out.polyline.push_back(p);
      out.curve.leader.points.push_back(p);
      out.curve.parameters.push_back({*geometry::surface_search_nearest_parameter(a, p, std::nullopt, 100),
                                      *geometry::surface_search_nearest_parameter(b, p, std::nullopt, 100)});
    }
    return out;
  }
};

TEST(CurveTracing, SpansJumpingOverTheirOwnCurveStay) {
  const Rim rim;
  // Across the face and back, round the whole circle: each span's trace
  // runs a half circle through the leader's other points, so no span is a
  // bend the meshes cut across, and the piece stays as it is.
  {
    const CurvePiece before = rim.piece({0, 180, 30, 210, 60, 240, 90, 270, 120, 300, 150, 330, 0});
    std::vector<CurvePiece> pieces{before};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].curve.leader.points, before.curve.leader.points);
    EXPECT_EQ(pieces[0].polyline, before.polyline);
  }
  // 130 degrees of the circle in one span (65 degrees off its tangents,
  // turning 67.5 degrees from the chord before) with no leader point along
  // it is traced: points on the circle, in order.
  {
    std::vector<CurvePiece> pieces{rim.piece({0, 5, 10, 140, 145, 150})};
    trace_sharp_spans(pieces);
    ASSERT_EQ(pieces.size(), 1u);
    const auto& p = pieces[0].curve.leader.points;
    ASSERT_GT(p.size(), 6u);
    EXPECT_EQ(pieces[0].polyline, p);
    double last = -1.0;
    for (const Point3& q : p) {
      EXPECT_NEAR(std::hypot(q.x, q.y), 1.0, 1e-9);
      EXPECT_NEAR(q.z, 0.0, 1e-9);
      const double angle = std::atan2(q.y, q.x);
      EXPECT_GT(angle, last);
      last = angle;
    }
  }
}


// A box's top (z = 0, its edge along y = 0) and a unit ball whose circle
// in the top rises s = 1e-3 over the edge between the edge's two crossings
// with the ball, 0.089 apart. A piece of the circle in the top runs from
// the first crossing to a point inside the top (x = -0.01, 9.5e-4 inside,
// more than tau), its coarse end on the edge 0.0097 from that crossing as
// the meshes cross it: the searches from the coarse point and from the
// end land on the crossing behind the end, and the trace on from the end
// never met it. The end now goes on to the crossing beyond it.
TEST(CurveTracing, EndInsideAFaceGoesOnToTheCrossingBeyondIt) {
  constexpr double kTau = 2e-4;
  constexpr double kRise = 1e-3;
  const Point3 c{0, kRise - 1.0, 0};
  const auto top_faces = boolean_faces(test::faces_of(test::box({-5, 0, -5}, {5, 5, 0})));
  const auto ball = test::faces_of(modeling::transform_body(modeling::make_sphere(c, 1.0).value(),
                                                            core::Matrix4::from_translation(c - Point3{0, 0, 0}) *
                                                                bench::turn_about({0, 0, 1}, 0.4, {0, 0, 0}) *
                                                                core::Matrix4::from_translation(Point3{0, 0, 0} - c))
                                       .value());
  const auto ball_faces = boolean_faces(ball);
  const auto top_meshed = test::meshed(test::faces_of(test::box({-5, 0, -5}, {5, 5, 0})), 0.01);
  const auto ball_meshed = test::meshed(ball, 0.01);
  // The top, and the ball's face holding the top of the circle.
  std::size_t fa = top_faces.size();
  for (std::size_t f = 0; f < top_faces.size(); ++f) {
    const auto plane = geometry::surface_plane(top_faces[f].surface());
    const BoundaryIndex index(top_meshed[f]);
    if (plane && !near_face_boundary(index, {0, 1, 0}, 0.5) && near_face_boundary(index, {0, 0, 0}, kTau)) fa = f;
  }
  std::size_t fb = ball_faces.size();
  for (std::size_t f = 0; f < ball_faces.size(); ++f) {
    const BoundaryIndex index(ball_meshed[f]);
    if (!near_face_boundary(index, {0, kRise, 0}, 0.1)) fb = f;
  }
  ASSERT_LT(fa, top_faces.size());
  ASSERT_LT(fb, ball_faces.size());
  const geometry::Surface plane = top_faces[fa].surface();
  const geometry::Surface sphere = ball_faces[fb].surface();
  const double w = std::sqrt(2.0 * kRise - kRise * kRise);
  const auto on_circle = [&](double x) { return Point3{x, std::sqrt(1.0 - x * x) + c.y, 0}; };
  CurvePiece piece;
  piece.curve = IntersectionCurve{plane, sphere, {}, {}};
  for (int k = 0; k <= 8; ++k) {
    const Point3 p = k == 0 ? Point3{-w, 0, 0} : on_circle(-w + (w - 0.01) * k / 8.0);
    piece.curve.leader.points.push_back(p);
    piece.curve.parameters.push_back({*geometry::surface_search_nearest_parameter(plane, p, std::nullopt, 100),
                                      *geometry::surface_search_nearest_parameter(sphere, p, std::nullopt, 100)});
    piece.polyline.push_back(p);
  }
  piece.polyline.back() = {-0.035, 0, 0};
  const BoundaryIndex index_a(top_meshed[fa]);
  const BoundaryIndex index_b(ball_meshed[fb]);
  const CrossedFace a{index_a, top_faces[fa].boundaries, [&](Point3 p) { return p.y > kTau && std::abs(p.z) < kTau; }};
  const CrossedFace b{index_b, ball_faces[fb].boundaries,
                      [&](Point3 p) { return !near_face_boundary(index_b, p, kTau); }};
  std::vector<CurvePiece> pieces{piece};
  EXPECT_TRUE(place_ends_on_boundary_crossings(pieces, a, b, kTau));
  ASSERT_EQ(pieces.size(), 1u);
  const auto& p = pieces[0].curve.leader.points;
  EXPECT_EQ(pieces[0].polyline.size(), p.size());
  EXPECT_EQ(pieces[0].curve.parameters.size(), p.size());
  EXPECT_LT(core::distance(p.front(), Point3{-w, 0, 0}), 1e-12);
  EXPECT_LT(core::distance(p.back(), Point3{w, 0, 0}), 1e-9);
  for (const Point3& x : p) {
    EXPECT_LT(test::off_sphere(x, c, 1.0), 1e-9);
    EXPECT_LT(std::abs(x.z), 1e-9);
    EXPECT_GT(x.y, -1e-9);
  }
}

}  // namespace
}  // namespace lv::boolean
