#include "kernel/boolean/face_sheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/modeling/profile_face.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// The side faces of a cylinder (its faces on a cylinder, in order).
std::vector<topology::Face> sides(Point3 base, Vector3 axis, double r, double h) {
  std::vector<topology::Face> out;
  for (const auto& f : test::faces_of(*modeling::make_cylinder(base, axis, r, h))) {
    if (!std::holds_alternative<geometry::Plane>(f.surface())) out.push_back(f);
  }
  return out;
}

TEST(FaceSheet, CylindersAndPlanes) {
  const auto a = sides({0, 0, 0}, {0, 0, 1}, 4, 10);
  ASSERT_EQ(a.size(), 4u);
  const auto sa = face_sheet(a[0], 20);
  ASSERT_TRUE(sa);
  const auto* r = std::get_if<RevolutionSheet>(&*sa);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->radius, 4, 1e-9);
  EXPECT_EQ(r->slope, 0.0);
  EXPECT_TRUE(r->outward);
  // A hole's wall faces the axis.
  topology::Face wall = a[0];
  wall.orientation = !wall.orientation;
  const auto sw = face_sheet(wall, 20);
  ASSERT_TRUE(sw);
  EXPECT_FALSE(std::get<RevolutionSheet>(*sw).outward);

  struct Case {
    const char* name;
    std::vector<topology::Face> other;
    bool same;
  };
  const Case cases[] = {
      {"coaxial, shifted along the axis", sides({0, 0, 5}, {0, 0, 1}, 4, 10), true},
      {"opposite axis", sides({0, 0, 10}, {0, 0, -1}, 4, 10), true},
      {"radius 4.01", sides({0, 0, 0}, {0, 0, 1}, 4.01, 10), false},
      {"axis moved by 0.01", sides({0.01, 0, 0}, {0, 0, 1}, 4, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sb = face_sheet(c.other.at(0), 20);
    ASSERT_TRUE(sb);
    EXPECT_EQ(same_sheet(*sa, *sb, 1e-3), c.same);
  }
  EXPECT_EQ(sheet_status(*sa, *sa), 0);
  EXPECT_EQ(sheet_status(*sa, *sw), 1);
  const auto top = test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1}));
  const auto plane = face_sheet(top.at(0), 2);
  ASSERT_TRUE(plane);
  EXPECT_TRUE(std::holds_alternative<FacePlane>(*plane));
  EXPECT_FALSE(same_sheet(*plane, *sa, 1e-3));
}

// A quarter of the side develops onto the plane as a rectangle of the arc's
// length by the height, its boundary counter-clockwise as the face turns it
// (clockwise for a wall facing the axis, which the frame turns over).
TEST(SheetFrame, DevelopsACylinderQuarter) {
  const auto a = sides({0, 0, 0}, {0, 0, 1}, 4, 10);
  for (const bool outward : {true, false}) {
    SCOPED_TRACE(outward);
    topology::Face face = a[0];
    face.orientation = outward ? face.orientation : !face.orientation;
    const auto sheet = face_sheet(face, 20);
    ASSERT_TRUE(sheet);
    const auto frame = SheetFrame::of(*sheet, face);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(face_develops(face, *frame, 0.01));
    double twice = 0;
    for (const topology::Wire& w : face.oriented_boundaries()) {
      for (const topology::Edge& e : w.edges) {
        const auto p = frame->project(e.front().point());
        const auto q = frame->project(e.back().point());
        twice += p.x * q.y - q.x * p.y;
      }
    }
    EXPECT_NEAR(twice / 2, 4 * std::acos(0.0) * 10, 1e-9);
    // Lifting a developed point gives it back; a direction along the axis
    // stays one.
    const Point3 p{4 * std::cos(0.3), 4 * std::sin(0.3), 2.5};
    test::expect_near(frame->lift(frame->project(p)), p, 1e-12);
    const auto d = frame->flat(p, {0, 0, 2});
    EXPECT_NEAR(d.x, 0, 1e-12);
    EXPECT_NEAR(d.y, 2, 1e-12);
    // The opposite side of the axis does not develop.
    EXPECT_FALSE(frame->develops({-4 * std::cos(0.7), -4 * std::sin(0.7), 1}));
  }
}

