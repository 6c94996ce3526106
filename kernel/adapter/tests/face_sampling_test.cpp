#include "kernel/adapter/face_sampling.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <tuple>

#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/tests/fixtures.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point2;
using core::Point3;
using topology::Edge;
using topology::Face;
using topology::Vertex;
using topology::Wire;

using lv::core::kPi;

Face square_face(const geometry::Surface& surface, double lo, double hi) {
  const Vertex a({lo, lo, 0}), b({hi, lo, 0}), c({hi, hi, 0}), d({lo, hi, 0});
  Wire w;
  for (auto [p, q] : {std::pair{a, b}, {b, c}, {c, d}, {d, a}}) {
    w.edges.push_back(Edge::make(p, q, geometry::Line{p.point(), q.point()}));
  }
  return Face::try_new({w}, surface).value();
}

TEST(PointInSolidVotes, MajorityOfRayParities) {
  const topology::Solid cube = testing::box_solid();
  const auto triangles = shells_boundary_triangles(cube.boundaries);
  ASSERT_EQ(triangles.size(), 12u);
  struct Case { Point3 p; std::size_t rays; bool inside; };
  const Case cases[] = {
      {{0.5, 0.5, 0.5}, 3, true},  {{0.5, 0.5, 0.5}, 7, true}, {{0.2, 0.7, 0.9}, 7, true},
      {{5, 5, 5}, 3, false},       {{5, 5, 5}, 7, false},      {{1.5, 0.5, 0.5}, 3, false},
      {{0.5, 0.5, 0.5}, 0, false},
      // More rays than the table holds use the whole table.
      {{0.5, 0.5, 0.5}, 100, true}, {{5, 5, 5}, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z << " rays " << c.rays);
    EXPECT_EQ(point_in_solid_votes(triangles, c.p, c.rays), c.inside);
  }
  EXPECT_FALSE(point_in_solid_votes({}, {0.5, 0.5, 0.5}, 3));
}

// A ball of radius 5, a ring of tube radius 1 about a circle of radius 4 and
// a plate half as thick as the tube, at their own size and a thousandth of
// it: points a tenth of the ball's radius or of the tube's inside or
// outside them are classified alike at both sizes. Meshed at 0.001 however
// small the model (a fifth of the small ball's radius, the whole tube's),
// the small ball's triangles cut 0.9 of its radius and the ring's thirty
// triangles lose the tube.
TEST(PointInSolidVotes, ModelsAThousandthTheSizeClassifyAsTheirLargeCopies) {
  constexpr std::size_t kRays = 7;
  constexpr std::size_t kDirections = 24;
  for (const double s : {1.0, 0.001}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    const auto ball = modeling::make_sphere({0, 0, 0}, 5 * s).value();
    const auto ball_triangles = shells_boundary_triangles(topology::solid_of(ball).value()->boundaries);
    const topology::Shell ring{
        {Face::try_new({}, geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 4 * s, 1 * s}}).value()}};
    const auto ring_triangles = shells_boundary_triangles(std::span(&ring, 1));
    const auto plate = modeling::make_box({0, 0, 0}, {10 * s, 10 * s, 0.5 * s}).value();
    const auto plate_triangles = shells_boundary_triangles(topology::solid_of(plate).value()->boundaries);
    for (const double f : {0.8, 0.9, 1.1, 1.2}) {
      const bool inside = f < 1.0;
      for (std::size_t k = 0; k < kDirections; ++k) {
        // Directions spread over the sphere, none along the ball's meridians.
        const double a = 0.37 + 0.61 * static_cast<double>(k);
        const double b = 0.2 + 0.29 * static_cast<double>(k);
        const core::Vector3 d{std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
        SCOPED_TRACE(::testing::Message() << "share " << f << " direction " << k);
        EXPECT_EQ(point_in_solid_votes(ball_triangles, Point3{0, 0, 0} + d * (5 * s * f), kRays), inside);
        const Point3 spine{4 * s * std::cos(a), 4 * s * std::sin(a), 0};
        EXPECT_EQ(point_in_solid_votes(ring_triangles, spine + d * (s * f), kRays), inside);
      }
      // A tenth or a fifth of the plate's thickness off its bottom and its
      // top, on the side the share says.
      const double off = 0.5 * s * (1.0 - f);
      EXPECT_EQ(point_in_solid_votes(plate_triangles, {3.3 * s, 6.1 * s, off}, kRays), inside);
      EXPECT_EQ(point_in_solid_votes(plate_triangles, {3.3 * s, 6.1 * s, 0.5 * s - off}, kRays), inside);
    }
  }
}

