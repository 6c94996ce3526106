#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/sphere_edges.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

const std::vector<topology::Shell>& shells(const api::BodyHandle& b) { return test::solid(b).boundaries; }

// Checks a rebuilt sphere: valid, the ball's volume, every ring edge on the
// circle at height h and no arc over 135 degrees; returns its face count.
std::size_t check_rebuilt(const topology::Solid& s, Point3 c, double r, double h) {
  const auto report = adapter::check_solid_validity(s);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(api::BodyHandle::make<topology::SolidBody>(s));
  EXPECT_TRUE(props);
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  if (props) { EXPECT_NEAR(props->volume, ball, 1e-9 * ball); }
  EXPECT_EQ(s.boundaries.size(), 1u);
  for (const auto& face : s.boundaries.at(0).faces) {
    EXPECT_EQ(face.id, 0u);
    for (const auto& e : face.boundaries.at(0).edges) {
      const Point3 a = e.vertices[0].point();
      const Point3 b = e.vertices[1].point();
      if (std::abs(a.z - h) > 1e-9 || std::abs(b.z - h) > 1e-9) continue;  // a meridian
      const double ring = std::sqrt(r * r - (h - c.z) * (h - c.z));
      const double chord = core::distance(a, b);
      EXPECT_LE(chord, 2 * ring * std::sin(135.0 / 2 * kPi / 180) + 1e-9);
      const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
      EXPECT_NEAR(geometry::curve_subs(e.curve(), (t0 + t1) / 2).z, h, 1e-9);
    }
  }
  return s.boundaries.at(0).faces.size();
}

TEST(SphereEdges, CylinderEndCircleOnTheSphere) {
  // Radius 3 at height 4 lies on the sphere of radius 5 about the origin.
  const auto ball = modeling::make_sphere({0, 0, 0}, 5).value();
  const auto rod = modeling::make_cylinder({0, 0, 4}, {0, 0, 1}, 3, 6).value();
  const auto rebuilt = split_sphere_along_circle(shells(ball), shells(rod));
  ASSERT_TRUE(rebuilt);
  const std::size_t faces = check_rebuilt(*rebuilt, {0, 0, 0}, 5, 4);
  EXPECT_GE(faces, 6u);
  EXPECT_EQ(faces % 2, 0u);
  // The rod's own circle vertices are vertices of the rebuilt sphere.
  std::vector<Point3> rod_points;
  for (const auto& f : shells(rod).at(0).faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        for (const auto& v : e.vertices) {
          if (std::abs(v.point().z - 4) < 1e-12) rod_points.push_back(v.point());
        }
      }
    }
  }
  ASSERT_FALSE(rod_points.empty());
  for (const Point3& p : rod_points) {
    bool found = false;
    for (const auto& f : rebuilt->boundaries[0].faces) {
      for (const auto& e : f.boundaries[0].edges) found = found || e.vertices[0].point() == p;
    }
    EXPECT_TRUE(found);
  }
}