// A lune of a ball: a sphere sheet, the same as its copy's and not a ball's
// of another radius; its frame lifts what it projects, its boundary turns
// counter-clockwise there facing the frame's way (clockwise when turned
// over), flat() is the derivative of project(), and the far side of the ball
// does not develop. A partner face holding the point the projection leaves
// out (the rest of the ball seen from the lune opposite) does not develop
// either, and develops inside out (face_develops_inside_out).
TEST(SheetFrame, ProjectsASphereLune) {
  const auto lunes = test::faces_of(*modeling::make_sphere({1, 2, 3}, 5));
  ASSERT_EQ(lunes.size(), 4u);
  const auto sheet = face_sheet(lunes[0], 10);
  ASSERT_TRUE(sheet);
  const auto* sphere = std::get_if<SphereSheet>(&*sheet);
  ASSERT_TRUE(sphere);
  EXPECT_NEAR(sphere->radius, 5, 1e-12);
  EXPECT_TRUE(sphere->outward);
  const auto copy = face_sheet(test::faces_of(*modeling::make_sphere({1, 2, 3}, 5))[2], 10);
  const auto other = face_sheet(test::faces_of(*modeling::make_sphere({1, 2, 3}, 5.01))[0], 10);
  ASSERT_TRUE(copy && other);
  EXPECT_TRUE(same_sheet(*sheet, *copy, 1e-3));
  EXPECT_FALSE(same_sheet(*sheet, *other, 1e-3));

  const auto frame = SheetFrame::of(*sheet, lunes[0]);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(face_develops(lunes[0], *frame, 0.01));
  topology::Face turned = lunes[0];
  turned.orientation = !turned.orientation;
  const auto inward = face_sheet(turned, 10);
  ASSERT_TRUE(inward);
  EXPECT_FALSE(std::get<SphereSheet>(*inward).outward);
  EXPECT_EQ(sheet_status(*sheet, *inward), 1);
  const auto inward_frame = SheetFrame::of(*inward, turned);
  ASSERT_TRUE(inward_frame);
  EXPECT_TRUE(face_develops(turned, *inward_frame, 0.01));
  // Each face in the other's frame faces the other way: it develops as a
  // partner there (clockwise), and its boundary's sense is checked.
  EXPECT_TRUE(face_develops(turned, *frame, 0.01, true));
  EXPECT_TRUE(face_develops(lunes[0], *inward_frame, 0.01, true));

  const auto point = [](double a, double b) {
    return Point3{1 + 5 * std::cos(a) * std::cos(b), 2 + 5 * std::sin(a) * std::cos(b), 3 + 5 * std::sin(b)};
  };
  for (const auto* f : {&*frame, &*inward_frame}) {
    for (const auto& [a, b] : {std::pair{0.1, 0.2}, std::pair{2.0, -0.7}, std::pair{-1.2, 1.3}}) {
      const Point3 p = point(a, b);
      if (!f->develops(p, true)) continue;
      test::expect_near(f->lift(f->project(p)), p, 1e-12);
      // The tangent along the parallel, differenced.
      const double h = 1e-6;
      const Vector3 d = (point(a + h, b) - point(a - h, b)) / (2 * h);
      const auto q0 = f->project(point(a - h, b));
      const auto q1 = f->project(point(a + h, b));
      const auto flat = f->flat(p, d);
      EXPECT_NEAR(flat.x, (q1.x - q0.x) / (2 * h), 1e-6);
      EXPECT_NEAR(flat.y, (q1.y - q0.y) / (2 * h), 1e-6);
    }
  }
  double twice = 0;
  for (const topology::Wire& w : lunes[0].oriented_boundaries()) {
    for (const topology::Edge& e : w.edges) {
      const auto curve = e.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (int k = 0; k < 200; ++k) {
        const double s = k / 200.0;
        const double u = e.orientation ? t0 + (t1 - t0) * s : t1 - (t1 - t0) * s;
        const double v = e.orientation ? u + (t1 - t0) / 200 : u - (t1 - t0) / 200;
        const auto p = frame->project(geometry::curve_subs(curve, u));
        const auto q = frame->project(geometry::curve_subs(curve, v));
        twice += p.x * q.y - q.x * p.y;
      }
    }
  }
  EXPECT_GT(twice, 0.0);

  // The lune opposite lies on the far side.
  EXPECT_FALSE(face_develops(lunes[2], *frame, 0.01));
  EXPECT_FALSE(face_develops(lunes[2], *frame, 0.01, true));
  // Its boundary lies within 135 degrees of the frame's middle, but it holds
  // the point the projection leaves out: it develops inside out, turned
  // over or not; the lunes beside it and the frame's own do not.
  topology::Face opposite_turned = lunes[2];
  opposite_turned.orientation = !opposite_turned.orientation;
  EXPECT_TRUE(face_develops_inside_out(lunes[2], *frame));
  EXPECT_TRUE(face_develops_inside_out(opposite_turned, *frame));
  EXPECT_TRUE(face_develops_inside_out(lunes[2], *inward_frame));
  for (const std::size_t k : {0u, 1u, 3u}) {
    EXPECT_FALSE(face_develops_inside_out(lunes[k], *frame)) << k;
    EXPECT_FALSE(face_develops_inside_out(lunes[k], *inward_frame)) << k;
  }
  EXPECT_FALSE(face_develops_inside_out(turned, *frame));
}

