#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/bench/random_bodies.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/exact_seams.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using geometry::Curve;

constexpr double kSeamTol = 1e-6;
using lv::core::kPi;

// The kernel's form of an intersection curve: led by the degree-1 B-spline
// through the points over [0, 1].
Curve kernel_intersection(geometry::Surface s0, geometry::Surface s1, std::vector<Point3> points) {
  std::vector<double> knots{0.0};
  const std::size_t m = points.size();
  for (std::size_t k = 0; k < m; ++k) knots.push_back(static_cast<double>(k) / static_cast<double>(m - 1));
  knots.push_back(1.0);
  const Curve leader{geometry::BsplineCurve<Point3>{geometry::KnotVec{std::move(knots)}, std::move(points)}};
  return geometry::IntersectionCurve{std::move(s0), std::move(s1), leader, std::nullopt, std::nullopt};
}

// An edge between two vertices (distinct cells even at one point) carrying c.
topology::Edge edge_over(Curve c, Point3 a, Point3 b) {
  return topology::Edge::make(topology::Vertex(a), topology::Vertex(b), std::move(c));
}

// An arc of radius 2 about the z axis at height 1 from angle 0 to `turn`,
// as an intersection curve of the plane and the cylinder.
topology::Edge arc_edge(double turn) {
  const Curve c = kernel_intersection(test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
                                      test::cylinder({0, 0, -10}, {0, 0, 1}, 2.0, 20),
                                      test::circle_points({0, 0, 1}, 2.0, 64, turn));
  return edge_over(c, {2, 0, 1}, {2 * std::cos(turn), 2 * std::sin(turn), 1});
}

TEST(ExactSeams, StraightIntersectionBecomesALineEndingAtTheVertices) {
  // The planes y = 0 and z = 0 meet along the x axis; the leader's ends sit
  // a little off the vertices (within 10 tol).
  const Curve c = kernel_intersection(test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
                                      test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                      {{-5e-6, 0, 0}, {1, 0, 0}, {3 + 5e-6, 0, 0}});
  const Point3 a{0, 0, 0};
  const Point3 b{3, 0, 0};
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    topology::Edge e = edge_over(c, a, b);
    e.orientation = flag;
    const auto out = exact_edge_curve(e, kSeamTol);
    const auto* line = std::get_if<geometry::Line>(&out);
    ASSERT_TRUE(line);
    // Always from the first stored vertex to the second, exactly.
    EXPECT_EQ(line->p0, a);
    EXPECT_EQ(line->p1, b);
  }
  // Ends farther than 10 tol from the vertices: unchanged.
  const auto far = exact_edge_curve(edge_over(c, {-1e-4, 0, 0}, b), kSeamTol);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(far));
}

// A middle sample that an intersection curve answers with its leader's own
// point (within 1e-6 of both surfaces, so taken as it is) still gives the
// true circle: the fit goes through the sample as both surfaces hold it.
// Here the leader's middle point lies 4e-7 outside the circle of radius 2.
TEST(ExactSeams, ArcThroughTheSampleOnBothSurfaces) {
  const double turn = 0.5 * kPi;
  std::vector<Point3> leader{{2, 0, 1}, {2.0000004 * std::cos(0.25 * kPi), 2.0000004 * std::sin(0.25 * kPi), 1},
                             {0, 2, 1}};
  const Curve c = kernel_intersection(test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
                                      test::cylinder({0, 0, -10}, {0, 0, 1}, 2.0, 20), leader);
  const auto out = exact_edge_curve(edge_over(c, {2, 0, 1}, {2 * std::cos(turn), 2 * std::sin(turn), 1}), kSeamTol);
  const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
  ASSERT_TRUE(arc);
  ASSERT_EQ(arc->control_points.size(), 3u);
  // The quarter circle's own middle weight and corner point.
  EXPECT_NEAR(arc->control_points[1].w, std::cos(0.25 * kPi), 1e-12);
  const auto& m = arc->control_points[1];
  EXPECT_NEAR(m.x / m.w, 2.0, 1e-11);
  EXPECT_NEAR(m.y / m.w, 2.0, 1e-11);
}