TEST(SphereEdges, OneClosedCircleEdgeGivesSixFaces) {
  // A disc whose boundary is one closed circle edge with a single vertex,
  // through the sphere's centre: the equator.
  const Point3 start{5, 0, 0};
  const topology::Vertex v(start);
  const geometry::Curve circle = geometry::conic_arc_nurbs({0, 0, 0}, {5, 0, 0}, {0, 5, 0}, 0, 2 * kPi);
  topology::Edge e = topology::Edge::make(v, topology::Vertex(start), circle);
  e.vertices[1] = v;
  topology::Wire wire;
  wire.edges.push_back(e);
  auto disc = topology::Face::try_new({wire}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
  ASSERT_TRUE(disc);
  const std::vector<topology::Shell> other{topology::Shell{{*disc}}};
  const auto ball = modeling::make_sphere({0, 0, 0}, 5).value();
  const auto rebuilt = split_sphere_along_circle(shells(ball), other);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(check_rebuilt(*rebuilt, {0, 0, 0}, 5, 0), 6u);
}

// The unit tangent with which an edge leaves its end at p.
Vector3 leaving(const topology::Edge& e, const Point3& p) {
  const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
  const bool from_front = core::distance(e.front().point(), p) <= core::distance(e.back().point(), p);
  const Vector3 d0 = geometry::curve_der(e.curve(), t0);
  const Vector3 d1 = geometry::curve_der(e.curve(), t1);
  const Vector3 d = from_front ? (e.orientation ? d0 : -d1) : (e.orientation ? -d1 : d0);
  return d / core::magnitude(d);
}

// A piece of the ball kept inside a box whose faces y = -0.083 and
// z = -0.0187 cross the sphere in circles within a hundredth of great
// circles. The ball is rebuilt around the circle y = -0.083; the piece's
// circle z = -0.0187 leaves their corners square to the ring, 0.001
// degrees off the meridians to its pole. No edge of the rebuilt ball may
// leave a corner along the piece's edges: it would run beside one as far
// as the apex.
TEST(SphereEdges, ArcsLeaveThePiecesCornersClearOfItsEdges) {
  const double r = 8.754196999620175;
  const double ring = -0.08316847236502811;
  const auto ball = modeling::make_sphere({0, 0, 0}, r).value();
  const auto block = test::box({-10.798005279202087, -7.075029562003568, -0.018706233829659524},
                               {13.303403545335708, ring, 10.461467316341952});
  const auto piece = boolean(ball, block, BooleanOp::Intersect);
  ASSERT_TRUE(piece) << piece.error().message;
  const auto rebuilt = split_sphere_along_circle(shells(ball), shells(*piece));
  ASSERT_TRUE(rebuilt);
  const auto report = adapter::check_solid_validity(*rebuilt);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(api::BodyHandle::make<topology::SolidBody>(*rebuilt));
  ASSERT_TRUE(props);
  EXPECT_NEAR(props->volume, 4.0 / 3.0 * kPi * r * r * r, 1e-9 * r * r * r);
  std::size_t corners = 0;
  for (const auto& piece_face : shells(*piece).at(0).faces) {
    for (const auto& piece_edge : piece_face.boundaries.at(0).edges) {
      for (const auto& v : piece_edge.vertices) {
        const Point3 p = v.point();
        if (std::abs(core::distance(p, {0, 0, 0}) - r) > 1e-6) continue;
        const Vector3 along = leaving(piece_edge, p);
        for (const auto& face : rebuilt->boundaries.at(0).faces) {
          for (const auto& e : face.boundaries.at(0).edges) {
            if (core::distance(e.front().point(), p) > 1e-9 && core::distance(e.back().point(), p) > 1e-9) continue;
            const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
            if (std::abs(geometry::curve_subs(e.curve(), (t0 + t1) / 2).y - ring) < 1e-9) continue;  // on the ring
            ++corners;
            const double angle = std::acos(std::clamp(core::dot(leaving(e, p), along), -1.0, 1.0));
            EXPECT_GT(angle, 5.0 * kPi / 180.0) << p.x << " " << p.y << " " << p.z;
          }
        }
      }
    }
  }
  EXPECT_GT(corners, 0u);
}

TEST(SphereEdges, NothingToDo) {
  const auto ball = modeling::make_sphere({0, 0, 0}, 5).value();
  const auto beside = modeling::make_box({6, 0, 0}, {8, 2, 2}).value();
  const auto rod = modeling::make_cylinder({0, 0, 4}, {0, 0, 1}, 3, 6).value();
  const auto other_ball = modeling::make_sphere({0, 0, 0}, 5 + 1e-6).value();
  EXPECT_FALSE(split_sphere_along_circle(shells(ball), shells(beside)));
  // The operand is no sphere.
  EXPECT_FALSE(split_sphere_along_circle(shells(beside), shells(rod)));
  // Two shells.
  std::vector<topology::Shell> two = shells(ball);
  two.push_back(shells(other_ball).at(0));
  EXPECT_FALSE(split_sphere_along_circle(two, shells(rod)));
  // Faces on two spheres whose radii differ by more than 1e-9 max(r, 1).
  std::vector<topology::Shell> mixed = shells(ball);
  mixed[0].faces.push_back(shells(other_ball).at(0).faces.at(0));
  EXPECT_FALSE(split_sphere_along_circle(mixed, shells(rod)));
  // A circle so near the pole (offset above 0.999999 r) that the sphere is
  // left alone.
  const auto tiny = modeling::make_cylinder({0, 0, std::sqrt(25 - 0.005 * 0.005)}, {0, 0, 1}, 0.005, 1).value();
  EXPECT_FALSE(split_sphere_along_circle(shells(ball), shells(tiny)));
}

// Two balls whose spheres cross: both rebuilt about their circle with one
// ring, every face wholly inside or outside the other ball, and the
// Booleans (made of those faces) valid, of eight faces, with the lens's
// closed-form volume pi (r1 + r2 - d)^2 (d^2 + 2 d (r1 + r2) - 3 (r1 - r2)^2)
// / (12 d) taken from or added to the balls. A cut's tool faces inwards:
// its faces keep facing inwards and inside it is outside its ball.
TEST(SphereEdges, CrossingBallsRebuiltAboutTheirCircle) {
  struct Case {
    Point3 c1;
    double r1;
    Point3 c2;
    double r2;
  };
  const Case cases[] = {
      {{0, 0, 0}, 10, {12, 0, 0}, 10},           // the benchmark's union
      {{1, -2, 3}, 4, {2.5, 1, 0.5}, 2.5},        // tilted, unequal
      {{0, 0, 0}, 1, {15.4, 0, 0}, 15},          // a small ball bitten by a large one
      {{0, 0, 0}, 5, {0, 0, 9.99}, 5},           // barely overlapping
      {{0, 0, 0}, 5, {0.3, 0.2, -0.1}, 4.7},     // nearly nested, crossing on one side
  };
  const auto ball = [](double r) { return 4.0 / 3.0 * kPi * r * r * r; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r1=" << c.r1 << " r2=" << c.r2 << " c2=(" << c.c2.x << ", " << c.c2.y << ", "
                                    << c.c2.z << ")");
    const auto a = modeling::make_sphere(c.c1, c.r1).value();
    const auto b = modeling::make_sphere(c.c2, c.r2).value();
    const double d = core::distance(c.c1, c.c2);
    const double lens = test::lens_volume(c.r1, c.r2, d);

    const auto split = split_meeting_spheres(shells(a).at(0).faces, shells(b).at(0).faces, 1.0, 1e-9);
    ASSERT_TRUE(split);
    for (const auto* faces : {&split->first_inside, &split->first_outside, &split->second_inside,
                              &split->second_outside}) {
      EXPECT_EQ(faces->size(), 4u);
    }
    // The ring's points lie on both spheres; every other corner lies inside
    // the other ball for an inside face, outside it for an outside one.
    const auto check = [&](const std::vector<topology::Face>& faces, Point3 own, double own_r, Point3 other,
                           double other_r, bool inside) {
      for (const auto& face : faces) {
        for (const auto& e : face.boundaries.at(0).edges) {
          const Point3 p = e.vertices[0].point();
          EXPECT_NEAR(core::distance(p, own), own_r, 1e-9 * own_r);
          const double off = core::distance(p, other) - other_r;
          if (std::abs(off) < 1e-9 * other_r) continue;  // on the ring
          EXPECT_EQ(off < 0, inside);
        }
      }
    };
    check(split->first_inside, c.c1, c.r1, c.c2, c.r2, true);
    check(split->first_outside, c.c1, c.r1, c.c2, c.r2, false);
    check(split->second_inside, c.c2, c.r2, c.c1, c.r1, true);
    check(split->second_outside, c.c2, c.r2, c.c1, c.r1, false);

    struct Op {
      const api::BodyHandle* x;
      const api::BodyHandle* y;
      BooleanOp op;
      double volume;
    };
    const Op ops[] = {{&a, &b, BooleanOp::Union, ball(c.r1) + ball(c.r2) - lens},
                      {&a, &b, BooleanOp::Intersect, lens},
                      {&a, &b, BooleanOp::Cut, ball(c.r1) - lens},
                      {&b, &a, BooleanOp::Cut, ball(c.r2) - lens}};
    for (const Op& op : ops) {
      SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(op.op));
      const auto r = boolean(*op.x, *op.y, op.op);
      ASSERT_TRUE(r) << r.error().message;
      const auto report = adapter::check_solid_validity(test::solid(*r));
      EXPECT_TRUE(report.valid) << report.problem.value_or("");
      EXPECT_EQ(report.faces, 8u);
      const auto props = adapter::body_mass_properties(*r);
      ASSERT_TRUE(props);
      EXPECT_NEAR(props->volume, op.volume, 1e-9 * (ball(c.r1) + ball(c.r2)));
    }
  }
}

// Balls apart, nested, on one sphere or nearer than the gap to touching,
// and a ball with a box, are not rebuilt.
TEST(SphereEdges, NoMeetingSpheres) {
  const auto ball = modeling::make_sphere({0, 0, 0}, 5).value();
  const auto apart = modeling::make_sphere({11, 0, 0}, 5).value();
  const auto nested = modeling::make_sphere({1, 0, 0}, 2).value();
  const auto same = modeling::make_sphere({0, 0, 0}, 5).value();
  const auto touching = modeling::make_sphere({10 - 1e-7, 0, 0}, 5).value();
  const auto box = modeling::make_box({4, -1, -1}, {8, 1, 1}).value();
  for (const auto* other : {&apart, &nested, &same, &touching, &box}) {
    EXPECT_FALSE(split_meeting_spheres(shells(ball).at(0).faces, shells(*other).at(0).faces, 1.0, 1e-6));
    EXPECT_FALSE(split_meeting_spheres(shells(*other).at(0).faces, shells(ball).at(0).faces, 1.0, 1e-6));
  }
}

}  // namespace
}  // namespace lv::boolean