TEST(PointInSolidVotes, RayInTheTrianglePlaneIsNoHit) {
  // The triangle contains the first ray direction: the ray from p runs in its
  // plane through its inside, and the determinant test leaves it out.
  const Point3 p{0, 0, 0};
  const core::Vector3 d = kVoteDirections[0];
  const BoundaryTriangle in_plane{Point3{0, 0, 0} + d * -1.0, Point3{0, 0, 0} + d * 5.0 + core::Vector3{1, -1, 0},
                                  Point3{0, 0, 0} + d * 5.0 - core::Vector3{1, -1, 0}};
  const std::vector<BoundaryTriangle> one{in_plane};
  EXPECT_FALSE(point_in_solid_votes(one, p, 1));
  // The same triangle turned across the ray is hit once: inside for one ray.
  const BoundaryTriangle across{Point3{0, 0, 0} + d * 2.0 + core::Vector3{1, -1, 0},
                                Point3{0, 0, 0} + d * 2.0 + core::Vector3{0, 1, -1},
                                Point3{0, 0, 0} + d * 2.0 + core::Vector3{-1, 0, 1}};
  EXPECT_TRUE(point_in_solid_votes(std::vector<BoundaryTriangle>{across}, p, 1));
}

TEST(FaceParameterBox, BoxOfTheBoundaryWidenedAndClamped) {
  // A unit square on a plane over the unit square: clamped to [0, 1]^2.
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(face_parameter_box(square_face(plane, 0, 1)), (ParameterBox{0, 1, 0, 1}));

  // The middle half of a flat bilinear patch of size 4: 3 % wider.
  const geometry::Surface patch = geometry::bspline_surface_new(
      std::pair{geometry::KnotVec{{0, 0, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
      std::vector<std::vector<Point3>>{{{0, 0, 0}, {0, 4, 0}}, {{4, 0, 0}, {4, 4, 0}}}).value();
  const auto box = face_parameter_box(square_face(patch, 1, 3));
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->ustart, 0.235, 1e-9);
  EXPECT_NEAR(box->uend, 0.765, 1e-9);
  EXPECT_NEAR(box->vstart, 0.235, 1e-9);
  EXPECT_NEAR(box->vend, 0.765, 1e-9);
  // The whole patch: widened past its range and clamped back.
  EXPECT_EQ(face_parameter_box(square_face(patch, 0, 4)), (ParameterBox{0, 1, 0, 1}));
}

TEST(FaceParameterBox, RememberedByContentWithTheMarginAfter) {
  // A flat patch whose u parameter runs unevenly along x (a quadratic
  // net), so that the boundary's parameters come from real searches.
  const geometry::Surface patch = geometry::bspline_surface_new(
      std::pair{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
      std::vector<std::vector<Point3>>{{{0, 0, 0}, {0, 4, 0}}, {{1, 0, 0}, {1, 4, 0}}, {{4, 0, 0}, {4, 4, 0}}})
                                      .value();
  const auto fresh = [&](double lo, double hi, double margin) {
    geometry::forget_digest_memos();
    return face_parameter_box(square_face(patch, lo, hi), margin);
  };
  // What each face gives with nothing remembered.
  const auto middle0 = fresh(1, 3, 0.0);
  const auto middle = fresh(1, 3, kParameterBoxMargin);
  const auto lower0 = fresh(0.5, 2, 0.0);
  ASSERT_TRUE(middle0 && middle && lower0);
  EXPECT_NE(*middle0, *middle);
  EXPECT_NE(*middle0, *lower0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Asked in turn and again, each a face built anew: every answer its own,
    // whatever was asked before (the same face with another margin, another
    // boundary on the same surface).
    EXPECT_EQ(face_parameter_box(square_face(patch, 1, 3), 0.0), middle0);
    EXPECT_EQ(face_parameter_box(square_face(patch, 1, 3)), middle);
    EXPECT_EQ(face_parameter_box(square_face(patch, 0.5, 2), 0.0), lower0);
    EXPECT_EQ(face_parameter_box(square_face(patch, 1, 3), 0.0), middle0);
  }
  geometry::forget_digest_memos();
}

// A face bounded by parameter lines: on the face's own surface their 2D
// curves give the box exactly (no search, so no residue of one); drawn on
// another net over the same points (the quadratic patch with u running the
// other way), their parameters are not the face's, and its points are
// searched on the face's surface as any others.
TEST(FaceParameterBox, ParameterCurvesOnTheFaceSurfaceGiveTheirParameters) {
  // x = 2u + 2u^2 (from 0 to 4), y = 4v: u runs unevenly along x.
  const auto quadratic = [](bool mirrored) {
    const double x0 = mirrored ? 4.0 : 0.0, x2 = mirrored ? 0.0 : 4.0;
    return geometry::bspline_surface_new(
               std::pair{geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
               std::vector<std::vector<Point3>>{{{x0, 0, 0}, {x0, 4, 0}}, {{1, 0, 0}, {1, 4, 0}}, {{x2, 0, 0}, {x2, 4, 0}}})
        .value();
  };
  const geometry::Surface patch = quadratic(false);
  const geometry::Surface mirrored = quadratic(true);
  struct Case {
    const char* name;
    const geometry::Surface* drawn_on;
    double u0, u1;            // the lines' u on the surface they are drawn on
    double face_u0, face_u1;  // the face's u on its own surface
    bool exact;
  };
  const Case cases[] = {
      {"own surface", &patch, 0.6, 0.9, 0.6, 0.9, true},
      {"mirrored net", &mirrored, 0.1, 0.4, 0.6, 0.9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    geometry::forget_digest_memos();
    const auto corner = [&](double u, double v) {
      return Vertex(geometry::surface_subs(*c.drawn_on, u, v));
    };
    const Vertex a = corner(c.u0, 0.25), b = corner(c.u1, 0.25), d = corner(c.u1, 0.75), e = corner(c.u0, 0.75);
    Wire w;
    w.edges.push_back(testing::parameter_edge(a, b, *c.drawn_on, {c.u0, 0.25}, {c.u1, 0.25}));
    w.edges.push_back(testing::parameter_edge(b, d, *c.drawn_on, {c.u1, 0.25}, {c.u1, 0.75}));
    w.edges.push_back(testing::parameter_edge(d, e, *c.drawn_on, {c.u1, 0.75}, {c.u0, 0.75}));
    w.edges.push_back(testing::parameter_edge(e, a, *c.drawn_on, {c.u0, 0.75}, {c.u0, 0.25}));
    const auto box = face_parameter_box(Face::try_new({w}, patch).value(), 0.0);
    ASSERT_TRUE(box.has_value());
    if (c.exact) {
      EXPECT_EQ(*box, (ParameterBox{c.face_u0, c.face_u1, 0.25, 0.75}));
    } else {
      EXPECT_NEAR(box->ustart, c.face_u0, 1e-9);
      EXPECT_NEAR(box->uend, c.face_u1, 1e-9);
      EXPECT_NEAR(box->vstart, 0.25, 1e-9);
      EXPECT_NEAR(box->vend, 0.75, 1e-9);
    }
  }
  geometry::forget_digest_memos();
}

// A band of a revolved line (the cylinder of radius 1 about z, the line
// from z = 0 to 2, so the profile parameter is z / 2) between angles pi / 2
// and pi and heights 0.5 and 1.5: its two arcs about the axis give their
// parameters in closed form, the generators by searches. The box is the
// band's, in the surface's order (exchanged for orientation false), on the
// band's side of the seam (the upper arc running down its angle).
TEST(FaceParameterBox, ArcsAboutTheAxisGiveTheirSegments) {
  for (const bool orientation : {true, false}) {
    SCOPED_TRACE(orientation);
    geometry::forget_digest_memos();
    geometry::RevolutionSurface revolved{
        geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {1, 0, 2}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
    revolved.orientation = orientation;
    const geometry::Surface surface = revolved;
    const auto arc = [](double z) {
      core::Matrix4 m = core::Matrix4::identity();
      m.w = {0, 0, z, 1};
      return geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(kPi / 2, kPi)}, m);
    };
    const Vertex a({0, 1, 0.5}), b({-1, 0, 0.5}), c({-1, 0, 1.5}), d({0, 1, 1.5});
    Wire w;
    w.edges.push_back(Edge::make(a, b, arc(0.5)));
    w.edges.push_back(Edge::make(b, c, geometry::Line{b.point(), c.point()}));
    w.edges.push_back(Edge::make(d, c, arc(1.5)).inverse());
    w.edges.push_back(Edge::make(d, a, geometry::Line{d.point(), a.point()}));
    const auto box = face_parameter_box(Face::try_new({w}, surface).value(), 0.0);
    ASSERT_TRUE(box.has_value());
    const ParameterBox profile_angle{0.25, 0.75, kPi / 2, kPi};
    const ParameterBox want = orientation ? profile_angle
                                          : ParameterBox{profile_angle.vstart, profile_angle.vend,
                                                         profile_angle.ustart, profile_angle.uend};
    EXPECT_NEAR(box->ustart, want.ustart, 1e-9);
    EXPECT_NEAR(box->uend, want.uend, 1e-9);
    EXPECT_NEAR(box->vstart, want.vstart, 1e-9);
    EXPECT_NEAR(box->vend, want.vend, 1e-9);
  }
  geometry::forget_digest_memos();
}

// A quarter of a turned cubic (radius 1 at both ends, the profile
// parameter over [0, 1]) closed along its profile at the angle 0, the
// profile turned a quarter drawn on the surface, and the arcs about the axis
// at its ends: the profile edge has its samples at the profile's own
// parameters (no search, so no residue of one) on the side of the seam the
// angle 0 names, in the surface's order. A profile under a transform is
// searched as any other curve, and gives the same box within the search.
TEST(FaceParameterBox, TheProfileItselfGivesItsParametersAtTheAngleZero) {
  const geometry::Curve profile = *geometry::bspline_curve_new(
      geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, std::vector<Point3>{{1, 0, 0}, {1.5, 0, 0.5}, {1.5, 0, 1.5}, {1, 0, 2}});
  for (const bool orientation : {true, false}) {
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "orientation " << orientation << (moved ? ", moved" : ""));
      geometry::forget_digest_memos();
      core::Matrix4 shift = core::Matrix4::identity();
      if (moved) shift.w = {0, 0, 3, 1};
      geometry::RevolutionSurface revolved{
          geometry::RevolvedCurve{profile, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}, shift, orientation};
      const geometry::Surface surface = revolved;
      const auto uv = [&](double t, double angle) { return orientation ? Point2{t, angle} : Point2{angle, t}; };
      const auto arc = [&](double z) {
        core::Matrix4 m = core::Matrix4::identity();
        m.w = {0, 0, z + shift.w.z, 1};
        return geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(0, kPi / 2)}, m);
      };
      const double z0 = shift.w.z;
      const Vertex a({1, 0, z0}), b({0, 1, z0}), c({0, 1, z0 + 2}), d({1, 0, z0 + 2});
      Wire w;
      w.edges.push_back(Edge::make(a, b, arc(0)));
      w.edges.push_back(testing::parameter_edge(b, c, surface, uv(0, kPi / 2), uv(1, kPi / 2)));
      w.edges.push_back(Edge::make(d, c, arc(2)).inverse());
      w.edges.push_back(Edge::make(a, d, geometry::curve_transformed(profile, shift)).inverse());
      const auto box = face_parameter_box(Face::try_new({w}, surface).value(), 0.0);
      ASSERT_TRUE(box.has_value());
      const double t0 = orientation ? box->ustart : box->vstart;
      const double t1 = orientation ? box->uend : box->vend;
      const double angle0 = orientation ? box->vstart : box->ustart;
      const double angle1 = orientation ? box->vend : box->uend;
      if (moved) {
        EXPECT_NEAR(t0, 0.0, 1e-9);
        EXPECT_NEAR(t1, 1.0, 1e-9);
      } else {
        EXPECT_EQ(t0, 0.0);
        EXPECT_EQ(t1, 1.0);
      }
      EXPECT_NEAR(angle0, 0.0, 1e-9);
      EXPECT_NEAR(angle1, kPi / 2, 1e-9);
    }
  }
  geometry::forget_digest_memos();
}