TEST(ExactSeams, ArcsBySweep) {
  struct Case {
    double degrees;
    std::size_t segments;  // 0: no arc
  };
  const Case cases[] = {{60, 1}, {91, 2}, {180, 2}, {270, 3}, {359, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.degrees);
    const double turn = k.degrees * kPi / 180;
    const topology::Edge e = arc_edge(turn);
    const auto out = exact_edge_curve(e, kSeamTol);
    const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
    ASSERT_TRUE(arc);
    const Curve curve{*arc};
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    EXPECT_NEAR(t1 - t0, static_cast<double>(k.segments), 1e-12);
    test::expect_near(geometry::curve_subs(curve, t0), e.vertices[0].point(), 1e-12);
    test::expect_near(geometry::curve_subs(curve, t1), e.vertices[1].point(), 1e-9);
    for (int i = 0; i <= 10; ++i) {
      const Point3 p = geometry::curve_subs(curve, t0 + (t1 - t0) * i / 10.0);
      EXPECT_NEAR(test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 2.0), 0.0, 1e-9);
      EXPECT_NEAR(p.z, 1.0, 1e-12);
    }
  }
}

TEST(ExactSeams, ClosedCircleAndTheSweepLimit) {
  // A full turn between two vertex cells at one point: samples 8 and 16
  // pick the circle and the arc closes.
  const topology::Edge full = arc_edge(2 * kPi);
  const auto out = exact_edge_curve(full, kSeamTol);
  const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
  ASSERT_TRUE(arc);
  const Curve curve{*arc};
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  EXPECT_NEAR(t1 - t0, 4.0, 1e-12);
  test::expect_near(geometry::curve_subs(curve, t1), {2, 0, 1}, 1e-12);
  test::expect_near(geometry::curve_subs(curve, (t0 + t1) / 2), {-2, 0, 1}, 1e-12);

  // A sweep of 2 pi + 1e-9 is the limit itself and still an arc; 2 pi + 1e-8
  // goes past it.
  EXPECT_LE(2 * kPi + 1e-9, kMaxSeamSweep);
  EXPECT_GT(2 * kPi + 1e-8, kMaxSeamSweep);
}

// Short seams on a ball of radius 2 whose sagitta (6e-5, 7e-5) lies within
// a coarse seam tolerance of 1e-4: the chord would leave the ball by more
// than the face integrals take a boundary point off its surface (1e-6 of
// the radius), so no line stands in; the circle of the plane z = 1 still
// becomes an exact arc, and whatever replaces a curve lies on both surfaces.
// A shorter arc of that circle bows 1.5e-6 from its chord, which the face
// integrals take for a point of the ball, at a result's tolerance of 1.7e-5:
// an arc too, never the chord.
TEST(ExactSeams, ShortSeamsOnABallStayOnIt) {
  constexpr double kCoarseTol = 1e-4;
  const geometry::Surface ball = test::sphere({0, 0, 0}, 2.0);
  const double rho = std::sqrt(3.0);
  const double turn = 0.03 / rho;
  std::vector<Point3> circle = test::circle_points({0, 0, 1}, rho, 8, turn);
  const double short_turn = std::sqrt(8 * rho * 1.5e-6) / rho;
  std::vector<Point3> short_arc = test::circle_points({0, 0, 1}, rho, 8, short_turn);
  // The ball meets the cylinder of radius 1.5 about the line x = 1, y = 0
  // in a curve that is no circle.
  std::vector<Point3> crossing;
  for (int i = 0; i <= 8; ++i) {
    const double phi = 1.0 + 0.02 * i / 8.0;
    const double x = 1 + 1.5 * std::cos(phi);
    const double y = 1.5 * std::sin(phi);
    crossing.push_back({x, y, std::sqrt(4 - x * x - y * y)});
  }
  struct Case {
    const char* name;
    geometry::Surface other;
    std::vector<Point3> points;
    bool arc;
    double tol;
  };
  const Case cases[] = {
      {"ball and plane", test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), circle, true, kCoarseTol},
      {"ball and cylinder", test::cylinder({1, 0, -10}, {0, 0, 1}, 1.5, 20), crossing, false, kCoarseTol},
      {"ball and plane, bowing 1.5e-6", test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), short_arc, true, 1.7e-5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Curve curve = kernel_intersection(ball, c.other, c.points);
    const auto out = exact_edge_curve(edge_over(curve, c.points.front(), c.points.back()), c.tol);
    EXPECT_FALSE(std::holds_alternative<geometry::Line>(out));
    if (c.arc) { EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(out)); }
    const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
    if (!arc) continue;
    const Curve exact{*arc};
    const auto [t0, t1] = geometry::curve_range_tuple(exact);
    for (int i = 0; i <= 10; ++i) {
      const Point3 p = geometry::curve_subs(exact, t0 + (t1 - t0) * i / 10.0);
      EXPECT_NEAR(core::distance(p, Point3{0, 0, 0}), 2.0, 2e-6);
    }
  }
}

