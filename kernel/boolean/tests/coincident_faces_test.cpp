#include "kernel/boolean/coincident_faces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

FaceSignature signature(SignatureKind kind, std::array<double, 8> values) { return {kind, values}; }

// Two signatures name the same surface when every one of their measures
// agrees within the reach: the axis of a cylinder as a line (any point of
// it, either direction), the apex of a cone and the centre of a sphere or
// torus as points, each radius or slope.
TEST(SameSurface, WithinTheReachInEveryMeasure) {
  constexpr double e = 1e-3;
  const double tilt = 1e-8;  // beyond the axes' parallel test
  const FaceSignature cylinder = signature(SignatureKind::Cylinder, {1, 2, 3, 0, 0, 1, 4, 0});
  const FaceSignature cone = signature(SignatureKind::Cone, {1, 2, 3, 0, 0, 1, 0.5, 0});
  const FaceSignature sphere = signature(SignatureKind::Sphere, {1, 2, 3, 4, 0, 0, 0, 0});
  const FaceSignature torus = signature(SignatureKind::Torus, {1, 2, 3, 0, 0, 1, 5, 1});
  const struct {
    const char* name;
    FaceSignature a;
    FaceSignature b;
    bool same;
  } cases[] = {
      {"cylinder, itself", cylinder, cylinder, true},
      {"cylinder, another point of the axis", cylinder, signature(SignatureKind::Cylinder, {1, 2, -40, 0, 0, 1, 4, 0}), true},
      {"cylinder, the axis reversed", cylinder, signature(SignatureKind::Cylinder, {1, 2, 3, 0, 0, -1, 4, 0}), true},
      {"cylinder, the axis half the reach aside", cylinder,
       signature(SignatureKind::Cylinder, {1 + 0.5 * e, 2, 9, 0, 0, 1, 4, 0}), true},
      {"cylinder, the axis twice the reach aside", cylinder,
       signature(SignatureKind::Cylinder, {1, 2 + 2 * e, 3, 0, 0, 1, 4, 0}), false},
      {"cylinder, the radius twice the reach more", cylinder,
       signature(SignatureKind::Cylinder, {1, 2, 3, 0, 0, 1, 4 + 2 * e, 0}), false},
      {"cylinder, the axis tilted", cylinder,
       signature(SignatureKind::Cylinder, {1, 2, 3, tilt, 0, std::sqrt(1 - tilt * tilt), 4, 0}), false},
      {"cylinder against a cone of the same numbers", cylinder,
       signature(SignatureKind::Cone, {1, 2, 3, 0, 0, 1, 4, 0}), false},
      {"no kind", FaceSignature{}, FaceSignature{}, false},
      {"cone, itself", cone, cone, true},
      {"cone, the apex moved along the axis", cone, signature(SignatureKind::Cone, {1, 2, 3 + 2 * e, 0, 0, 1, 0.5, 0}), false},
      {"cone, the slope half the reach more", cone, signature(SignatureKind::Cone, {1, 2, 3, 0, 0, 1, 0.5 + 0.5 * e, 0}), true},
      {"cone, the axis tilted", cone, signature(SignatureKind::Cone, {1, 2, 3, tilt, 0, std::sqrt(1 - tilt * tilt), 0.5, 0}),
       false},
      {"sphere, the centre half the reach aside", sphere, signature(SignatureKind::Sphere, {1, 2, 3 + 0.5 * e, 4, 0, 0, 0, 0}),
       true},
      {"sphere, the radius twice the reach more", sphere, signature(SignatureKind::Sphere, {1, 2, 3, 4 + 2 * e, 0, 0, 0, 0}),
       false},
      {"torus, itself", torus, torus, true},
      {"torus, the minor radius twice the reach more", torus,
       signature(SignatureKind::Torus, {1, 2, 3, 0, 0, 1, 5, 1 + 2 * e}), false},
      {"torus, the major radius twice the reach more", torus,
       signature(SignatureKind::Torus, {1, 2, 3, 0, 0, 1, 5 + 2 * e, 1}), false},
      {"torus, the centre twice the reach aside", torus, signature(SignatureKind::Torus, {1 + 2 * e, 2, 3, 0, 0, 1, 5, 1}),
       false},
      {"torus, the axis tilted", torus, signature(SignatureKind::Torus, {1, 2, 3, tilt, 0, std::sqrt(1 - tilt * tilt), 5, 1}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_surface(c.a, c.b, e), c.same);
    EXPECT_EQ(same_surface(c.b, c.a, e), c.same);
  }
}

topology::Face revolved_face(geometry::Curve profile, geometry::Revolution axis, const core::Matrix4& placement) {
  geometry::RevolutionSurface surface{geometry::RevolvedCurve{std::move(profile), axis}, placement, true};
  return topology::Face::try_new({}, geometry::Surface{std::move(surface)}).value();
}

// A cylinder side as the kernel builds it is named by the cylinder it was
// built on, read off its net: the radius, the axis either way and a point
// on it, for every quarter of sides on tilted axes far from the origin,
// thin and wide, and for each side turned over (a hole's wall).
TEST(FaceSignature, CylinderSidesByTheirOwnCylinder) {
  const struct {
    const char* name;
    core::Point3 base;
    core::Vector3 axis;
    double radius;
    double height;
  } cases[] = {
      {"upright at the origin", {0, 0, 0}, {0, 0, 1}, 4, 10},
      {"tilted, far from the origin", {120, -35, 7}, {1, 2, -0.5}, 0.3, 25},
      {"wide and short", {-3, 4, 5}, {0, -1, 0}, 150, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Vector3 axis = core::normalize(c.axis);
    // The net holds the circle within the rounding of its coordinates.
    const double size = core::magnitude(core::to_vector(c.base)) + c.radius + c.height;
    std::size_t sides = 0;
    for (topology::Face face : test::faces_of(*modeling::make_cylinder(c.base, c.axis, c.radius, c.height))) {
      if (std::holds_alternative<geometry::Plane>(face.surface())) continue;
      ++sides;
      for (const bool turned : {false, true}) {
        if (turned) face.orientation = !face.orientation;
        const FaceSignature sig = face_signature(face, size);
        ASSERT_EQ(sig.kind, SignatureKind::Cylinder);
        EXPECT_NEAR(sig.values[6], c.radius, 1e-12 * size);
        const core::Vector3 d{sig.values[3], sig.values[4], sig.values[5]};
        EXPECT_NEAR(core::magnitude(d), 1.0, 1e-12);
        EXPECT_LT(core::magnitude(core::cross(d, axis)), 1e-12);
        const core::Vector3 w = core::Point3{sig.values[0], sig.values[1], sig.values[2]} - c.base;
        EXPECT_LT(core::magnitude(w - axis * core::dot(w, axis)), 1e-12 * size);
      }
    }
    EXPECT_EQ(sides, 4u);
  }
}

// A surface of revolution's box is its profile's control polygon turned a
// whole turn: the closed form for a frustum about the x axis, every point
// of a placed arc's surface inside, nothing for a profile without a control
// polygon or an axis that is not a unit vector.
TEST(FaceControlBox, HoldsTheWholeSurfaceOfRevolution) {
  const geometry::Revolution x_axis{{0, 0, 0}, {1, 0, 0}};
  {
    SCOPED_TRACE("frustum");
    const auto box = face_control_box(revolved_face(geometry::Line{{10, 3, 0}, {20, 5, 0}}, x_axis,
                                                    core::Matrix4::identity()));
    ASSERT_TRUE(box);
    const core::Point3 lo{10, -5, -5};
    const core::Point3 hi{20, 5, 5};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(box->min[k], lo[k], 1e-8);
      EXPECT_NEAR(box->max[k], hi[k], 1e-8);
    }
  }
  {
    SCOPED_TRACE("placed arc");
    // A quarter circle of radius 0.8 about (30, 10.8, 0) turned about a
    // tilted axis, then moved: a piece of a torus.
    const double c = std::sqrt(0.5);
    const geometry::Revolution tilted{{1, 2, 3}, {c, c, 0}};
    const geometry::NurbsCurve arc =
        geometry::conic_arc_nurbs({30, 10.8, 0}, {0.8, 0, 0}, {0, 0.8, 0}, 0.0, std::numbers::pi / 2);
    const core::Matrix4 placement = core::Matrix4::from_translation({-4, 7, 2}) * core::Matrix4::from_scale(2.0);
    const topology::Face face = revolved_face(arc, tilted, placement);
    const auto box = face_control_box(face);
    ASSERT_TRUE(box);
    const double t1 = arc.knot_vec.back();
    const double t0 = arc.knot_vec.front();
    const geometry::Surface surface = face.surface();
    for (int i = 0; i <= 16; ++i) {
      for (int j = 0; j <= 64; ++j) {
        const double s = t0 + (t1 - t0) * i / 16.0;
        const double theta = 2 * std::numbers::pi * j / 64.0;
        const core::Point3 p = geometry::surface_subs(surface, s, theta);
        for (std::size_t k = 0; k < 3; ++k) {
          EXPECT_GE(p[k], box->min[k] - 1e-9) << "s " << s << " theta " << theta;
          EXPECT_LE(p[k], box->max[k] + 1e-9) << "s " << s << " theta " << theta;
        }
      }
    }
  }
  EXPECT_FALSE(face_control_box(revolved_face(geometry::Line{{10, 3, 0}, {20, 5, 0}},
                                              geometry::Revolution{{0, 0, 0}, {2, 0, 0}}, core::Matrix4::identity())));
}

// The gaps a ladder must see between a cube [0, 10]^3 and a tool by its
// top: a slab's bottom 1e-4 below the top, a cylinder of radius 2 lying
// along the top 1e-4 deep in it or 1e-4 clear of it (its axis 2 -+ 1e-4
// above the top), and none where the lying cylinder's axis tilts off the
// top or where it lies along the top beside the cube, its box clear of the
// top's by more than `below`.
TEST(ClosestPlaneGap, ParallelPlanesAndCylindersAlongAPlane) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  const auto lying = [](core::Point3 p, core::Vector3 axis) {
    return modeling::make_cylinder(p, axis, 2, 8).value();
  };
  const struct {
    const char* name;
    api::BodyHandle tool;
    std::optional<double> gap;
    bool overlapping;
  } cases[] = {
      {"slab", test::box({2, 2, 10 - 1e-4}, {8, 8, 15}), 1e-4, true},
      {"cylinder sunk", lying({1, 5, 12 - 1e-4}, {1, 0, 0}), 1e-4, true},
      {"cylinder clear", lying({1, 5, 12 + 1e-4}, {1, 0, 0}), 1e-4, true},
      {"cylinder tilted", lying({1, 5, 12 - 1e-4}, core::normalize(core::Vector3{1, 0, 1e-3})), std::nullopt, false},
      {"cylinder beside", lying({1, 20, 12 - 1e-4}, {1, 0, 0}), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaneGaps gaps = closest_plane_gap(test::solid(cube), test::solid(c.tool), 1e-9, 0.01);
    ASSERT_EQ(gaps.closest.has_value(), c.gap.has_value());
    if (c.gap) {
      EXPECT_NEAR(*gaps.closest, *c.gap, 1e-12);
    }
    EXPECT_EQ(gaps.overlapping.has_value(), c.overlapping);
    if (c.overlapping) {
      EXPECT_NEAR(*gaps.overlapping, *c.gap, 1e-12);
    }
    // Either way round.
    const PlaneGaps turned = closest_plane_gap(test::solid(c.tool), test::solid(cube), 1e-9, 0.01);
    EXPECT_EQ(turned.closest, gaps.closest);
    EXPECT_EQ(turned.overlapping, gaps.overlapping);
  }
}

// The strips a ring of radii 3 and 1 about z has beside a box's face
// parallel to a planar edge between its faces: its meridians in the planes
// x = 0 and y = 0 and its equators on z = 0 beside a face 1e-6 or 1e-5
// off them, either side. None where the face lies on the edges, where it
// tilts off them, or where it stands beside the meridian's plane clear of
// the ring. A cylinder's rim, an edge of its cap as well, has its cap's
// gap to the box's face and no strip.
TEST(ClosestPlaneGap, PlanarEdgesBetweenCurvedFacesBesideAPlane) {
  const auto disc = modeling::face_from_profile({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                                                sections::profile::Circle{{3, 0}, 1}, {})
                        .value();
  const auto ring = modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360).value();
  core::Matrix4 tilt = core::Matrix4::identity();
  const double c = std::cos(1e-3);
  const double s = std::sin(1e-3);
  tilt.x = {c, 0, -s, 0};
  tilt.z = {s, 0, c, 0};
  const struct {
    const char* name;
    api::BodyHandle body;
    api::BodyHandle tool;
    std::optional<double> closest;
    std::optional<double> strip;
  } cases[] = {
      {"beside a meridian", ring, test::box({1e-6, -5, -2}, {5, 5, 2}), std::nullopt, 1e-6},
      {"across a meridian", ring, test::box({-1e-5, -5, -2}, {5, 5, 2}), std::nullopt, 1e-5},
      {"beside the other meridian", ring, test::box({-5, 1e-6, -2}, {5, 5, 2}), std::nullopt, 1e-6},
      {"above the equators", ring, test::box({-5, -5, 1e-6}, {5, 5, 2}), std::nullopt, 1e-6},
      {"on a meridian", ring, test::box({0, -5, -2}, {5, 5, 2}), std::nullopt, std::nullopt},
      {"tilted off a meridian", ring,
       modeling::transform_body(test::box({1e-6, -5, -2}, {5, 5, 2}), tilt).value(), std::nullopt, std::nullopt},
      {"beside a meridian's plane, clear of the ring", ring, test::box({1e-6, 6, -2}, {5, 9, 2}), std::nullopt,
       std::nullopt},
      {"a cylinder's rim", modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 2, 4).value(),
       test::box({-3, -3, 4 + 1e-6}, {3, 3, 6}), 1e-6, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const PlaneGaps gaps = closest_plane_gap(test::solid(k.body), test::solid(k.tool), 1e-9, 0.01);
    ASSERT_EQ(gaps.closest.has_value(), k.closest.has_value());
    if (k.closest) EXPECT_NEAR(*gaps.closest, *k.closest, 1e-12);
    ASSERT_EQ(gaps.edge_beside.has_value(), k.strip.has_value());
    if (k.strip) EXPECT_NEAR(*gaps.edge_beside, *k.strip, 1e-12);
    // Either way round.
    const PlaneGaps swapped = closest_plane_gap(test::solid(k.tool), test::solid(k.body), 1e-9, 0.01);
    EXPECT_EQ(swapped.closest, gaps.closest);
    EXPECT_EQ(swapped.edge_beside, gaps.edge_beside);
  }
}

// The gap of two cylinder sides with parallel axes, and of a side and a
// box's edge along it: a cylinder of radius 3 and height 4 about z and one
// of radius 2 and height 6 beside it or inside it, on the same base, their
// sides 1e-5 apart or 1e-5 deep in each other along a line; a box on that
// base whose corner edge stands 1e-5 inside the side or outside it. None
// where the axes tilt apart, where the second stands clear above the
// first, where the sides are coaxial (nearly one surface, which the nested
// surfaces see, the second's seams 1e-5 inside the first's side), or where
// they lie 1e-6 apart, within four times the tolerance within which they
// touch (1e-7 of the scale, 9.4 here); a box's edge that near the side has
// that gap as its contact instead.
TEST(ClosestPlaneGap, CylinderSidesWithParallelAxes) {
  const auto first = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 4).value();
  const auto second = [](core::Point3 c, core::Vector3 axis, double r) {
    return modeling::make_cylinder(c, axis, r, 6).value();
  };
  const core::Vector3 z{0, 0, 1};
  // A box beyond a corner on the radius at pi / 4, `at` from the axis, its
// base at z0.
  const auto corner = [](double at, double z0 = 0.0) {
    const double c = at * std::sqrt(0.5);
    return test::box({c, c, z0}, {c + 4, c + 4, z0 + 5});
  };
  const struct {
    const char* name;
    api::BodyHandle tool;
    std::optional<double> gap;
    // The edge's gap within the contact's bound.
    std::optional<double> edge_contact;
  } cases[] = {
      {"beside, apart", second({5 + 1e-5, 0, 0}, z, 2), 1e-5, std::nullopt},
      {"beside, deep", second({5 - 1e-5, 0, 0}, z, 2), 1e-5, std::nullopt},
      {"inside, apart", second({1 - 1e-5, 0, 0}, z, 2), 1e-5, std::nullopt},
      {"inside, crossing", second({1 + 1e-5, 0, 0}, z, 2), 1e-5, std::nullopt},
      {"inside, within the contact", second({1 - 1e-6, 0, 0}, z, 2), std::nullopt, std::nullopt},
      {"tilted", second({5 + 1e-5, 0, 0}, core::normalize(core::Vector3{0, 1e-3, 1}), 2), std::nullopt,
       std::nullopt},
      {"clear above", second({5 + 1e-5, 0, 20}, z, 2), std::nullopt, std::nullopt},
      {"coaxial", second({0, 0, 0}, z, 3 - 1e-5), std::nullopt, std::nullopt},
      {"coaxial, end to end", second({0, 0, 4}, z, 3 - 1e-5), 1e-5, std::nullopt},
      {"coaxial, end to end, within the contact", second({0, 0, 4}, z, 3 + 1e-6), 1e-6, std::nullopt},
      {"coaxial, end to end, one radius", second({0, 0, 4}, z, 3), std::nullopt, std::nullopt},
      {"box edge inside", corner(3 - 1e-5), 1e-5, std::nullopt},
      {"box edge outside", corner(3 + 1e-5), 1e-5, std::nullopt},
      {"box edge within the contact", corner(3 - 1e-6), std::nullopt, 1e-6},
      {"box edge outside within the contact", corner(3 + 1e-6), std::nullopt, 1e-6},
      {"box edge within the contact, clear above", corner(3 - 1e-6, 20), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaneGaps gaps = closest_plane_gap(test::solid(first), test::solid(c.tool), 1e-9, 0.01);
    ASSERT_EQ(gaps.closest.has_value(), c.gap.has_value());
    if (c.gap) EXPECT_NEAR(*gaps.closest, *c.gap, 1e-12);
    ASSERT_EQ(gaps.edge_contact.has_value(), c.edge_contact.has_value());
    if (c.edge_contact) EXPECT_NEAR(*gaps.edge_contact, *c.edge_contact, 1e-12);
    // Either way round.
    const PlaneGaps swapped = closest_plane_gap(test::solid(c.tool), test::solid(first), 1e-9, 0.01);
    EXPECT_EQ(swapped.closest, gaps.closest);
    EXPECT_EQ(swapped.edge_contact, gaps.edge_contact);
  }
}

// The cap a box's side x = -9.7 cuts off a ball of radius 10 about the
// origin, 0.3 high, as the sphere face of a piece of the ball sees it: the
// whole ball's face and that of the ball below z = 1, which hold the pole
// (-10, 0, 0), reach the whole cap; the ball below z = -2 reaches across
// the plane only at its rim, sqrt(100 - 4) - 9.7, and the ball below
// z = -2.5 stays short of the plane by 9.7 - sqrt(100 - 6.25).
TEST(ClosestPlaneGap, CapOfASphereFaceAcrossAPlane) {
  const auto ball = modeling::make_sphere({0, 0, 0}, 10).value();
  const auto below = [&](double z) {
    return boolean(ball, test::box({-12, -12, z}, {12, 12, 12}), BooleanOp::Cut).value();
  };
  const auto side = test::box({-12, -12, -12}, {-9.7, 12, 12});
  const struct {
    const char* name;
    api::BodyHandle piece;
    double cap;
  } cases[] = {
      {"the whole ball", ball, 0.3},
      {"the ball below z = 1", below(1.0), 0.3},
      {"the ball below z = -2", below(-2.0), std::sqrt(96.0) - 9.7},
      {"the ball below z = -2.5", below(-2.5), 9.7 - std::sqrt(93.75)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaneGaps gaps = closest_plane_gap(test::solid(c.piece), test::solid(side), 1e-9, 0.5);
    ASSERT_TRUE(gaps.cap);
    EXPECT_NEAR(*gaps.cap, c.cap, 1e-9);
    // Either way round.
    EXPECT_EQ(closest_plane_gap(test::solid(side), test::solid(c.piece), 1e-9, 0.5).cap, gaps.cap);
  }
}

// Planar faces crossing at a small angle spread as far as their rims reach
// from the other's plane. A cylinder of radius 10 turned by t about a
// horizontal line through its middle: its caps cross the cylinder's along a
// line through their centres and spread 10 t, at every heading of the line
// (the four-arc caps' corners alone reach 10 t times the larger of the
// heading's cosine and sine, 0.76 of it at 0.7 rad). A cube of 10 turned by
// t about its vertical middle: its sides spread 5 t, from their corners.
// The least corner height is that of the caps' corners nearest the line
// (10 t times the smaller of the heading's cosine and sine), leaving out
// corners on the line (at heading 0 the corners on the x axis), and the
// cube's side corners' 5 t.
TEST(TiltedPlaneCrossing, SpreadAlongStraightAndCurvedRims) {
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 10).value();
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  const struct {
    const char* name;
    api::BodyHandle body;
    core::Point3 through;
    double heading;
    double spread;
    double corner;
  } cases[] = {
      {"cylinder", cylinder, {0, 0, 5}, 0.0, 10.0, 10.0},
      {"cylinder", cylinder, {0, 0, 5}, 0.3, 10.0, 10.0 * std::sin(0.3)},
      {"cylinder", cylinder, {0, 0, 5}, 0.7, 10.0, 10.0 * std::sin(0.7)},
      {"cylinder", cylinder, {0, 0, 5}, 1.1, 10.0, 10.0 * std::cos(1.1)},
      {"cylinder", cylinder, {0, 0, 5}, 1.5, 10.0, 10.0 * std::cos(1.5)},
      {"cube about its middle", cube, {5, 5, 0}, -1.0, 5.0, 5.0},
  };
  for (const auto& c : cases) {
    for (const double angle : {1e-4, 5e-6}) {
      SCOPED_TRACE(testing::Message() << c.name << ", heading " << c.heading << ", turned by " << angle);
      const core::Vector3 axis =
          c.heading < 0.0 ? core::Vector3{0, 0, 1} : core::Vector3{std::cos(c.heading), std::sin(c.heading), 0};
      const auto turned = modeling::transform_body(c.body, modeling::rotation_about_axis(c.through, axis, angle)).value();
      const TiltedCrossing crossing = tilted_plane_crossing(test::solid(c.body), test::solid(turned), 1e-3);
      ASSERT_TRUE(crossing.spread.has_value());
      EXPECT_NEAR(*crossing.spread, c.spread * angle, 1e-3 * c.spread * angle);
      ASSERT_TRUE(crossing.corner.has_value());
      EXPECT_NEAR(*crossing.corner, c.corner * angle, 1e-3 * c.corner * angle);
      EXPECT_FALSE(crossing.hair.has_value());
    }
  }
}

// A cube of 2 and its copy turned by 1e-6 rad about a line along x that
// passes r from the cube's bottom front edge, square to its faces there:
// that edge of the copy moves 1e-6 r across the diagonal, its corners
// 1e-6 r / sqrt(2) from the cube's upright edges at its ends, every other
// corner a micron or so from the cube's edges. The least corner-to-edge
// distance within (above, below) is that where it falls inside, none
// otherwise.
TEST(TiltedCornerGap, CornerBesideTheOtherOperandsEdge) {
  const auto cube = test::box({0, 0, 0}, {2, 2, 2});
  const double angle = 1e-6;
  const struct {
    double r;
    double above;
    double below;
    std::optional<double> gap;
  } cases[] = {
      {1e-3, 1e-12, 1e-7, 1e-9 * std::sqrt(0.5)},  // the near edge
      {1e-2, 1e-12, 1e-7, 1e-8 * std::sqrt(0.5)},  // farther, still within
      {1e-3, 2e-9, 1e-7, {}},     // nearer than counts
      {1e-1, 1e-12, 1e-8, {}},    // every corner beyond `below`
      // About the edge itself: the twin edges coincide, and the copy's
      // corner at the bottom's far edge moves 2 (1 - cos t) in from the
      // cube's upright edge there.
      {0.0, 1e-13, 1e-7, angle * angle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " within (" << c.above << ", " << c.below << ")");
    const core::Point3 through{0, -c.r * std::sqrt(0.5), -c.r * std::sqrt(0.5)};
    const auto turned =
        modeling::transform_body(cube, modeling::rotation_about_axis(through, {1, 0, 0}, angle)).value();
    const auto gap = tilted_corner_gap(test::solid(cube), test::solid(turned), 1e-3, c.above, c.below);
    ASSERT_EQ(gap.has_value(), c.gap.has_value()) << gap.value_or(0.0);
    if (c.gap) EXPECT_NEAR(*gap, *c.gap, 1e-3 * *c.gap);
  }
}

// A cylinder of radius 2 lying along a cube's top (model about 17.3 across)
// touches it along a line where its side reaches the top and no further;
// sunk by more than the runs tell apart (about 1.4e-7 here) it crosses the
// top along two lines, and the thin overlap between them is no contact
// (sunk 1e-6 the intersection, a strip 0.004 wide, was refused as touching
// itself along the line).
TEST(TangentContactLine, TouchingButNotSunk) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  const struct {
    double sunk;
    bool contact;
  } cases[] = {
      {0.0, true}, {1e-7, true}, {3e-7, false}, {1e-6, false}, {1e-4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sunk " << c.sunk);
    const auto rod = modeling::make_cylinder({1, 5, 12 - c.sunk}, {1, 0, 0}, 2, 8).value();
    for (const bool cube_first : {true, false}) {
      const auto line = cube_first ? tangent_contact_line(test::solid(cube), test::solid(rod))
                                   : tangent_contact_line(test::solid(rod), test::solid(cube));
      EXPECT_EQ(line.has_value(), c.contact);
    }
  }
}

// A rod lying along a cube's top answers at a thousandth the size as at its
// own: the union would touch itself along the line and is refused, the
// intersection is empty, and each cut leaves its body whole. The check of
// the result along the line meshed it at the driver's floor of 0.001 (half
// the rod's radius there) and looked 3e-3 about the line: the rod less the
// cube was refused as touching itself.
TEST(TangentContactLine, ResultAlongTheLineAtAThousandthTheSize) {
  for (const double s : {1.0, 0.001}) {
    SCOPED_TRACE(testing::Message() << "scale " << s);
    const core::Matrix4 m = core::Matrix4::from_scale(s);
    const auto cube = modeling::transform_body(test::box({0, 0, 0}, {10, 10, 10}), m).value();
    const auto rod = modeling::transform_body(modeling::make_cylinder({1, 7, 12}, {1, 0, 0}, 2, 8).value(), m).value();
    const auto joined = boolean(cube, rod, BooleanOp::Union);
    ASSERT_FALSE(joined);
    EXPECT_NE(joined.error().message.find("the result would touch itself along that line"), std::string::npos)
        << joined.error().message;
    const auto common = boolean(cube, rod, BooleanOp::Intersect);
    ASSERT_TRUE(common) << common.error().message;
    EXPECT_TRUE(test::solid(*common).boundaries.empty());
    const struct {
      const char* name;
      const api::BodyHandle& from;
      const api::BodyHandle& tool;
      double volume;
    } cuts[] = {{"cube - rod", cube, rod, 1000}, {"rod - cube", rod, cube, 32 * std::numbers::pi}};
    for (const auto& c : cuts) {
      SCOPED_TRACE(c.name);
      const auto left = boolean(c.from, c.tool, BooleanOp::Cut);
      ASSERT_TRUE(left) << left.error().message;
      const double want = c.volume * s * s * s;
      EXPECT_NEAR(adapter::body_mass_properties(*left).value().volume, want, 1e-9 * want);
    }
  }
}

}  // namespace
}  // namespace lv::boolean
