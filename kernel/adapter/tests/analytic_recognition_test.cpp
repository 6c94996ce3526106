#include "kernel/adapter/analytic_recognition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/adapter/tests/fixtures.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::adapter {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using topology::Face;
using topology::Vertex;
using topology::Wire;

using lv::core::kPi;

// A face over the parameter rectangle [u0, u1] x [v0, v1] of the surface,
// bounded by the images of the rectangle's sides.
Face rectangle_face(const geometry::Surface& s, double u0, double u1, double v0, double v1) {
  const Vertex a(geometry::surface_subs(s, u0, v0)), b(geometry::surface_subs(s, u1, v0)),
      c(geometry::surface_subs(s, u1, v1)), d(geometry::surface_subs(s, u0, v1));
  Wire w;
  w.edges.push_back(testing::parameter_edge(a, b, s, {u0, v0}, {u1, v0}));
  w.edges.push_back(testing::parameter_edge(b, c, s, {u1, v0}, {u1, v1}));
  w.edges.push_back(testing::parameter_edge(c, d, s, {u1, v1}, {u0, v1}));
  w.edges.push_back(testing::parameter_edge(d, a, s, {u0, v1}, {u0, v0}));
  return Face::try_new({w}, s).value();
}

geometry::Surface flat_patch(double bump) {
  return geometry::bspline_surface_new(
             std::pair{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 0, 1, 1, 1}}},
             std::vector<std::vector<Point3>>{{{0, 0, 0}, {0, 2, 0}, {0, 4, 0}},
                                              {{2, 0, 0}, {2, 2, bump}, {2, 4, 0}},
                                              {{4, 0, 0}, {4, 2, 0}, {4, 4, 0}}})
      .value();
}

TEST(RecognizeAnalyticSurface, PlanarPatchBecomesAPlane) {
  const auto plane = recognize_analytic_surface(rectangle_face(flat_patch(0.0), 0.25, 0.75, 0.25, 0.75), 10.0);
  ASSERT_TRUE(plane.has_value());
  const auto* p = std::get_if<geometry::Plane>(&*plane);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(core::distance(p->o, {2, 2, 0}), 0.0, 1e-12);
  const Vector3 n = core::cross(p->p - p->o, p->q - p->o);
  EXPECT_NEAR(n.z, 1.0, 1e-12);
  EXPECT_NEAR(core::distance(p->p, {3, 2, 0}), 0.0, 1e-12);

  // The same face used reversed: the plane faces the other way.
  Face reversed = rectangle_face(flat_patch(0.0), 0.25, 0.75, 0.25, 0.75);
  const geometry::Surface inverted = geometry::surface_inverted(reversed.surface());
  const auto flipped = recognize_analytic_surface(rectangle_face(inverted, 0.25, 0.75, 0.25, 0.75), 10.0);
  ASSERT_TRUE(flipped.has_value());
  const auto* fp = std::get_if<geometry::Plane>(&*flipped);
  ASSERT_NE(fp, nullptr);
  EXPECT_NEAR(core::cross(fp->p - fp->o, fp->q - fp->o).z, -1.0, 1e-12);

  // Slightly bent: the boundary leaves the plane by more than 1e-6 x 10.
  EXPECT_FALSE(recognize_analytic_surface(rectangle_face(flat_patch(1e-3), 0.25, 0.75, 0.25, 0.75), 10.0));
  // A dome fits neither a plane nor a cylinder.
  EXPECT_FALSE(recognize_analytic_surface(rectangle_face(flat_patch(2.0), 0.25, 0.75, 0.25, 0.75), 10.0));
}