// A plane across a cylinder's axis meets it in a circle only: a short piece
// of it whose chord bows less than the tolerance from it (0.011 long on a
// radius of 2: 7.6e-6 at a tolerance of 1e-5) is an arc on the cylinder,
// never the chord. A plane along the axis meets it in lines, which stay
// lines. The side is the modeller's own cylinder, whose pairs with planes
// are known in closed form.
TEST(ExactSeams, PlaneAndCylinderSeamsAreTheirOwnKind) {
  constexpr double kLooseTol = 1e-5;
  std::optional<geometry::Surface> side;
  const auto body = modeling::make_cylinder({0, 0, -10}, {0, 0, 1}, 2.0, 20).value();
  for (const topology::Face& f : test::solid(body).boundaries.at(0).faces) {
    geometry::Surface s = f.surface();
    if (!std::holds_alternative<geometry::Plane>(s)) side = std::move(s);
  }
  ASSERT_TRUE(side);
  for (const double turn : {0.0055, 0.02}) {
    SCOPED_TRACE(turn);
    const Curve c = kernel_intersection(test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), *side,
                                        test::circle_points({0, 0, 1}, 2.0, 64, turn));
    const auto out = exact_edge_curve(edge_over(c, {2, 0, 1}, {2 * std::cos(turn), 2 * std::sin(turn), 1}), kLooseTol);
    const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
    ASSERT_TRUE(arc);
    const Curve exact{*arc};
    const auto [t0, t1] = geometry::curve_range_tuple(exact);
    for (int i = 0; i <= 10; ++i) {
      const Point3 p = geometry::curve_subs(exact, t0 + (t1 - t0) * i / 10.0);
      EXPECT_NEAR(test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 2.0), 0.0, 1e-9);
    }
  }
  const double y = std::sqrt(3.0);
  const Curve along = kernel_intersection(test::plane({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), *side,
                                          {{1, y, 0}, {1, y, 1.5}, {1, y, 3}});
  const auto out = exact_edge_curve(edge_over(along, {1, y, 0}, {1, y, 3}), kLooseTol);
  EXPECT_TRUE(std::holds_alternative<geometry::Line>(out));
}