// The cap of a ball cut off by a plane tilted from its pole, the pole
// 0.5 to 5e-5 inside the cap's rim: the ball's meridians split the cap at
// the pole, and the face between the two that run to the rim nearby is as
// small as the pole is near it (7e-3 and 7e-4 across on a radius of 5, a
// vector area under 1e-6 of the radius squared). Each face gets a frame in
// which it develops, touching the sphere at the face: its corners project
// near the frame's origin (the rim's curve, fitted where the plane crosses
// the sphere, runs 1e-8 inside it, which tilts the middle direction of the
// smallest face, 9e-5 wide, by about 2e-4 rad). Measured against the
// sphere, the small faces had no frame.
TEST(SheetFrame, SmallSphereFacesHaveFrames) {
  constexpr double r = 5.0;
  const auto ball = modeling::make_sphere({0, 0, 0}, r).value();
  const Point3 north = test::faces_of(ball).at(0).boundaries.at(0).edges.at(0).vertices[0].point();
  const Vector3 pole = core::normalize(core::to_vector(north));
  const Vector3 side = core::normalize(core::cross(pole, Vector3{1, 0, 0}));
  constexpr double tilt = 0.6;
  const Vector3 n = pole * std::cos(tilt) + side * std::sin(tilt);
  const Vector3 z{0, 0, 1};
  const core::Matrix4 turn =
      modeling::rotation_about_axis({0, 0, 0}, core::normalize(core::cross(z, n)), std::acos(core::dot(z, n)));
  for (const double inside : {0.5, 5e-4, 5e-5}) {
    SCOPED_TRACE(inside);
    const double c = r * std::cos(tilt) - inside;
    const auto box = modeling::transform_body(modeling::make_box({-6, -6, c}, {6, 6, 6}).value(), turn).value();
    const auto cap = boolean(ball, box, BooleanOp::Intersect);
    ASSERT_TRUE(cap) << cap.error().message;
    double smallest = std::numeric_limits<double>::infinity();
    std::size_t on_sphere = 0;
    for (const topology::Face& f : test::faces_of(*cap)) {
      if (!std::holds_alternative<geometry::SphericalSurface>(f.surface())) continue;
      ++on_sphere;
      std::vector<Point3> corners;
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) corners.push_back(e.front().point());
      }
      double size = 0.0;
      for (const Point3& a : corners) {
        for (const Point3& b : corners) size = std::max(size, core::distance(a, b));
      }
      smallest = std::min(smallest, size);
      const auto sheet = face_sheet(f, 2 * r);
      ASSERT_TRUE(sheet);
      const auto frame = SheetFrame::of(*sheet, f);
      ASSERT_TRUE(frame) << "a face " << size << " across";
      EXPECT_TRUE(face_develops(f, *frame, 0.01 * size));
      for (const Point3& a : corners) {
        const core::Point2 q = frame->project(a);
        EXPECT_LT(std::hypot(q.x, q.y), size + 0.01 * r);
      }
    }
    EXPECT_EQ(on_sphere, 4u);
    EXPECT_LT(smallest, 20 * inside);
  }
}