// A bicubic interpolant of a quarter of the cylinder of radius 5 about z,
// from z = 0 to 10, its normal outward.
geometry::Surface quarter_cylinder_patch() {
  std::vector<geometry::FlaggedParameter> us, vs;
  for (int i = 0; i <= 40; ++i) us.push_back({kPi / 2 * i / 40.0, false});
  for (int j = 0; j <= 5; ++j) vs.push_back({2.0 * j, false});
  std::vector<std::vector<Point3>> grid;
  for (const auto& u : us) {
    std::vector<Point3> row;
    for (const auto& v : vs) row.push_back({5 * std::cos(u.value), 5 * std::sin(u.value), v.value});
    grid.push_back(row);
  }
  return geometry::interpolate_surface(us, vs, grid).value();
}

TEST(RecognizeAnalyticSurface, QuarterCylinderPatchBecomesACylinderOfItsRadius) {
  const geometry::Surface patch = quarter_cylinder_patch();
  // The interpolant lies within a few 1e-5 of the true cylinder: a model of
  // size 100 gives the fit that much room.
  const auto cylinder = recognize_analytic_surface(rectangle_face(patch, 0, kPi / 2, 0, 10), 100.0);
  ASSERT_TRUE(cylinder.has_value());
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&*cylinder);
  ASSERT_NE(rev, nullptr);
  const auto* line = std::get_if<geometry::Line>(&rev->entity.curve);
  ASSERT_NE(line, nullptr);
  const Vector3 a = rev->entity.revolution.axis;
  EXPECT_NEAR(std::fabs(a.z), 1.0, 1e-6);
  const Point3 o = rev->entity.revolution.origin;
  for (const Point3& p : {line->p0, line->p1}) EXPECT_NEAR(std::hypot(p.x - o.x, p.y - o.y), 5.0, 1e-4);
  EXPECT_NEAR(std::min(line->p0.z, line->p1.z), -0.01, 1e-4);
  EXPECT_NEAR(std::max(line->p0.z, line->p1.z), 10.01, 1e-4);
  // Its normal points the way the patch's does, outward.
  const Point3 mid{5 * std::cos(kPi / 4), 5 * std::sin(kPi / 4), 5};
  const auto uv = geometry::surface_search_nearest_parameter(*cylinder, mid, std::nullopt, 100);
  ASSERT_TRUE(uv.has_value());
  const Vector3 n = geometry::surface_normal(*cylinder, uv->first, uv->second);
  EXPECT_GT(core::dot(n, Vector3{1, 1, 0}), 0.0);
}

// An exact rational net of a quarter of the cylinder of radius 3 about z,
// 5 high, scaled by k, as the Booleans leave cylinder pieces: it is
// recognised as that cylinder at every size the kernel takes. At 1e-4 and
// below every normal of the net was taken for degenerate and pointed along
// z, the grid fitted no surface and the piece kept its net.
TEST(RecognizeElementarySurface, SmallRationalCylinderPieceIsItsCylinder) {
  const double c = std::sqrt(0.5);
  const geometry::KnotVec quadratic{{0, 0, 0, 1, 1, 1}};
  const geometry::KnotVec linear{{0, 0, 1, 1}};
  for (const double k : {1.0, 1e-4, std::ldexp(1.0, -13)}) {
    SCOPED_TRACE(k);
    const double r = 3 * k;
    const double h = 5 * k;
    const geometry::Surface net = geometry::NurbsSurface{{quadratic, linear},
                                                         {{{r, 0, 0, 1}, {r, 0, h, 1}},
                                                          {{r * c, r * c, 0, c}, {r * c, r * c, h * c, c}},
                                                          {{0, r, 0, 1}, {0, r, h, 1}}}};
    const Face face = rectangle_face(net, 0, 1, 0, 1);
    const double size = std::hypot(r, r, h);
    const auto recognised = recognize_elementary_surface(face, size);
    ASSERT_TRUE(recognised.has_value());
    const auto* rev = std::get_if<geometry::RevolutionSurface>(&*recognised);
    ASSERT_NE(rev, nullptr);
    const auto* line = std::get_if<geometry::Line>(&rev->entity.curve);
    ASSERT_NE(line, nullptr);
    const Vector3 a = core::normalize(rev->entity.revolution.axis);
    EXPECT_NEAR(std::fabs(a.z), 1.0, 1e-9);
    const Point3 o = rev->entity.revolution.origin;
    for (const Point3& p : {line->p0, line->p1}) EXPECT_NEAR(std::hypot(p.x - o.x, p.y - o.y), r, 1e-6 * size);
    EXPECT_NEAR(std::hypot(o.x, o.y), 0.0, 1e-6 * size);
  }
}