TEST(FaceParameterBox, PoleOfASphereDoesNotStretchTheAngle) {
  // An octant of the unit sphere: from the north pole down the meridian at
  // angle 0, along the equator to angle pi/2, and back up to the pole.
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}};
  const Vertex n({0, 0, 1}), a({1, 0, 0}), b({0, 1, 0});
  Wire w;
  w.edges.push_back(testing::parameter_edge(n, a, sphere, {0, 0}, {kPi / 2, 0}));
  w.edges.push_back(testing::parameter_edge(a, b, sphere, {kPi / 2, 0}, {kPi / 2, kPi / 2}));
  w.edges.push_back(testing::parameter_edge(b, n, sphere, {kPi / 2, kPi / 2}, {0, kPi / 2}));
  const auto box = face_parameter_box(Face::try_new({w}, sphere).value());
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->ustart, 0.0, 1e-6);
  EXPECT_NEAR(box->uend, kPi / 2 * 1.03, 1e-6);
  EXPECT_NEAR(box->vstart, 0.0, 1e-6);
  EXPECT_NEAR(box->vend, kPi / 2 * 1.03, 1e-6);
}

// The flat bilinear patch of size 4 in z = 0: u = x / 4, v = y / 4.
geometry::Surface flat_patch() {
  return geometry::bspline_surface_new(
             std::pair{geometry::KnotVec{{0, 0, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
             std::vector<std::vector<Point3>>{{{0, 0, 0}, {0, 4, 0}}, {{4, 0, 0}, {4, 4, 0}}})
      .value();
}

// The square [1, 3]^2 of the flat patch with a hole where the patch meets
// the cylinder of radius r about the vertical line through (2, 2): two half
// circles, each an intersection curve led by its exact arc and carrying, on
// the patch, the parameter curve of the arc of radius `drawn` about the same
// centre (the file's curve when drawn = r, a wrong one otherwise; none
// when drawn is 0).
Face holed_square(double r, double drawn) {
  const geometry::Surface patch = flat_patch();
  const geometry::RevolutionSurface revolved{geometry::RevolvedCurve{
      geometry::Curve{geometry::Line{{2 + r, 2, -1}, {2 + r, 2, 1}}}, geometry::Revolution{{2, 2, 0}, {0, 0, 1}}}};
  const geometry::Surface cylinder{*geometry::revolution_surface_to_nurbs(revolved)};
  const auto arc = [](double radius, double a0, double a1) {
    core::Matrix4 m = core::Matrix4::from_scale(radius);
    m.w = {2, 2, 0, 1};
    return geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(a0, a1)}, m);
  };
  Wire hole;
  const Vertex right({2 + r, 2, 0}), left({2 - r, 2, 0});
  for (const auto& [from, to, a0, a1] : {std::tuple{right, left, 0.0, kPi}, std::tuple{left, right, kPi, 2 * kPi}}) {
    std::optional<geometry::ParameterCurve> boundary;
    if (drawn > 0.0) {
      const geometry::Curve lifted = arc(drawn, a0, a1);
      const auto& nurbs = std::get<geometry::NurbsCurve>(static_cast<const geometry::Curve::variant&>(lifted));
      geometry::NurbsCurve2D flat{nurbs.knot_vec, {}};
      for (const core::Vector4& h : nurbs.control_points) flat.control_points.push_back({h.x / 4, h.y / 4, h.w});
      boundary = geometry::ParameterCurve{geometry::Curve2D{flat}, geometry::Box<geometry::Surface>(patch)};
    }
    const geometry::Curve meeting =
        geometry::IntersectionCurve{geometry::Box<geometry::Surface>(patch), geometry::Box<geometry::Surface>(cylinder),
                                    geometry::Box<geometry::Curve>(arc(r, a0, a1)), boundary, std::nullopt};
    hole.edges.push_back(Edge::make(from, to, meeting));
  }
  Face face = square_face(patch, 1, 3);
  face.boundaries.push_back(hole);
  return face;
}

// A hole whose parameter curve keeps it inside the outer boundary's box
// leaves the box as it is; one that reaches out of it widens the box to
// its own extremes (its ends and its midpoint are samples), whether it
// carries its parameter curve or none; a parameter curve that is not the
// edge's (a smaller circle, well inside) bounds nothing.
TEST(FaceParameterBox, HolesBoundedByTheirParameterCurves) {
  struct Case {
    double r;
    double drawn;
    double lo;
  };
  const Case cases[] = {
      {0.5, 0.5, 0.25}, {0.5, 0.0, 0.25}, {1.2, 1.2, 0.2}, {1.2, 0.0, 0.2}, {1.2, 0.5, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "r " << c.r << " drawn " << c.drawn);
    geometry::forget_digest_memos();
    const auto box = face_parameter_box(holed_square(c.r, c.drawn), 0.0);
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->ustart, c.lo, 1e-9);
    EXPECT_NEAR(box->uend, 1 - c.lo, 1e-9);
    EXPECT_NEAR(box->vstart, c.lo, 1e-9);
    EXPECT_NEAR(box->vend, 1 - c.lo, 1e-9);
  }
  geometry::forget_digest_memos();
}