// A quarter-by-quarter patch of a revolved torus: a torus sheet (the
// revolved circle is recognised), the same as its copy's and not one of
// another tube radius; its frame lifts what it projects, its boundary
// turns counter-clockwise there (for a face turned over too), flat() is the
// derivative of project(), and the far side of the ring does not develop.
TEST(SheetFrame, DevelopsATorusPatch) {
  const auto torus = [](double small) {
    const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const auto disc = modeling::face_from_profile(xz, sections::profile::Circle{{5, 0}, small}, {}).value();
    return test::faces_of(modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360).value());
  };
  const auto faces = torus(2);
  ASSERT_EQ(faces.size(), 16u);
  const auto sheet = face_sheet(faces[0], 20);
  ASSERT_TRUE(sheet);
  const auto* t = std::get_if<TorusSheet>(&*sheet);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->major, 5, 1e-9);
  EXPECT_NEAR(t->minor, 2, 1e-9);
  EXPECT_TRUE(t->outward);
  const auto copy = face_sheet(torus(2)[5], 20);
  const auto other = face_sheet(torus(2.01)[0], 20);
  ASSERT_TRUE(copy && other);
  EXPECT_TRUE(same_sheet(*sheet, *copy, 1e-3));
  EXPECT_FALSE(same_sheet(*sheet, *other, 1e-3));

  topology::Face turned = faces[0];
  turned.orientation = !turned.orientation;
  const auto inward = face_sheet(turned, 20);
  ASSERT_TRUE(inward);
  EXPECT_FALSE(std::get<TorusSheet>(*inward).outward);
  EXPECT_EQ(sheet_status(*sheet, *inward), 1);
  for (const auto& [face, s] : {std::pair{faces[0], *sheet}, std::pair{turned, *inward}}) {
    const auto frame = SheetFrame::of(s, face);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(face_develops(face, *frame, 0.01));
    double twice = 0;
    for (const topology::Wire& w : face.oriented_boundaries()) {
      for (const topology::Edge& e : w.edges) {
        const auto curve = e.curve();
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        for (int k = 0; k < 100; ++k) {
          const double u = e.orientation ? t0 + (t1 - t0) * k / 100 : t1 - (t1 - t0) * k / 100;
          const double v = e.orientation ? u + (t1 - t0) / 100 : u - (t1 - t0) / 100;
          const auto p = frame->project(geometry::curve_subs(curve, u));
          const auto q = frame->project(geometry::curve_subs(curve, v));
          twice += p.x * q.y - q.x * p.y;
        }
      }
    }
    EXPECT_GT(twice, 0.0);
    const auto point = [](double a, double b) {
      return Point3{(5 + 2 * std::cos(b)) * std::cos(a), (5 + 2 * std::cos(b)) * std::sin(a), 2 * std::sin(b)};
    };
    const Point3 p = point(0.5, 0.9);
    test::expect_near(frame->lift(frame->project(p)), p, 1e-12);
    const double h = 1e-6;
    for (const auto& [da, db] : {std::pair{h, 0.0}, std::pair{0.0, h}, std::pair{h, h}}) {
      const Vector3 d = (point(0.5 + da, 0.9 + db) - point(0.5 - da, 0.9 - db)) / (2 * h);
      const auto q0 = frame->project(point(0.5 - da, 0.9 - db));
      const auto q1 = frame->project(point(0.5 + da, 0.9 + db));
      const auto flat = frame->flat(p, d);
      EXPECT_NEAR(flat.x, (q1.x - q0.x) / (2 * h), 1e-6);
      EXPECT_NEAR(flat.y, (q1.y - q0.y) / (2 * h), 1e-6);
    }
    // The far side of the ring, and the inside of the tube opposite.
    EXPECT_FALSE(frame->develops(point(0.5 + std::acos(-1.0), 0.9)));
    EXPECT_FALSE(frame->develops(point(0.5, 0.9 + std::acos(-1.0))));
  }
}

}  // namespace
}  // namespace lv::boolean