// Recognition is remembered by the face's content and the model size: a
// face met again gets its first answer, and a face that differs in its
// boundary alone, or a model size that changes the fit's room, is
// recognised anew, also after the memos are forgotten.
TEST(RecognizeAnalyticSurface, RememberedByContentAndModelSize) {
  const geometry::Surface patch = quarter_cylinder_patch();
  const auto axial_extent = [](const std::optional<geometry::Surface>& s) {
    const auto* rev = s ? std::get_if<geometry::RevolutionSurface>(&*s) : nullptr;
    const auto* line = rev ? std::get_if<geometry::Line>(&rev->entity.curve) : nullptr;
    return line ? std::pair{std::min(line->p0.z, line->p1.z), std::max(line->p0.z, line->p1.z)}
                : std::pair{0.0, 0.0};
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto whole = recognize_analytic_surface(rectangle_face(patch, 0, kPi / 2, 0, 10), 100.0);
    ASSERT_TRUE(whole.has_value());
    EXPECT_NEAR(axial_extent(whole).second, 10.01, 1e-4);
    // An equal face built again: the same answer.
    const auto again = recognize_analytic_surface(rectangle_face(patch, 0, kPi / 2, 0, 10), 100.0);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(axial_extent(again), axial_extent(whole));
    // The same surface, half as tall a boundary: its own extent.
    const auto lower = recognize_analytic_surface(rectangle_face(patch, 0, kPi / 2, 0, 5), 100.0);
    ASSERT_TRUE(lower.has_value());
    EXPECT_NEAR(axial_extent(lower).second, 5.005, 1e-4);
    // A model of size 10 leaves the fit too little room for the interpolant.
    EXPECT_FALSE(recognize_analytic_surface(rectangle_face(patch, 0, kPi / 2, 0, 10), 10.0).has_value());
    geometry::forget_digest_memos();
  }
}

// A bicubic interpolant of the patch of the sphere of radius 5 about the
// origin between longitudes 0 and pi/2 and latitudes -0.6 and 0.6.
geometry::Surface sphere_quarter_band() {
  std::vector<geometry::FlaggedParameter> us, vs;
  for (int i = 0; i <= 40; ++i) us.push_back({kPi / 2 * i / 40.0, false});
  for (int j = 0; j <= 30; ++j) vs.push_back({-0.6 + 1.2 * j / 30.0, false});
  std::vector<std::vector<Point3>> grid;
  for (const auto& u : us) {
    std::vector<Point3> row;
    for (const auto& v : vs) {
      row.push_back({5 * std::cos(v.value) * std::cos(u.value), 5 * std::cos(v.value) * std::sin(u.value),
                     5 * std::sin(v.value)});
    }
    grid.push_back(row);
  }
  return geometry::interpolate_surface(us, vs, grid).value();
}