TEST(FaceBoundaryPoints, StartPointsInTheFaceSense) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Face face = square_face(plane, 0, 1);
  EXPECT_EQ(face_boundary_points(face, 10), (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(face_boundary_points(face, 2), (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}}));
  EXPECT_TRUE(face_boundary_points(face, 0).empty());
  face.orientation = false;
  EXPECT_EQ(face_boundary_points(face, 10), (std::vector<Point3>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));
}

TEST(FaceSamples, GridOverTheBoxWithOutwardNormals) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Face face = square_face(plane, 0, 1);
  const FaceSamples up = face_samples(face, 3);
  ASSERT_EQ(up.points.size(), 9u);
  ASSERT_EQ(up.normals.size(), 9u);
  EXPECT_NEAR(up.points[0].x, 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(up.points[1].y, 0.5, 1e-12);
  for (const auto& n : up.normals) EXPECT_NEAR(n.z, 1.0, 1e-12);
  face.orientation = false;
  const FaceSamples down = face_samples(face, 3);
  ASSERT_EQ(down.points.size(), 9u);
  EXPECT_EQ(down.points, up.points);
  for (const auto& n : down.normals) EXPECT_NEAR(n.z, -1.0, 1e-12);
}

// A NURBS face's samples come from one evaluation of the whole grid; each
// must be the point and normal its own pair's evaluation gives, bit for bit,
// for either orientation of the face.
TEST(FaceSamples, NurbsNetGridEqualsEachPairsOwnEvaluation) {
  // A rational half circle of radius 5 about (1, 2) extruded by 10 along z.
  core::Matrix4 m = core::Matrix4::from_scale(5.0);
  m.w = {1, 2, 0, 1};
  const geometry::Curve arc = geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(0, kPi)}, m);
  const geometry::Surface side =
      geometry::extrusion_to_nurbs(std::get<geometry::NurbsCurve>(static_cast<const geometry::Curve::variant&>(arc)),
                                   {0, 0, 10});
  ASSERT_TRUE(std::holds_alternative<geometry::NurbsSurface>(static_cast<const geometry::Surface::variant&>(side)));
  const Vertex a({6, 2, 0}), b({-4, 2, 0}), c({-4, 2, 10}), d({6, 2, 10});
  geometry::Curve top = geometry::curve_transformed(arc, core::Matrix4::from_translation({0, 0, 10}));
  geometry::curve_invert(top);
  Wire w;
  w.edges.push_back(Edge::make(a, b, arc));
  w.edges.push_back(Edge::make(b, c, geometry::Line{b.point(), c.point()}));
  w.edges.push_back(Edge::make(c, d, top));
  w.edges.push_back(Edge::make(d, a, geometry::Line{d.point(), a.point()}));
  Face face = Face::try_new({w}, side).value();
  const auto box = face_parameter_box(face);
  ASSERT_TRUE(box.has_value());
  for (const bool orientation : {true, false}) {
    SCOPED_TRACE(orientation);
    face.orientation = orientation;
    for (const std::size_t n : {1u, 7u}) {
      const FaceSamples samples = face_samples(face, n);
      ASSERT_EQ(samples.points.size(), n * n);
      ASSERT_EQ(samples.normals.size(), n * n);
      const double dn = static_cast<double>(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double u = box->ustart + (static_cast<double>(i) + 0.5) * (box->uend - box->ustart) / dn;
        for (std::size_t j = 0; j < n; ++j) {
          const double v = box->vstart + (static_cast<double>(j) + 0.5) * (box->vend - box->vstart) / dn;
          const core::Vector3 normal = geometry::surface_normal(side, u, v);
          EXPECT_EQ(samples.points[i * n + j], geometry::surface_subs(side, u, v)) << u << " " << v;
          EXPECT_EQ(samples.normals[i * n + j], orientation ? normal : -normal) << u << " " << v;
          // And on the cylinder.
          const Point3 p = samples.points[i * n + j];
          EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 5.0, 1e-12);
        }
      }
    }
  }
}

