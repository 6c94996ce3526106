#include "kernel/modeling/revolve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <map>
#include <set>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::modeling {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using profile::Arc;
using profile::Line;
using profile::Segments;

using lv::core::kPi;
using lv::core::kNaN;

// Profiles are drawn in the xz plane (2D (x, z)); the axis is the z axis.
const PlaneFrame kXZ{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
const Point3 kO{0, 0, 0};
const Vector3 kZ{0, 0, 1};

ProfilePath revolve_rect(double x0, double z0, double x1, double z1) {
  return Segments{{x0, z0}, {Line{{x1, z0}}, Line{{x1, z1}}, Line{{x0, z1}}}};
}

api::BodyHandle revolve_profile_body(const ProfilePath& outer, const std::vector<ProfilePath>& holes = {}) {
  auto body = face_from_profile(kXZ, outer, holes);
  EXPECT_TRUE(body.has_value()) << (body ? "" : body.error().message);
  return body.value_or(api::BodyHandle{});
}

const topology::Solid& solid_in(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *topology::solid_of(*body).value();
}

std::size_t planar_faces(const topology::Solid& s) {
  std::size_t n = 0;
  for (const auto& shell : s.boundaries) {
    for (const auto& f : shell.faces) n += std::holds_alternative<geometry::Plane>(f.surface()) ? 1 : 0;
  }
  return n;
}

// The solid swept by the rectangle r in [2, 4], z in [0, 3] through the
// angle (radians, either sign) about the z axis: volume and centroid.
std::pair<double, Point3> rectangle_sweep(double angle) {
  const double a = std::fabs(angle);
  const double volume = 6.0 * a * 3.0;
  const double moment = 56.0 / 3.0 * 3.0;  // the integral of r^2 dr dz
  const double y = moment * (1.0 - std::cos(a)) / volume;
  return {volume, {moment * std::sin(a) / volume, angle < 0 ? -y : y, 1.5}};
}

TEST(Revolve, PartialTurnsOfARectangle) {
  const auto profile = revolve_profile_body(revolve_rect(2, 0, 4, 3));
  struct Case { double degrees; std::size_t faces; };
  const Case cases[] = {{90, 6}, {180, 10}, {270, 14}, {300, 18}, {-90, 6}, {359.9, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    const auto body = revolve(profile, kO, kZ, c.degrees);
    const auto& s = solid_in(body);
    ASSERT_EQ(s.boundaries.size(), 1u);
    EXPECT_EQ(s.boundaries[0].faces.size(), c.faces);
    // Caps and the sides swept by the two edges square to the axis are
    // planes; the sides of the edges along the axis stay revolutions.
    const std::size_t steps = (c.faces - 2) / 4;
    EXPECT_EQ(planar_faces(s), 2 + 2 * steps);
    EXPECT_EQ(topology::shell_condition(s.boundaries[0].faces), topology::ShellCondition::Closed);
    testing::expect_valid(*body);
    testing::expect_watertight(*body);
    const auto [volume, centroid] = rectangle_sweep(c.degrees * kPi / 180.0);
    testing::expect_mass(*body, volume, centroid, 5e-4);
  }
}

TEST(Revolve, FullTurns) {
  const double k = 0.0;
  (void)k;
  struct Case {
    const char* name;
    ProfilePath outer;
    std::vector<ProfilePath> holes;
    double degrees;
    std::vector<std::size_t> shell_faces;
    double volume;
    double z;
  };
  // A semicircle of radius 2 on its diameter along the axis.
  const ProfilePath half_disc = Segments{{0, -2}, {Arc{{2, 0}, {0, 2}}}};
  const std::vector<Case> cases = {
      {"rectangle off the axis", revolve_rect(2, 0, 4, 3), {}, 360, {16}, 36 * kPi, 1.5},
      {"720 is one turn", revolve_rect(2, 0, 4, 3), {}, 720, {16}, 36 * kPi, 1.5},
      {"-360", revolve_rect(2, 0, 4, 3), {}, -360, {16}, 36 * kPi, 1.5},
      {"annulus", revolve_rect(2, 0, 5, 4), {revolve_rect(3, 1, 4, 3)}, 360, {16, 16}, 84 * kPi - 14 * kPi, 2},
      {"rectangle on the axis", revolve_rect(0, 0, 3, 2), {}, 360, {12}, 18 * kPi, 1},
      {"rectangle on the axis, 720", revolve_rect(0, 0, 3, 2), {}, 720, {12}, 18 * kPi, 1},
      {"semicircle on the axis", half_disc, {}, 360, {8}, 32.0 / 3.0 * kPi, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = revolve(revolve_profile_body(c.outer, c.holes), kO, kZ, c.degrees);
    const auto& s = solid_in(body);
    ASSERT_EQ(s.boundaries.size(), c.shell_faces.size());
    for (std::size_t i = 0; i < s.boundaries.size(); ++i) {
      EXPECT_EQ(s.boundaries[i].faces.size(), c.shell_faces[i]);
      EXPECT_EQ(topology::shell_condition(s.boundaries[i].faces), topology::ShellCondition::Closed);
    }
    testing::expect_valid(*body);
    testing::expect_watertight(*body);
    testing::expect_mass(*body, c.volume, {0, 0, c.z}, 5e-4);
  }
}

TEST(Revolve, OnTheAxisThePolesAreSharedVertices) {
  // A rectangle with an edge on the axis: 12 faces, three per quarter: two
  // three-sided discs and a four-sided side; every sector meets one vertex
  // at each pole.
  const auto body = revolve(revolve_profile_body(revolve_rect(0, 0, 3, 2)), kO, kZ, 360);
  const auto& faces = solid_in(body).boundaries[0].faces;
  EXPECT_EQ(testing::count_elements(faces), (testing::ElementCounts{12, 4 * 3 + 2 * 4 - 4 + 4, 10}));
  std::size_t three_sided = 0;
  for (const auto& f : faces) three_sided += f.boundaries[0].edges.size() == 3 ? 1 : 0;
  EXPECT_EQ(three_sided, 8u);
  std::set<const void*> poles;
  for (const auto& f : faces) {
    for (const auto& e : f.boundaries[0].edges) {
      for (const auto& v : e.vertices) {
        const Point3 p = v.point();
        if (std::hypot(p.x, p.y) < 1e-12) poles.insert(v.identity());
      }
    }
  }
  EXPECT_EQ(poles.size(), 2u);
}

TEST(Revolve, ConeFromACornerOnTheAxis) {
  // A triangle with one corner on the axis touches it at a point only: it is
  // revolved like any profile, with arcs of zero radius at that corner.
  const ProfilePath triangle = Segments{{0, 0}, {Line{{2, 0}}, Line{{2, 3}}}};
  struct Case { double degrees; double volume; Point3 centroid; };
  const double moment = 6.0;  // the integral of r^2 over the triangle
  const Case cases[] = {
      {90, 2 * kPi, {moment / (2 * kPi), moment / (2 * kPi), 1.125}},
      {360, 8 * kPi, {0, 0, 1.125}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    const auto body = revolve(revolve_profile_body(triangle), kO, kZ, c.degrees);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    testing::expect_valid(*body);
    // Watertight through the apex, where the generators meet.
    testing::expect_watertight(*body);
    testing::expect_mass(*body, c.volume, c.centroid, 5e-4);
  }
}

// Revolved cones against pi r^2 h / 3 (the tessellated volume of a convex
// solid comes out slightly under, extrapolated to the exact figure): a tall
// cone, a flat 118-degree drill point with its apex up and down, and a cone
// turned a quarter and a full turn from a corner on the axis (the solid
// between the cone and its cylinder, 2/3 of the cylinder).
TEST(Revolve, ConeVolumes) {
  struct Case {
    const char* name;
    ProfilePath profile;
    double degrees;
    double volume;
  };
  const double r = 2.5;
  const double h = 1.5022;  // r / tan 59 degrees
  const std::vector<Case> cases = {
      {"tall", Segments{{0, 0}, {Line{{1, 0}}, Line{{0, 5}}}}, 360, kPi * 5 / 3},
      {"drill point, apex up", Segments{{0, 0}, {Line{{r, 0}}, Line{{0, h}}}}, 360, kPi * r * r * h / 3},
      {"drill point, apex down", Segments{{0, 0}, {Line{{r, h}}, Line{{0, h}}}}, 360, kPi * r * r * h / 3},
      {"corner on the axis, 90", Segments{{0, 0}, {Line{{r, 0}}, Line{{r, h}}}}, 90, kPi * r * r * h / 6},
      {"corner on the axis, 360", Segments{{0, 0}, {Line{{r, 0}}, Line{{r, h}}}}, 360, kPi * r * r * h * 2 / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = revolve(revolve_profile_body(c.profile), kO, kZ, c.degrees);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    testing::expect_watertight(*body);
    const auto props = adapter::body_mass_properties(*body);
    ASSERT_TRUE(props.has_value()) << props.error().message;
    EXPECT_NEAR(props->volume, c.volume, 1e-4 * c.volume);
  }
}

// A drill point at the bottom of a hole, turned about the hole's top: the
// side faces' surfaces take the angle as their first parameter. Their
// boundary points were searched with the previous point's (u, v) read in
// the profile's order, so a point of the base circle went to the far nappe
// of the cone, the side faces meshed open and the solid measured 10.18 (at
// the origin, turned inside out, -8.8) for 9.83.
TEST(Revolve, ConeAwayFromTheAxisPoint) {
  const double r = 2.5;
  const double h = 1.5022;
  const ProfilePath tip = Segments{{0, -6}, {Line{{r, -6}}, Line{{0, -6 - h}}}};
  for (const Point3 o : {Point3{0, 0, 0}, Point3{10, 10, 10}}) {
    SCOPED_TRACE(o.z);
    const PlaneFrame frame{o, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const auto profile = face_from_profile(frame, tip, {});
    ASSERT_TRUE(profile.has_value()) << profile.error().message;
    const auto body = revolve(*profile, o, kZ, 360);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    testing::expect_watertight(*body);
    const auto props = adapter::body_mass_properties(*body);
    ASSERT_TRUE(props.has_value()) << props.error().message;
    EXPECT_NEAR(props->volume, kPi * r * r * h / 3, 1e-4 * kPi * r * r * h / 3);
  }
}

// Cones with the profile at the axis point, the axis point away from the
// origin and the axis not a coordinate axis (or pointing down one): the
// solid and its display mesh measure pi r^2 h / 3.
TEST(Revolve, ConeOnAnAxisAwayFromTheOrigin) {
  struct Case {
    const char* name;
    PlaneFrame frame;
    Vector3 axis;
    double r;
    double h;
  };
  const double s2 = std::sqrt(0.5);
  const double s3 = std::sqrt(1.0 / 3.0);
  const double s6 = std::sqrt(1.0 / 6.0);
  const Case cases[] = {
      {"down the z axis through (9.5, 6.7, 0)", {{9.5, 6.7, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}}, {0, 0, -1}, 1.3, 2.5},
      {"along (1, 1, 1) through (20, -7, 3)",
       {{20, -7, 3}, {s2, -s2, 0}, {s3, s3, s3}, {-s6, -s6, 2 * s6}},
       {1, 1, 1},
       2,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfilePath triangle = Segments{{0, 0}, {Line{{c.r, 0}}, Line{{0, c.h}}}};
    const auto profile = face_from_profile(c.frame, triangle, {});
    ASSERT_TRUE(profile.has_value()) << profile.error().message;
    const auto body = revolve(*profile, c.frame.origin, c.axis, 360);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    const double volume = kPi * c.r * c.r * c.h / 3;
    testing::expect_valid(*body);
    testing::expect_mass(*body, volume, c.frame.point({0, c.h / 4}), 1e-4);
    const testing::MeshReport mesh = testing::mesh_report(*body);
    EXPECT_TRUE(mesh.closed);
    EXPECT_TRUE(mesh.watertight);
    EXPECT_NEAR(mesh.volume, volume, 0.02 * volume);
  }
}

// A ball and a ring made from profiles that lie away from the axis point
// along the axis, as the drill-point cone above, as built and with every
// face stored turned over (the curved faces' parameters exchanged): closed,
// and measuring 4/3 pi r^3 and 2 pi^2 R r^2.
TEST(Revolve, BallAndRingAwayFromTheAxisPoint) {
  struct Case {
    const char* name;
    ProfilePath profile;
    double volume;
  };
  const Case cases[] = {
      {"ball", Segments{{0, -6}, {Arc{{2, -8}, {0, -10}}}}, 4.0 / 3.0 * kPi * 8},
      {"ring", Segments{{2, -8}, {Arc{{3, -9}, {4, -8}}, Arc{{3, -7}, {2, -8}}}}, 2 * kPi * kPi * 3},
  };
  for (const auto& c : cases) {
    for (const Point3 o : {Point3{0, 0, 0}, Point3{10, 10, 10}}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << o.z);
      const PlaneFrame frame{o, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
      const auto profile = face_from_profile(frame, c.profile, {});
      ASSERT_TRUE(profile.has_value()) << profile.error().message;
      const auto body = revolve(*profile, o, kZ, 360);
      ASSERT_TRUE(body.has_value()) << body.error().message;
      for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "faces turned over" : "as built");
        const api::BodyHandle b = turned ? testing::faces_turned_over(*body) : *body;
        testing::expect_valid(b);
        testing::expect_watertight(b);
        testing::expect_mass(b, c.volume, o + Vector3{0, 0, -8}, 5e-4);
      }
    }
  }
}

TEST(Revolve, Refusals) {
  const auto profile = revolve_profile_body(revolve_rect(2, 0, 4, 3));
  const auto on_axis = revolve_profile_body(revolve_rect(0, 0, 3, 2));
  const auto holed_on_axis = revolve_profile_body(revolve_rect(0, 0, 3, 3), {revolve_rect(1, 1, 2, 2)});
  const auto crossing = revolve_profile_body(revolve_rect(-1, 0, 1, 1));
  const auto box = make_box({0, 0, 0}, {1, 1, 1}).value();
  const std::string crosses = "revolve profile crosses the axis";
  struct Case { const char* name; api::BodyHandle body; Vector3 axis; double degrees; std::string message; };
  const std::vector<Case> cases = {
      {"solid", box, kZ, 90, "expected a face, got a solid"},
      {"solid, bad axis", box, {0, 0, 0}, 90, "expected a face, got a solid"},
      {"zero axis", profile, {0, 0, 0}, 90, "revolve axis direction must be non-zero"},
      {"NaN axis", profile, {0, kNaN, 1}, 90, "revolve axis direction must be non-zero"},
      {"axis before angle", profile, {0, 0, 0}, 0, "revolve axis direction must be non-zero"},
      {"tiny angle", profile, kZ, 5e-7, "revolve angle must be non-zero"},
      {"NaN angle", profile, kZ, kNaN, "revolve angle must be non-zero"},
      {"axis square to the plane", profile, {0, 1, 0}, 90, "revolve axis is perpendicular to the profile plane"},
      {"crossing", crossing, kZ, 90, crosses},
      {"on the axis, partial", on_axis, kZ, 90, "a profile touching the axis can only be revolved 360°"},
      {"on the axis with a hole", holed_on_axis, kZ, 360, "a profile touching the axis cannot have holes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = revolve(c.body, kO, c.axis, c.degrees);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    if (c.message == crosses) {
      EXPECT_EQ(r.error().hint, "keep the whole profile on one side of the axis");
    }
  }
  // A profile a hair (1e-9 of its span) across the axis is revolved.
  const auto hair = revolve(revolve_profile_body(revolve_rect(-3e-9, 0, 3, 2)), kO, kZ, 360);
  EXPECT_TRUE(hair.has_value()) << hair.error().message;
}

TEST(Revolve, CancelledRevolveGivesNoSolid) {
  const auto profile = revolve_profile_body(revolve_rect(2, 0, 4, 3));
  cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  const auto r = revolve(profile, kO, kZ, 90);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "the operation was cancelled");
  EXPECT_EQ(r.error().kind, api::KernelErrorKind::Cancelled);
}

}  // namespace
}  // namespace lv::modeling

namespace lv::modeling {
namespace {

TEST(PlanarizeRevolutionFaces, FlatRevolutionFacesBecomePlanes) {
  // A disc of radius 1 on the surface swept by the radial segment about z,
  // a band on the surface swept by a vertical segment, and a plain plane.
  const geometry::Surface disc_surface = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{0, 0, 0}, {1, 0, 0}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const geometry::Surface band_surface = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {1, 0, 1}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const auto face_on = [](const geometry::Surface& s, const topology::Wire& w, bool orientation) {
    auto f = topology::Face::try_new({w}, s, orientation).value();
    f.id = 42;
    return f;
  };
  const topology::Wire circle = circle_wire({1, 0, 0}, {0, 0, 0}, {0, 0, 1});
  const topology::Wire high = circle_wire({1, 0, 1}, {0, 0, 1}, {0, 0, 1});
  const topology::Face plane_face = face_on(geometry::Plane{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, circle, true);
  topology::Solid solid;
  solid.boundaries = {topology::Shell{{face_on(disc_surface, circle, true), face_on(disc_surface, circle, false),
                                       face_on(band_surface, circle, true), plane_face}}};
  solid.id_allocator.next = 9;
  solid.attributes.faces.attrs["colour"] = {};
  // The band's boundary samples span z 0 .. 1 once given both circles.
  solid.boundaries[0].faces[2].boundaries.push_back(high);

  const auto out = planarize_revolution_faces(solid, {0, 0, 1});
  EXPECT_EQ(out.id_allocator.next, 1u);
  EXPECT_TRUE(out.attributes.is_empty());
  ASSERT_EQ(out.boundaries.size(), 1u);
  const auto& faces = out.boundaries[0].faces;
  ASSERT_EQ(faces.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::holds_alternative<geometry::Plane>(faces[i].surface()));
    EXPECT_TRUE(faces[i].orientation);
    EXPECT_EQ(faces[i].id, 0u);
    // Facing as before: up for the disc as it was, down for the reversed one.
    testing::expect_near(*face_plane_normal(faces[i]), {0, 0, i == 0 ? 1.0 : -1.0}, 1e-12);
    const auto plane = std::get<geometry::Plane>(faces[i].surface());
    EXPECT_NEAR(plane.o.z, 0.0, 1e-15);
  }
  // The reversed disc's wire is inverted, so that it still bounds the face.
  EXPECT_TRUE(faces[1].boundaries[0].edges[0].same(circle.edges[3]));
  EXPECT_FALSE(faces[1].boundaries[0].edges[0].orientation);
  // The band is not flat and the plane is no revolution: both as they were.
  EXPECT_TRUE(std::holds_alternative<geometry::RevolutionSurface>(faces[2].surface()));
  EXPECT_EQ(faces[2].id, 42u);
  EXPECT_EQ(faces[3].identity(), plane_face.identity());
  EXPECT_EQ(faces[3].id, 42u);
}

}  // namespace
}  // namespace lv::modeling

namespace lv::modeling {
namespace {

TEST(Revolve, TurnedCopiesKeepTheProfileVertexIds) {
  // The profile's vertices carry ids (from their positions, so that every
  // use of a vertex agrees); each turned copy keeps them, faces and edges
  // made by the revolve carry none.
  topology::Face face = *topology::face_of(revolve_profile_body(revolve_rect(2, 0, 4, 3))).value();
  for (auto& w : face.boundaries) {
    for (auto& e : w.edges) {
      for (auto& v : e.vertices) {
        const Point3 p = v.point();
        v.id = static_cast<std::uint64_t>(10 * p.x + p.z);
      }
    }
  }
  const auto body = revolve(face_handle(face), kO, kZ, 90);
  const auto& faces = solid_in(body).boundaries[0].faces;
  std::map<std::uint64_t, std::set<const void*>> cells_by_id;
  for (const auto& f : faces) {
    for (const auto& e : f.boundaries[0].edges) {
      for (const auto& v : e.vertices) cells_by_id[v.id].insert(v.identity());
    }
  }
  // Four profile vertex ids, each on two vertices (the profile copy and the
  // turned copy), and nothing without an id.
  EXPECT_EQ(cells_by_id.count(0), 0u);
  ASSERT_EQ(cells_by_id.size(), 4u);
  for (const auto& [id, cells] : cells_by_id) EXPECT_EQ(cells.size(), 2u) << id;
  for (const auto& f : faces) {
    for (const auto& e : f.boundaries[0].edges) EXPECT_EQ(e.id, 0u);
  }
}

}  // namespace
TEST(PlanarRevolutionFaces, StraightProfilesGiveTheSearchedNormalSide) {
  // Flat rings and discs (and flat cones) of straight profiles take the side
  // of their normal along the axis in closed form; the nearest-point search
  // from a point of the face gives the same side.
  using geometry::Line;
  using geometry::Revolution;
  using geometry::RevolutionSurface;
  using geometry::RevolvedCurve;
  const Revolution z{{0, 0, 0}, {0, 0, 1}};
  const core::Matrix4 turned = core::Matrix4::from_translation({3, -2, 1}) *
                               core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 1, 0}), 2.0));
  const core::Matrix4 mirrored = core::Matrix4::from_nonuniform_scale(1, 1, -1);
  struct Case {
    const char* name;
    Line profile;
    core::Matrix4 transform;
    bool orientation;
  };
  const Case cases[] = {
      {"ring outward", Line{{1, 0, 0}, {2, 0, 0}}, core::Matrix4::identity(), true},
      {"ring inward", Line{{2, 0, 0}, {1, 0, 0}}, core::Matrix4::identity(), true},
      {"ring swapped parameters", Line{{1, 0, 0}, {2, 0, 0}}, core::Matrix4::identity(), false},
      {"disc from the axis", Line{{0, 0, 3}, {2, 0, 3}}, core::Matrix4::identity(), true},
      {"disc to the axis", Line{{0, 2, -1}, {0, 0, -1}}, core::Matrix4::identity(), false},
      {"flat cone", Line{{1, 0, 0}, {3, 0, 1}}, core::Matrix4::identity(), true},
      {"turned ring", Line{{1, 0, 0}, {2, 0, 0}}, turned, true},
      {"mirrored ring", Line{{1, 0, 0}, {2, 0, 0}}, mirrored, false},
  };
  for (const auto& c : cases) {
    for (const bool inverted : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (inverted ? " inverted" : ""));
      geometry::Surface s = RevolutionSurface{RevolvedCurve{c.profile, z}, c.transform, c.orientation};
      if (inverted) s = geometry::surface_inverted(s);
      const auto closed = straight_profile_normal(s);
      ASSERT_TRUE(closed.has_value());
      const core::Vector3 a = core::normalize(core::transform_vector(c.transform, {0, 0, 1}));
      // A point of the face a quarter turn round, two thirds along the profile.
      const auto& e = std::get<RevolutionSurface>(static_cast<const geometry::Surface::variant&>(s));
      const double u = e.orientation ? 2.0 / 3.0 : 1.6;
      const double v = e.orientation ? 1.6 : 2.0 / 3.0;
      const core::Point3 g = geometry::surface_subs(s, u, v);
      const auto searched = searched_flat_face_normal(s, g, g);
      ASSERT_TRUE(searched.has_value());
      EXPECT_GT(core::dot(*closed, *closed), 0.5);
      EXPECT_EQ(core::dot(*closed, a) >= 0.0, core::dot(*searched, a) >= 0.0);
      EXPECT_GT(std::fabs(core::dot(*closed, a)), 0.4);
    }
  }
  // Profiles along the axis, steep ones, ones crossing the axis and curved
  // ones are left to the search.
  const geometry::Surface none[] = {
      RevolutionSurface{RevolvedCurve{Line{{1, 0, 0}, {1, 0, 2}}, z}},
      RevolutionSurface{RevolvedCurve{Line{{1, 0, 0}, {2, 0, 3}}, z}},
      RevolutionSurface{RevolvedCurve{Line{{-1, 0, 0}, {2, 0, 0}}, z}},
      RevolutionSurface{RevolvedCurve{geometry::Curve{geometry::nurbs_circle_arc(0, 1)}, z}},
      geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& s : none) EXPECT_FALSE(straight_profile_normal(s).has_value());
}

}  // namespace lv::modeling