// A doubly curved face is refused as a plane or cylinder from a few of its
// grid's normals, before the grid is sampled whole; the sphere recognition
// after it still samples and fits that grid and finds the sphere, whichever
// runs first and with the memos forgotten in between.
TEST(RecognizeAnalyticSurface, CurvedFaceRefusedEarlyLeavesItsSphereToTheElementaryRecognition) {
  const geometry::Surface patch = sphere_quarter_band();
  for (const bool analytic_first : {true, false}) {
    SCOPED_TRACE(analytic_first);
    geometry::forget_digest_memos();
    const Face face = rectangle_face(patch, 0, kPi / 2, -0.6, 0.6);
    if (analytic_first) {
      EXPECT_FALSE(recognize_analytic_surface(face, 1000.0).has_value());
    }
    const auto sphere = recognize_elementary_surface(face, 1000.0);
    ASSERT_TRUE(sphere.has_value());
    const auto shape = elementary_shape(*sphere);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->kind, ElementaryShape::Kind::Sphere);
    EXPECT_NEAR(shape->radius, 5.0, 1e-4);
    EXPECT_NEAR(core::distance(shape->origin, Point3{0, 0, 0}), 0.0, 1e-4);
    if (!analytic_first) {
      EXPECT_FALSE(recognize_analytic_surface(face, 1000.0).has_value());
    }
  }
}

TEST(ExtendLineRevolution, CoversThePointsUpToTheApex) {
  const geometry::Surface cylinder = line_revolution_surface({1, 0, 0}, {0, 0, 2}, {0, 0, 0}, 0, 10);
  const std::vector<Point3> beyond{{1, 0, -2}, {0, 1, 12}, {0, -1, 5}};
  const auto extended = extend_line_revolution(cylinder, beyond);
  const auto& line = std::get<geometry::Line>(std::get<geometry::RevolutionSurface>(extended).entity.curve);
  EXPECT_NEAR(line.p0.z, -2.014, 1e-12);  // profile parameter -0.2014
  EXPECT_NEAR(line.p1.z, 12.014, 1e-12);  // and 1.2014
  EXPECT_NEAR(line.p0.x, 1.0, 1e-12);

  // A cone whose apex lies at profile parameter -0.5 stops there.
  const geometry::Surface cone = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {3, 0, 2}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const std::vector<Point3> below{{0, 0, -2}};
  const auto stopped = extend_line_revolution(cone, below);
  const auto& cone_line = std::get<geometry::Line>(std::get<geometry::RevolutionSurface>(stopped).entity.curve);
  EXPECT_NEAR(core::distance(cone_line.p0, {0, 0, -1}), 0.0, 1e-12);
  EXPECT_NEAR(core::distance(cone_line.p1, {3, 0, 2}), 0.0, 1e-12);

  // Points inside the profile's range, and surfaces of other kinds, leave
  // the surface as it is.
  const std::vector<Point3> inside{{1, 0, 3}, {0, 1, 9}};
  const auto same = extend_line_revolution(cylinder, inside);
  EXPECT_EQ(std::get<geometry::Line>(std::get<geometry::RevolutionSurface>(same).entity.curve).p1.z, 10.0);
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(std::get<geometry::Plane>(extend_line_revolution(plane, beyond)), std::get<geometry::Plane>(plane));
}

TEST(ReplaceRevolutionProfile, NewSegmentSameAxis) {
  const geometry::Surface cone = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {3, 0, 2}}, geometry::Revolution{{0, 0, 1}, {0, 0, 4}}}};
  const auto replaced = replace_revolution_profile(cone, {2, 0, 0}, {2, 0, 5});
  const auto& rev = std::get<geometry::RevolutionSurface>(replaced);
  const auto& line = std::get<geometry::Line>(rev.entity.curve);
  EXPECT_EQ(line.p0, (Point3{2, 0, 0}));
  EXPECT_EQ(line.p1, (Point3{2, 0, 5}));
  EXPECT_EQ(rev.entity.revolution.origin, (Point3{0, 0, 1}));
  EXPECT_EQ(rev.entity.revolution.axis, (Vector3{0, 0, 1}));
}

