/*
 * Checks extrude, which sweeps a planar profile face along a vector into a solid. A test builds
 * its profile with profile_body and extrudes it; shape tests then read the result through solid
 * and pick faces by index. That relies on one fixed order: the cap at the profile, the sides of
 * the outer loop, the sides of the holes, the far cap. The rectangle and curved-profile tests also
 * pass the body to shared helpers for validity, watertightness and mass, while the failure tests
 * compare error text and kind.
 */
#include "kernel/modeling/extrude.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::modeling {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using profile::Circle;
using profile::Cubic;
using profile::Line;
using profile::Segments;
using testing::expect_near;

using lv::core::kNaN;
using lv::core::kInf;
using lv::core::kPi;

// Origin, x axis, y axis and normal. Sketch coordinates equal world x and y here, so expected
// points can be written down directly.
const PlaneFrame kXY{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Three lines make four edges, because the path closes itself from (x0, y1) back to the start (x0,
// y0). The arguments are two opposite corners, not a corner and a size.
ProfilePath rect(double x0, double y0, double x1, double y1) {
  return Segments{{x0, y0}, {Line{{x1, y0}}, Line{{x1, y1}}, Line{{x0, y1}}}};
}

// A profile that cannot be built is recorded as a failure but does not stop the test: EXPECT_TRUE
// carries on, and a default handle is returned.
api::BodyHandle profile_body(const ProfilePath& outer, const std::vector<ProfilePath>& holes = {},
                             const PlaneFrame& frame = kXY) {
  auto body = face_from_profile(frame, outer, holes);
  EXPECT_TRUE(body.has_value()) << (body ? "" : body.error().message);
  return body.value_or(api::BodyHandle{});
}

// Throws rather than dereferencing a failed result, so gtest reports the kernel's own message. It
// returns a reference, so callers keep the extrude result in a local while they read it.
const topology::Solid& solid(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *topology::solid_of(*body).value();
}

// The outward normal of a planar face.
Vector3 normal_of(const topology::Face& f) { return face_plane_normal(f).value(); }

TEST(Extrude, RectangleUpAndDown) {
  const auto profile = profile_body(rect(0, 0, 4, 2));
  for (double h : {10.0, -10.0}) {
    SCOPED_TRACE(h);
    const auto body = extrude(profile, {0, 0, h});
    const auto& s = solid(body);
    ASSERT_EQ(s.boundaries.size(), 1u);
    const auto& faces = s.boundaries[0].faces;
    // Faces, edges and vertices of a box, with 8 - 12 + 6 = 2 as Euler's formula asks.
    EXPECT_EQ(testing::count_elements(s), (testing::ElementCounts{6, 12, 8}));
    EXPECT_EQ(topology::shell_condition(faces), topology::ShellCondition::Closed);
    // A fresh solid has no attributes and its id counter is still at 1; the side faces checked
    // below accordingly carry id 0.
    EXPECT_EQ(s.id_allocator.next, 1u);
    EXPECT_TRUE(s.attributes.is_empty());
    // The cap at the profile faces away from the solid, the far cap towards h.
    const double up = h > 0 ? 1.0 : -1.0;
    expect_near(normal_of(faces[0]), {0, 0, -up}, 1e-15, "bottom");
    // Compared exactly: the near cap keeps the profile's own z, and the far cap has to sit at h
    // without rounding.
    EXPECT_EQ(faces[0].boundaries[0].edges[0].front().point().z, 0.0);
    expect_near(normal_of(faces[5]), {0, 0, up}, 1e-15, "top");
    EXPECT_EQ(faces[5].boundaries[0].edges[0].front().point().z, h);
    // Sides in boundary walk order: up, the profile's edges y = 0, x = 4,
    // y = 2, x = 0; down, the flipped copy walks them backwards.
    const Vector3 up_sides[] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    // The start edge x = 0 comes first here, then y = 2, x = 4 and y = 0, so a change of walk
    // order fails even if the shape is right.
    const Vector3 down_sides[] = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}};
    for (int i = 0; i < 4; ++i) {
      expect_near(normal_of(faces[1 + i]), h > 0 ? up_sides[i] : down_sides[i], 1e-15, "side");
      EXPECT_EQ(faces[1 + i].id, 0u);
    }
    testing::expect_valid(*body);
    testing::expect_watertight(*body);
    // 4 * 2 * 10 = 80 for both signs of h. A downward sweep must not give a negative volume; only
    // the centroid moves, from z = 5 to z = -5.
    testing::expect_mass(*body, 80.0, {2, 1, h / 2}, 1e-9);
  }
  // The input is untouched: its face still has its own cells.
  const auto* face = *topology::face_of(profile);
  EXPECT_EQ(face->boundaries[0].edges[0].front().point(), (Point3{0, 0, 0}));
}