// A seam is a circle only where its two surfaces turn onto themselves about
// one axis, and then it is that circle, on both surfaces to rounding: the
// ball r 2 about the origin meets the plane z = 1 and the cylinder r 1 about
// the z axis in circles. Moved 1e-3 off the axis, the cylinder meets the
// ball in a curve that lies within 1.4e-8 of a circle over a quarter turn,
// well within the seam tolerance, yet is none; the circle through three of
// its points stood that far off the cylinder, and the faces it bounded lost
// their exact integrals. It keeps its intersection curve, as it does on a
// ball written as a spline net (whose turns are not read: there a fitted
// circle stands only where it lies on both surfaces within 1e-9). A plane
// through a torus's axis meets it in circles about no common axis, its
// meridians, which the fit finds.
TEST(ExactSeams, CirclesOnlyWhereBothSurfacesTurnAboutOneAxis) {
  constexpr double kOff = 1e-3;
  const geometry::Surface ball = test::sphere({0, 0, 0}, 2.0);
  const geometry::Surface net = *geometry::sphere_to_nurbs({{0, 0, 0}, 2.0});
  const double turn = 0.5 * kPi;
  // Points of the ball above the circle of radius 1 about (x0, 0).
  const auto on_ball = [&](double x0) {
    std::vector<Point3> points;
    for (int i = 0; i <= 64; ++i) {
      const double phi = turn * i / 64.0;
      const double x = x0 + std::cos(phi);
      const double y = std::sin(phi);
      points.push_back({x, y, std::sqrt(4 - x * x - y * y)});
    }
    return points;
  };
  struct Case {
    const char* name;
    const geometry::Surface* sphere;
    geometry::Surface other;
    std::vector<Point3> points;
    bool arc;
  };
  const Case cases[] = {
      {"plane", &ball, test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
       test::circle_points({0, 0, 1}, std::sqrt(3.0), 64, turn), true},
      {"coaxial cylinder", &ball, test::cylinder({0, 0, -10}, {0, 0, 1}, 1.0, 20), on_ball(0.0), true},
      {"cylinder off the axis", &ball, test::cylinder({kOff, 0, -10}, {0, 0, 1}, 1.0, 20), on_ball(kOff), false},
      {"net and plane", &net, test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
       test::circle_points({0, 0, 1}, std::sqrt(3.0), 64, turn), true},
      {"net and cylinder off the axis", &net, test::cylinder({kOff, 0, -10}, {0, 0, 1}, 1.0, 20), on_ball(kOff),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Curve curve = kernel_intersection(*c.sphere, c.other, c.points);
    const auto out = exact_edge_curve(edge_over(curve, c.points.front(), c.points.back()), kSeamTol);
    const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
    ASSERT_EQ(arc != nullptr, c.arc);
    EXPECT_FALSE(std::holds_alternative<geometry::Line>(out));
    if (!arc) continue;
    const Curve exact{*arc};
    const auto [t0, t1] = geometry::curve_range_tuple(exact);
    for (int i = 0; i <= 10; ++i) {
      const Point3 p = geometry::curve_subs(exact, t0 + (t1 - t0) * i / 10.0);
      EXPECT_NEAR(test::off_sphere(p, {0, 0, 0}, 2.0), 0.0, 1e-12);
      const double other = std::holds_alternative<geometry::Plane>(c.other)
                               ? std::abs(p.z - 1.0)
                               : test::off_cylinder(p, {0, 0, 0}, {0, 0, 1}, 1.0);
      EXPECT_NEAR(other, 0.0, 1e-12);
    }
  }
  // A plane through a torus's axis meets it in its meridians, circles about
  // no common axis: the fit stands where it lies on both surfaces.
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 5.0, 1.0}, core::Matrix4::identity(), true};
  std::vector<Point3> meridian;
  for (int i = 0; i <= 64; ++i) {
    const double t = 0.2 + 1.2 * i / 64.0;
    meridian.push_back({5 + std::cos(t), 0, std::sin(t)});
  }
  const Curve curve = kernel_intersection(test::plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), torus, meridian);
  const auto out = exact_edge_curve(edge_over(curve, meridian.front(), meridian.back()), kSeamTol);
  const auto* arc = std::get_if<geometry::NurbsCurve>(&out);
  ASSERT_TRUE(arc);
  const Curve exact{*arc};
  const auto [t0, t1] = geometry::curve_range_tuple(exact);
  for (int i = 0; i <= 10; ++i) {
    const Point3 p = geometry::curve_subs(exact, t0 + (t1 - t0) * i / 10.0);
    EXPECT_NEAR(std::abs(p.y), 0.0, 1e-12);
    EXPECT_NEAR(std::hypot(std::hypot(p.x, p.y) - 5.0, p.z), 1.0, 1e-12);
  }
}