// The circle a revolution turns, read from the surface: its centre level on
// the axis, the unit axis, the offset and the radius; none where the
// profile is a line, no circle, or a circle whose plane misses the axis or
// leans off it by more than the angle allowed (the coplanar stages allow
// 1e-9, the recognition 0.05 degree).
TEST(RevolvedProfileCircle, ReadsTheCircleInAPlaneThroughTheAxis) {
  const auto circle = [](Point3 c, Vector3 a1, Vector3 a2) {
    return geometry::Curve{geometry::conic_arc_nurbs(c, a1, a2, 0.0, 2.0 * kPi)};
  };
  const auto revolution = [](geometry::Curve curve, Point3 origin, Vector3 axis) {
    return geometry::RevolutionSurface{geometry::RevolvedCurve{std::move(curve), geometry::Revolution{origin, axis}}};
  };
  const double lean = 1e-6;
  const geometry::Curve upright = circle({5, 0, 2}, {1, 0, 0}, {0, 0, 1});
  const geometry::Curve leaning = circle({5, 0, 2}, {1, 0, 0}, {0, std::sin(lean), std::cos(lean)});
  struct Case {
    const char* name;
    geometry::RevolutionSurface surface;
    double across;
    bool found;
  };
  const Case cases[] = {
      {"upright, axis of length 3", revolution(upright, {0, 0, 0}, {0, 0, 3}), 1e-9, true},
      {"upright, axis origin below", revolution(upright, {0, 0, -7}, {0, 0, 1}), 1e-9, true},
      // The leaning circle's plane holds the axis's origin, level with its centre.
      {"leaning 1e-6, recognition's angle", revolution(leaning, {0, 0, 2}, {0, 0, 1}), std::sin(kRecognitionAngle),
       true},
      {"leaning 1e-6, 1e-9 allowed", revolution(leaning, {0, 0, 2}, {0, 0, 1}), 1e-9, false},
      {"plane beside the axis", revolution(circle({5, 0.5, 2}, {1, 0, 0}, {0, 0, 1}), {0, 0, 0}, {0, 0, 1}), 1e-3,
       false},
      {"ellipse", revolution(circle({5, 0, 2}, {2, 0, 0}, {0, 0, 1}), {0, 0, 0}, {0, 0, 1}), 1e-3, false},
      {"line", revolution(geometry::Line{{5, 0, 0}, {5, 0, 4}}, {0, 0, 0}, {0, 0, 1}), 1e-3, false},
      {"no axis", revolution(upright, {0, 0, 0}, {0, 0, 0}), 1e-3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = revolved_profile_circle(c.surface, 1e-9, c.across);
    ASSERT_EQ(read.has_value(), c.found);
    if (!read) continue;
    EXPECT_NEAR(core::distance(read->centre, {0, 0, 2}), 0.0, 1e-12);
    EXPECT_NEAR(core::distance(Point3::origin() + read->axis, {0, 0, 1}), 0.0, 1e-15);
    EXPECT_NEAR(core::distance(Point3::origin() + read->off, {5, 0, 0}), 0.0, 1e-12);
    EXPECT_NEAR(read->radius, 1.0, 1e-12);
  }
  // Placed by a similarity (turned a quarter about x, doubled, moved): read
  // in place.
  core::Matrix4 m = core::Matrix4::identity();
  m.x = {2, 0, 0, 0};
  m.y = {0, 0, 2, 0};
  m.z = {0, -2, 0, 0};
  m.w = {1, 1, 1, 1};
  geometry::RevolutionSurface placed = revolution(upright, {0, 0, 0}, {0, 0, 1});
  placed.transform = m;
  const auto read = revolved_profile_circle(placed, 1e-9, 1e-9);
  ASSERT_TRUE(read);
  EXPECT_NEAR(core::distance(read->centre, {1, -3, 1}), 0.0, 1e-12);
  EXPECT_NEAR(core::distance(Point3::origin() + read->axis, {0, -1, 0}), 0.0, 1e-15);
  EXPECT_NEAR(core::distance(Point3::origin() + read->off, {10, 0, 0}), 0.0, 1e-12);
  EXPECT_NEAR(read->radius, 2.0, 1e-12);
}

}  // namespace
}  // namespace lv::adapter