TEST(NearestGridParameter, DirectRegisteredAndTies) {
  // Grid samples at whole coordinates: (0.5, 0, 0) is as near to sample
  // (0, 0) as to (1, 0); the first in grid order wins.
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {24, 0, 0}, {0, 24, 0}};
  const auto tie = nearest_grid_parameter(plane, {0.5, 0, 0});
  ASSERT_TRUE(tie.has_value());
  EXPECT_EQ(*tie, (geometry::SurfaceParameter{0.0, 0.0}));
  EXPECT_EQ(nearest_grid_parameter(plane, {3.1, 6.9, 1}), (geometry::SurfaceParameter{3.0 / 24.0, 7.0 / 24.0}));

  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3.0, 1.0}};
  const auto direct = nearest_grid_parameter(torus, {4, 0, 0});
  ASSERT_TRUE(direct.has_value());
  EXPECT_NEAR(geometry::surface_subs(torus, direct->first, direct->second).x, 4.0, 1e-9);

  int identity = 0;
  {
    const ScopedGridRegistry scope({GridRegistryEntry{&identity, nullptr}});
    EXPECT_EQ(nearest_grid_parameter(torus, {4, 0, 0}, &identity), direct);
    const auto entries = install_grid_registry({});
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].grid);
    EXPECT_EQ(entries[0].grid->size(), 625u);
    install_grid_registry(entries);
    EXPECT_EQ(nearest_grid_parameter(torus, {4, 0, 0}, &identity), direct);
  }
  EXPECT_TRUE(install_grid_registry({}).empty());
}

TEST(NearestGridParameter, RegistryIsRestoredWhenTheScopeUnwinds) {
  int outer = 0, inner = 0;
  install_grid_registry({GridRegistryEntry{&outer, nullptr}});
  try {
    const ScopedGridRegistry scope({GridRegistryEntry{&inner, nullptr}});
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  const auto restored = install_grid_registry({});
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].surface, &outer);
}

TEST(FaceSamplesHelpers, PointRoutines) {
  core::Matrix4 m = core::Matrix4::identity();
  m.x.w = 1.0;  // a projective row: w = x + 1
  EXPECT_EQ(transform_point_homogeneous(m, {1, 2, 4}), (Point3{0.5, 1, 2}));
  EXPECT_EQ(perpendicular_part({0, 0, 0}, {1, 2, 3}, {0, 0, 1}), (core::Vector3{1, 2, 0}));
}

}  // namespace
}  // namespace lv::adapter