// A ball turned about the x axis from a half disc is a surface of
// revolution, yet a plane off that axis cuts it in a circle about the line
// along the plane's normal through the centre. A square notch in its top
// (x in [-w, w], y from -2 out through the ball, down to z = 5) leaves rims
// on the end wall y = -2 (off the axis), the side walls x = -w, w (across
// it) and the floor: every rim is an exact arc on the ball and its wall.
TEST(ExactSeams, NotchRimsInATurnedBallAreCircles) {
  namespace profile = sections::profile;
  const sections::PlaneFrame axial{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto half_disc = modeling::face_from_profile(
      axial, profile::Segments{{-10, 0}, {profile::Line{{10, 0}}, profile::Arc{{0, 10}, {-10, 0}}}}, {});
  ASSERT_TRUE(half_disc);
  const auto ball = modeling::revolve(*half_disc, {0, 0, 0}, {1, 0, 0}, 360);
  ASSERT_TRUE(ball);
  for (const double w : {2.0, 3.0}) {
    SCOPED_TRACE(testing::Message() << "w=" << w);
    const auto notch = *modeling::make_box({-w, -2, 5}, {w, 12, 12});
    const auto notched = boolean(*ball, notch, BooleanOp::Cut);
    ASSERT_TRUE(notched);
    struct Wall {
      Vector3 normal;
      double at;
    };
    const Wall walls[] = {{{1, 0, 0}, w}, {{1, 0, 0}, -w}, {{0, 1, 0}, -2.0}, {{0, 0, 1}, 5.0}};
    std::map<const Wall*, int> rims;
    for (const auto& shell : test::solid(*notched).boundaries) {
      for (const auto& face : shell.faces) {
        for (const auto& wire : face.boundaries) {
          for (const auto& edge : wire.edges) {
            const Point3 p = edge.vertices[0].point();
            const Point3 q = edge.vertices[1].point();
            if (test::off_sphere(p, {0, 0, 0}, 10) > 1e-9 || test::off_sphere(q, {0, 0, 0}, 10) > 1e-9) continue;
            const Wall* wall = nullptr;
            for (const Wall& x : walls) {
              const auto off = [&](Point3 v) { return std::abs(core::dot(v - Point3::origin(), x.normal) - x.at); };
              if (off(p) <= 1e-9 && off(q) <= 1e-9) wall = &x;
            }
            if (wall == nullptr) continue;  // the ball's own seams
            const Curve c = edge.curve();
            ASSERT_TRUE(std::holds_alternative<geometry::NurbsCurve>(c)) << "rim at " << wall->at << " not an arc";
            const auto [t0, t1] = geometry::curve_range_tuple(c);
            for (int i = 0; i <= 16; ++i) {
              const Point3 x = geometry::curve_subs(c, t0 + (t1 - t0) * i / 16.0);
              EXPECT_LE(test::off_sphere(x, {0, 0, 0}, 10), 1e-9);
              EXPECT_LE(std::abs(core::dot(x - Point3::origin(), wall->normal) - wall->at), 1e-9);
            }
            ++rims[wall];
          }
        }
      }
    }
    // Each wall's rim, seen from both of its faces at least once.
    for (const Wall& x : walls) EXPECT_GE(rims[&x], 2) << "wall at " << x.at;
  }
}

TEST(ExactSeams, OtherCurvesAndOtherShapesKeepTheirCurves) {
  const Point3 a{0, 0, 0};
  const Point3 b{1, 1, 0};
  // A plain line is never replaced.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(exact_edge_curve(edge_over(geometry::Line{a, b}, a, b), 1e-6)));
  // An S-shaped curve in the plane z = 0: its middle sample lies on the
  // chord, the others do not, and it is no circle either.
  std::vector<Point3> s;
  for (int i = 0; i <= 200; ++i) {
    const double t = i / 200.0;
    s.push_back({t, t + 0.1 * std::sin(2 * kPi * t), 0});
  }
  const Curve wave = kernel_intersection(test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                         test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), s);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(exact_edge_curve(edge_over(wave, a, b), 1e-6)));
}

TEST(ExactSeams, SetTokenUnwinds) {
  const cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  EXPECT_THROW((void)exact_edge_curve(arc_edge(1.0), kSeamTol), core::Cancelled);
}