TEST(Extrude, Refusals) {
  const auto profile = profile_body(rect(0, 0, 1, 1));
  const auto box = make_box({0, 0, 0}, {1, 1, 1}).value();
  // The reason "bad" given here comes back inside the expected message, in the brackets after
  // "mesh-only".
  const auto mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "bad");
  struct Case { const char* name; api::BodyHandle body; Vector3 v; std::string message; api::KernelErrorKind kind; };
  // Too short, zero, NaN and infinite vectors share one message, so a plain length comparison is
  // not enough: infinity passes a lower bound and has to be caught separately.
  const std::vector<Case> cases = {
      {"short", profile, {5e-10, 0, 0}, "extrude distance must be non-zero", api::KernelErrorKind::InvalidArgument},
      {"zero", profile, {0, 0, 0}, "extrude distance must be non-zero", api::KernelErrorKind::InvalidArgument},
      {"NaN", profile, {0, kNaN, 1}, "extrude distance must be non-zero", api::KernelErrorKind::InvalidArgument},
      {"infinite", profile, {0, 0, kInf}, "extrude distance must be non-zero", api::KernelErrorKind::InvalidArgument},
      {"solid", box, {0, 0, 1}, "expected a face, got a solid", api::KernelErrorKind::WrongBodyKind},
      {"mesh-only", mesh, {0, 0, 1}, "this body is mesh-only (it could not be converted to an exact solid: bad)",
       api::KernelErrorKind::MeshOnlyBody},
      // The body comes first: a bad vector on a solid names the solid.
      {"solid and zero", box, {0, 0, 0}, "expected a face, got a solid", api::KernelErrorKind::WrongBodyKind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = extrude(c.body, c.v);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, c.kind);
  }
  // The table has no column for hints, so the one for mesh-only bodies is compared here.
  EXPECT_EQ(extrude(mesh, {0, 0, 1}).error().hint,
            "a mesh-only body can be viewed, measured and exported but not edited");
  // With 5e-10 refused above, this places the smallest accepted length above 5e-10 and no higher
  // than 1e-9. The vector lies in the profile's plane, so length is what decides, not direction.
  EXPECT_TRUE(extrude(profile, {1e-9, 0, 0}).has_value());
}

TEST(Extrude, CurvedAndHoledProfiles) {
  const double k = 0.5522847498;  // a cubic quarter circle's handle
  struct Case {
    const char* name;
    ProfilePath outer;
    std::vector<ProfilePath> holes;
    // Two caps plus one side per profile edge, holes included: the rectangle with a hole has 4 + 4
    // + 2 = 10, the circle, split into four arcs, 4 + 2 = 6.
    std::size_t faces;
    double volume;
    Point3 centroid;
    // Tight (1e-9) where the faces are planar, looser where they are curved. The cubic circle gets
    // the loosest value because its cubics only come close to the circle whose area kPi is
    // compared with.
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"circle", Circle{{1, 2}, 3}, {}, 6, 9 * kPi * 5, {1, 2, 2.5}, 5e-4},
      // The square's moment less the hole's: x = (16 * 2 - 2 * 1.5) / 14.
      {"rectangle with hole", rect(0, 0, 4, 4), {rect(1, 1, 2, 3)}, 10, (16 - 2) * 5, {29.0 / 14.0, 2, 2.5}, 1e-9},
      // A square whose right side bulges out as a cubic: 4 + 1.05 of area.
      // Its area's moment in x: the square's 4 plus the bulge's integral of
      // (x^2 - 4) / 2 dy = 1.5 + 0.825 + 27 / 280, over the area 5.05.
      {"cubic side", Segments{{0, 0}, {Line{{2, 0}}, Cubic{{3, 0.5}, {3, 1.5}, {2, 2}}, Line{{0, 2}}}}, {}, 6,
       5.05 * 5, {(4 + 1.5 + 0.825 + 27.0 / 280.0) / 5.05, 1, 2.5}, 5e-4},
      // Four tangent-continuous cubics approximating the unit circle: two
      // edges, so four faces.
      {"cubic circle", Segments{{1, 0},
                                {Cubic{{1, k}, {k, 1}, {0, 1}}, Cubic{{-k, 1}, {-1, k}, {-1, 0}},
                                 Cubic{{-1, -k}, {-k, -1}, {0, -1}}, Cubic{{k, -1}, {1, -k}, {1, 0}}}},
       {}, 4, kPi * 5, {0, 0, 2.5}, 1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = extrude(profile_body(c.outer, c.holes), {0, 0, 5});
    const auto& s = solid(body);
    EXPECT_EQ(s.boundaries[0].faces.size(), c.faces);
    EXPECT_EQ(topology::shell_condition(s.boundaries[0].faces), topology::ShellCondition::Closed);
    testing::expect_valid(*body);
    testing::expect_watertight(*body);
    testing::expect_mass(*body, c.volume, c.centroid, c.tolerance);
  }
}