TEST(ExactSeams, CubeMinusCylinderGetsExactCircles) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto cyl = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
  auto cut = pipeline_cut(0.002, test::solid(cube), test::solid(cyl));
  ASSERT_TRUE(cut);
  EXPECT_NEAR(seam_tolerance(*cut), 1e-6 * std::sqrt(300.0), 1e-12);
  const std::size_t changed = finish_exact_seams(*cut);
  EXPECT_GE(changed, 2u);
  // Every intersection edge became an arc on the cylinder.
  std::size_t arcs = 0;
  for (const auto& shell : cut->boundaries) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          const Curve c = edge.curve();
          EXPECT_FALSE(std::holds_alternative<geometry::IntersectionCurve>(c));
          if (!std::holds_alternative<geometry::NurbsCurve>(c)) continue;
          ++arcs;
          const auto [t0, t1] = geometry::curve_range_tuple(c);
          EXPECT_NEAR(test::off_cylinder(geometry::curve_subs(c, (t0 + t1) / 2), {5, 5, 0}, {0, 0, 1}, 2), 0, 1e-9);
        }
      }
    }
  }
  EXPECT_GE(arcs, 2 * changed);  // each seam is seen by two faces
  // Seamed once, the body has no intersection curve left to change.
  EXPECT_EQ(finish_exact_seams(*cut), 0u);
  const auto report = adapter::check_solid_validity(*cut);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(api::BodyHandle::make<topology::SolidBody>(*cut));
  ASSERT_TRUE(props);
  const double expected = 1000 - 40 * kPi;
  EXPECT_NEAR(props->volume, expected, 1e-6 * expected);
}

// The rim a plane and a cylinder side at right angles leave is the circle of
// the two surfaces, read from them: a tool moved along its axis gives every
// rim on the faces it leaves in place the same arcs, bit for bit (the face
// meshes remembered for those faces are found again), and each arc lies on
// the plane and on the cylinder. Through holes at several heights of the
// tool (rims on the top and the bottom face), a pocket reaching from both
// sides of the top face by several depths (the rim on the top face), and the
// same pocket in a plate of 300 by 200.
TEST(ExactSeams, PlaneCylinderRimsAreTheSameAtEveryToolHeight) {
  struct Case {
    const char* name;
    Point3 corner;  // the box from the origin to here
    Point3 centre;  // of the tool, in the box's top face
    double radius;
    std::vector<double> heights;  // the tool's base below the top face
    bool pocket;                  // the tool reaches as far above the top
    std::vector<double> rims;     // the planes (z) whose rims are compared
  };
  const Case cases[] = {
      {"box with a hole", {10, 10, 10}, {5, 5, 10}, 2.0, {15.0, 14.3, 13.1, 12.0}, false, {0.0, 10.0}},
      {"pocket", {10, 10, 10}, {5, 5, 10}, 2.2, {2.0, 1.72, 1.24, 0.8}, true, {10.0}},
      {"plate pocket", {300, 200, 10}, {250, 100, 10}, 22.0, {2.001, 2.002, 2.003}, true, {10.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = test::box({0, 0, 0}, c.corner);
    // The arcs on each rim plane by where they start and end (to 1e-9: a
    // vertex may move by an ulp), as their control points and knots.
    using Arcs = std::map<std::vector<long long>, std::vector<double>>;
    std::optional<Arcs> first;
    for (const double h : c.heights) {
      SCOPED_TRACE(testing::Message() << "tool base " << h << " below the top");
      const double length = c.pocket ? 2.0 * h : h + 5.0;
      const auto tool = modeling::make_cylinder({c.centre.x, c.centre.y, c.centre.z - h}, {0, 0, 1}, c.radius, length);
      ASSERT_TRUE(tool);
      const auto cut = boolean(body, *tool, BooleanOp::Cut);
      ASSERT_TRUE(cut) << cut.error().message;
      Arcs arcs;
      for (const auto& shell : test::solid(*cut).boundaries) {
        for (const auto& face : shell.faces) {
          for (const auto& wire : face.boundaries) {
            for (const auto& edge : wire.edges) {
              const Curve curve = edge.curve();
              const auto* arc = std::get_if<geometry::NurbsCurve>(&curve);
              const Point3 a = edge.vertices[0].point();
              const Point3 b = edge.vertices[1].point();
              const bool on_rim = std::any_of(c.rims.begin(), c.rims.end(), [&](double z) {
                return std::abs(a.z - z) <= 1e-9 && std::abs(b.z - z) <= 1e-9;
              });
              if (!arc || !on_rim) continue;
              const auto [t0, t1] = geometry::curve_range_tuple(curve);
              test::expect_near(geometry::curve_subs(curve, t0), a, 1e-12);
              test::expect_near(geometry::curve_subs(curve, t1), b, 1e-12);
              for (int i = 0; i <= 16; ++i) {
                const Point3 p = geometry::curve_subs(curve, t0 + (t1 - t0) * i / 16.0);
                EXPECT_NEAR(p.z, a.z, 1e-12);
                EXPECT_NEAR(test::off_cylinder(p, c.centre, {0, 0, 1}, c.radius), 0.0, 1e-12);
              }
              std::vector<double> bits;
              for (const auto& q : arc->control_points) bits.insert(bits.end(), {q.x, q.y, q.z, q.w});
              const auto [k0, k1] = geometry::curve_range_tuple(curve);
              bits.insert(bits.end(), {k0, k1, static_cast<double>(arc->control_points.size())});
              const auto key = [](const Point3& p) { return std::llround(p.x * 1e9); };
              arcs[{key(a), std::llround(a.y * 1e9), std::llround(a.z * 1e9), key(b), std::llround(b.y * 1e9),
                    std::llround(b.z * 1e9)}] = std::move(bits);
            }
          }
        }
      }
      EXPECT_EQ(arcs.size(), 4 * c.rims.size());  // the side's four quarters on each rim
      if (!first) {
        first = std::move(arcs);
        continue;
      }
      ASSERT_EQ(arcs.size(), first->size());
      for (const auto& [ends, bits] : arcs) {
        const auto it = first->find(ends);
        ASSERT_NE(it, first->end());
        ASSERT_EQ(bits.size(), it->second.size());
        // Bit for bit, as the face mesh memo keys on them.
        EXPECT_EQ(std::memcmp(bits.data(), it->second.data(), bits.size() * sizeof(double)), 0);
      }
    }
  }
}

// The seam tolerance is a share of the result's size at every size: a copy
// a power of two as large, smaller or larger than a unit, has its tolerance
// scaled by that power exactly.
TEST(ExactSeams, SeamToleranceScalesWithTheModel) {
  const auto cube = *modeling::make_box({0.25, -0.5, 0}, {0.75, 0.5, 0.125});
  const double at_one = seam_tolerance(test::solid(cube));
  EXPECT_NEAR(at_one, 1e-6 * std::sqrt(0.25 + 1 + 0.125 * 0.125), 1e-20);
  for (const int e : {-13, -7, 3, 17}) {
    SCOPED_TRACE(fmt::format("2^{}", e));
    const double k = std::ldexp(1.0, e);
    const auto copy = modeling::transform_body(cube, core::Matrix4::from_scale(k)).value();
    EXPECT_EQ(seam_tolerance(test::solid(copy)), k * at_one);
  }
}

// Pairs of cones, cylinders, boxes and L sections a ten-thousandth the
// usual size and below: where a plane crosses a cone or a cylinder side in
// a short stretch (3e-5 long at 1e-4, bowing 4e-10 from its chord), the
// seam was made a chord while it stood off the side by 4e-7 of the model,
// since the seam tolerance of any model under a diagonal of 1 was 1e-6
// itself, and the chord passed the test of lying on both surfaces within a
// thousandth of that (the same stretch at 1e-3 bows 4e-9 and kept its
// curve). Every result's edges and vertices lie on their faces and ends
// within the kernel's tolerance at the pair's own size, as at the usual
// one: at 1e-4 and at 2^-13, the smallest power of two a transform may
// scale a body by.
TEST(ExactSeams, SmallModelsKeepTheirSeamsOnTheirFaces) {
  using bench::detail::cone;
  using bench::detail::cylinder;
  using bench::detail::l_profile;
  const struct {
    const char* what;
    bench::Primitive a;
    bench::Primitive b;
  } pairs[] = {
      {"L and cylinder",
       l_profile({3.7104152575485125, -8.9189992793811275, 6.7640805400671073},
                 {0, -0.54330533470008768, 0.83953517692019664},
                 {-0.57009108124160424, 0.68974656890768793, 0.44636961116192791}, 5.3920297971083437,
                 4.8486020983162623, 0.8978784338423913, 1.6154020650694014),
       cylinder({-1.8834352125118661, -6.5583092126125804, 6.0431238724961576},
                {0.67800053322478726, 0.11835850306552896, 0.72546987649315342}, 1.1072181314128913,
                5.2006982491107561)},
      {"two cones",
       cone({5.5374560800567219, -5.7949786678916295, -5.1352685740990243},
            {0.291399176568717, 0.82197126356792094, -0.48933604175824735}, 2.7727386363448674, 7.1710856494011894),
       cone({4.637102352004085, -5.8529986367574303, -7.5741581447221336},
            {0.42815320305819105, -0.6155896360901032, -0.66161486882435305}, 3.8200724169854792,
            5.7804415940696678)},
      {"box and cylinder",
       bench::detail::box({3.326488672785314, 2.0343383440909362, 2.9289937648047717},
                          {6.6538058909954652, 11.280257363467648, 6.0531737856692258}),
       cylinder({6.2689115424810709, 7.2112665294457789, 3.5540405439365959},
                {0.010390360864413603, 0.19594071860490622, 0.9805606942936782}, 4.162913345007742,
                10.79043998093363)},
      {"L and cone",
       l_profile({-5.6428107557415537, 2.9348953013409362, -3.2491969319319329},
                 {0, -0.99997103364710782, -0.0076112986234056264},
                 {-0.67676060704819407, 0.0056034620359844091, -0.73618182669838494}, 12.238478726143594,
                 16.536630939051044, 2.0883385790773086, 8.7006056251460553),
       cone({-9.5726142974715671, 4.4027756183304749, -1.4431204216016096},
            {-0.89714151530067665, -0.37155388362521674, 0.23892428316733449}, 8.9377929677979022,
            8.8938303059715871)},
  };
  for (const auto& pair : pairs) {
    for (const double scale : {1e-4, std::ldexp(1.0, -13)}) {
      SCOPED_TRACE(fmt::format("{} at {}", pair.what, scale));
      const auto made = [&](const bench::Primitive& d) {
        return modeling::transform_body(bench::make(d), core::Matrix4::from_scale(scale)).value();
      };
      const api::BodyHandle a = made(pair.a);
      const api::BodyHandle b = made(pair.b);
      const double limit = core::kTolerance * scale;
      for (const auto& [name, first, second, op] :
           {std::tuple{"union", &a, &b, BooleanOp::Union}, {"intersection", &a, &b, BooleanOp::Intersect},
            {"a - b", &a, &b, BooleanOp::Cut}, {"b - a", &b, &a, BooleanOp::Cut}}) {
        SCOPED_TRACE(name);
        const test::Outcome o = test::boolean_outcome(*first, *second, op);
        ASSERT_TRUE(o.volume) << o.problem;
        if (!o.body) continue;  // an empty result
        const test::GeometryOff g = test::geometry_off(test::solid(*o.body));
        EXPECT_LE(g.ends.off, limit) << g.ends.where;
        EXPECT_LE(g.vertices.off, limit) << g.vertices.where;
        EXPECT_LE(g.edges.off, limit) << g.edges.where;
        EXPECT_LE(g.parameter_curves.off, limit) << g.parameter_curves.where;
      }
    }
  }
}

}  // namespace
}  // namespace lv::boolean