TEST(Extrude, CircleSideFacesRunOverTheUnitRange) {
  const auto body = extrude(profile_body(Circle{{0, 0}, 2}), {0, 0, 3});
  const auto& faces = solid(body).boundaries[0].faces;
  // Stops the test before the loop indexes sides 1 to 4 of a shorter list.
  ASSERT_EQ(faces.size(), 6u);
  for (std::size_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const auto surface = faces[i].surface();
    const auto* net = std::get_if<geometry::NurbsSurface>(&surface);
    ASSERT_NE(net, nullptr);
    // Each quarter arc has its own range from 0 to 1, not a quarter of a range shared by the full
    // circle.
    EXPECT_EQ(net->knot_vecs.first.front(), 0.0);
    EXPECT_EQ(net->knot_vecs.first.back(), 1.0);
    // Two control rows of degree one: the side is straight along the sweep.
    EXPECT_EQ(net->knot_vecs.second.knots, (std::vector<double>{0, 0, 1, 1}));
    // The first parameter runs along the arc, the second from bottom to top.
    expect_near(geometry::surface_subs(surface, 0, 0), faces[i].boundaries[0].edges[0].front().point(), 1e-15);
    EXPECT_NEAR(geometry::surface_subs(surface, 0.5, 1).z, 3.0, 1e-15);
    // Facing out of the cylinder.
    const Point3 p = geometry::surface_subs(surface, 0.5, 0.5);
    // The surface normal follows the parametrisation and may point inwards; the orientation flag
    // says whether the face keeps or reverses it.
    const Vector3 n = geometry::surface_normal(surface, 0.5, 0.5) * (faces[i].orientation ? 1.0 : -1.0);
    EXPECT_GT(core::dot(n, Vector3{p.x, p.y, 0}), 0.0);
  }
}

TEST(Extrude, HoleSidesFaceIntoTheHole) {
  const auto body = extrude(profile_body(rect(0, 0, 4, 4), {rect(1, 1, 3, 3)}), {0, 0, 1});
  const auto& faces = solid(body).boundaries[0].faces;
  ASSERT_EQ(faces.size(), 10u);
  // Index 0 is the near cap and 1 to 4 are the outer sides, so the hole's sides are 5 to 8 and the
  // far cap is 9.
  for (std::size_t i = 5; i < 9; ++i) {
    const Point3 p = faces[i].boundaries[0].edges[0].front().point();
    // Out of the material means into the hole. On the wall x = 1 the normal is (1, 0, 0), and its
    // dot product with the way to the centre is 2 - 1 = 1.
    const Vector3 n = normal_of(faces[i]);
    // From the hole wall towards the hole's centre (2, 2).
    EXPECT_GT(core::dot(n, Point3{2, 2, p.z} - p), 0.0) << i;
  }
}

TEST(Extrude, CancelledSweepGivesNoSolid) {
  const auto profile = profile_body(rect(0, 0, 1, 1));
  cancel::CancelToken token;
  token.cancel();
  // Installed only after the profile has been built, so the cancelled token is met by extrude and
  // not by the setup.
  cancel::ScopedCancelToken scope(token);
  const auto r = extrude(profile, {0, 0, 1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "the operation was cancelled");
  EXPECT_EQ(r.error().kind, api::KernelErrorKind::Cancelled);
}

}  // namespace
}  // namespace lv::modeling
