// The healing pipeline end to end: split_pass_through_edges, then the
// preparation for editing, on construction's solids and on shells in the
// forms imported files bring. Each result is a valid closed solid whose
// tessellation is closed and whose volume and centroid match the closed
// form.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/prepare_shell.hpp"
#include "kernel/core/quadrature.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/healing/pass_through.hpp"
#include "kernel/healing/tests/healing_shells.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/tests/test_support.hpp"

namespace lv::healing {
namespace {

using namespace lv::healing::testing;
using modeling::PlaneFrame;
using modeling::ProfilePath;
using modeling::profile::Circle;
using modeling::profile::Line;
using modeling::profile::Segments;

// Relative tolerances of the mass properties: flat solids, curved ones.
constexpr double kFlat = 1e-9;
constexpr double kCurved = 5e-4;

struct Expected {
  double volume = 0.0;
  core::Point3 centroid;
  double relative = kFlat;
};

// The shell healed and prepared, as a solid body; the prepared faces too.
struct Healed {
  api::BodyHandle body;
  std::vector<topology::Face> faces;
};

Healed heal(CompressedShell shell) {
  const double scale = shell_scale(shell);
  auto healed = split_pass_through_edges(std::move(shell), scale);
  if (!healed) {
    ADD_FAILURE() << "healing: " << healed.error().message;
    return {};
  }
  auto prepared = adapter::prepare_closed_shell(healed->faces, scale);
  if (!prepared) {
    ADD_FAILURE() << "preparation: " << prepared.error().message;
    return {};
  }
  auto solid = adapter::solid_from_shells({topology::Shell{*prepared}}, "healing test");
  if (!solid) {
    ADD_FAILURE() << "assembly: " << solid.error().message;
    return {};
  }
  return {api::BodyHandle::make<topology::SolidBody>(std::move(*solid)), std::move(*prepared)};
}

void expect_sound(const api::BodyHandle& body, const Expected& e) {
  ASSERT_TRUE(body);
  modeling::testing::expect_valid(body, true);
  const auto mesh = modeling::testing::mesh_report(body);
  EXPECT_TRUE(mesh.closed);
  modeling::testing::expect_mass(body, e.volume, e.centroid, e.relative);
}

api::BodyHandle value(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

const PlaneFrame kXY{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const PlaneFrame kXZ{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

ProfilePath rect(double x0, double y0, double x1, double y1) {
  return Segments{{x0, y0}, {Line{{x1, y0}}, Line{{x1, y1}}, Line{{x0, y1}}}};
}

TEST(HealedSolids, ConstructionSolids) {
  struct Case {
    const char* name;
    api::BodyHandle body;
    Expected expected;
  };
  const double r = 1.5;
  const Case cases[] = {
      {"box", value(modeling::make_box({1, 2, 3}, {4, 6, 8})), {3 * 4 * 5, {2.5, 4, 5.5}, kFlat}},
      {"cylinder", value(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 2, 3)), {kPi * 4 * 3, {0, 0, 1.5}, kCurved}},
      {"sphere", value(modeling::make_sphere({1, 1, 1}, r)), {4.0 / 3.0 * kPi * r * r * r, {1, 1, 1}, kCurved}},
      // The rectangle r in [2, 4], z in [0, 3] turned once round the z axis.
      {"revolved rectangle",
       value(modeling::revolve(value(modeling::face_from_profile(kXZ, rect(2, 0, 4, 3), {})), {0, 0, 0}, {0, 0, 1},
                               360)),
       {kPi * (16 - 4) * 3, {0, 0, 1.5}, kCurved}},
      // A 10 x 6 plate 2 thick with a hole of radius 1 at (3, 3).
      {"extrusion with a hole",
       value(modeling::extrude(value(modeling::face_from_profile(kXY, rect(0, 0, 10, 6), {Circle{{3, 3}, 1}})),
                               {0, 0, 2})),
       {(60 - kPi) * 2, {(300 - 3 * kPi) / (60 - kPi), 3, 1}, kCurved}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_sound(heal(compressed_of(c.body)).body, c.expected);
  }
}

TEST(HealedSolids, ClosedRimCylinderAndCone) {
  struct Case {
    const char* name;
    double r0, r1, h;
  };
  const Case cases[] = {{"cylinder", 2, 2, 5}, {"cone", 3, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double k = c.r0 * c.r0 + c.r0 * c.r1 + c.r1 * c.r1;
    const double volume = kPi * c.h * k / 3.0;
    const double zc = c.h * (c.r0 * c.r0 + 2 * c.r0 * c.r1 + 3 * c.r1 * c.r1) / (4.0 * k);
    expect_sound(heal(closed_rim_solid(c.r0, c.r1, c.h)).body, {volume, {0, 0, zc}, kCurved});
  }
}

TEST(HealedSolids, RevolvedSplineSideWithAndWithoutItsSeam) {
  // A cubic profile of four spans, r(t) and z(t): the volume pi r^2 dz and
  // its moment integrated along it, exactly (the integrands are polynomials
  // of degree 8 and 11 on each span). The side is a closed net; the seams
  // healing adds run across its knot lines, and the volume integrated along
  // them must stay exact.
  const auto profile = xz_profile({{2, 0}, {3.5, 1}, {1.5, 2}, {3, 2.5}, {4, 3.5}, {1.5, 4.5}, {2.5, 5}},
                                  {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4});
  const core::QuadratureRule rule = core::gauss_legendre_rule(8);
  double volume = 0.0;
  double moment = 0.0;
  for (const double span : {0.0, 1.0, 2.0, 3.0}) {
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      const double t = span + rule.nodes[i];
      const core::Point3 p = geometry::curve_subs(geometry::Curve{profile}, t);
      const double dz = geometry::curve_der(geometry::Curve{profile}, t).z;
      volume += kPi * p.x * p.x * dz * rule.weights[i];
      moment += kPi * p.x * p.x * p.z * dz * rule.weights[i];
    }
  }
  for (const bool angle_along_u : {false, true}) {
    for (const bool seam : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (seam ? "seam walked twice" : "two rims, no seam")
                                        << (angle_along_u ? ", angle along u" : ", angle along v"));
      const Healed healed = heal(revolved_net_solid(profile, seam, angle_along_u));
      expect_sound(healed.body, {volume, {0, 0, moment / volume}, 1e-9});
      // Two bands of the side between two meridians, each edge in two faces.
      std::size_t sides = 0;
      for (const topology::Face& f : healed.faces) sides += f.surface().index() == 2 ? 1 : 0;
      EXPECT_EQ(sides, 2u);
    }
  }
}

TEST(HealedSolids, PlateWithClosedRimHoles) {
  // 3 x 2 holes of radius 1 in a 12 x 8 x 2 plate.
  const double volume = (96 - 6 * kPi) * 2;
  expect_sound(heal(plate_with_closed_rim_holes(3, 2)).body, {volume, {6, 4, 1}, kCurved});
}

// Stable ids 101, 102, ... on the faces, 0 on vertices and edges.
void number_faces(CompressedShell& shell) {
  shell.vertex_stable_ids = std::vector<topology::StableId>(shell.vertices.size(), 0);
  shell.edge_stable_ids = std::vector<topology::StableId>(shell.edges.size(), 0);
  shell.face_stable_ids = std::vector<topology::StableId>();
  for (std::size_t f = 0; f < shell.faces.size(); ++f) shell.face_stable_ids->push_back(101 + f);
}

TEST(HealedSolids, BoxWithTwoEdgeSliver) {
  CompressedShell shell = compressed_of(value(modeling::make_box({0, 0, 0}, {2, 3, 4})));
  number_faces(shell);
  // A copy b of edge a (used by faces i and j) takes over j's use; a sliver
  // face between them runs along a one way and b the other.
  const std::uint64_t a = 0;
  std::vector<std::pair<std::size_t, std::size_t>> uses;  // (face, position)
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    for (std::size_t p = 0; p < shell.faces[f].boundaries[0].size(); ++p) {
      if (shell.faces[f].boundaries[0][p].index == a) uses.emplace_back(f, p);
    }
  }
  ASSERT_EQ(uses.size(), 2u);
  const auto [fi, pi] = uses[0];
  const auto [fj, pj] = uses[1];
  const bool i_forward = shell.faces[fi].boundaries[0][pi].orientation;
  const std::uint64_t b = shell.edges.size();
  shell.edges.push_back(shell.edges[a]);
  shell.edge_stable_ids->push_back(0);
  shell.faces[fj].boundaries[0][pj].index = b;
  shell.faces.push_back(CompressedFace{{{{a, !i_forward}, {b, i_forward}}}, true, shell.faces[fi].surface});
  shell.face_stable_ids->push_back(999);

  const Healed healed = heal(shell);
  expect_sound(healed.body, {2 * 3 * 4, {1, 1.5, 2}, kFlat});
  ASSERT_EQ(healed.faces.size(), 6u);
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(healed.faces[f].id, 101 + f);
}

TEST(HealedSolids, PlateListingItsHoleWireFirst) {
  CompressedShell shell = compressed_of(
      value(modeling::extrude(value(modeling::face_from_profile(kXY, rect(0, 0, 10, 6), {Circle{{3, 3}, 1}})),
                              {0, 0, 2})));
  number_faces(shell);
  std::vector<std::size_t> swapped;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (shell.faces[f].boundaries.size() == 2) {
      std::swap(shell.faces[f].boundaries[0], shell.faces[f].boundaries[1]);
      swapped.push_back(f);
    }
  }
  ASSERT_EQ(swapped.size(), 2u);
  std::vector<topology::StableId> swapped_ids;
  for (const std::size_t f : swapped) swapped_ids.push_back((*shell.face_stable_ids)[f]);
  const Healed healed = heal(shell);
  expect_sound(healed.body, {(60 - kPi) * 2, {(300 - 3 * kPi) / (60 - kPi), 3, 1}, kCurved});
  for (std::size_t f = 0; f < healed.faces.size(); ++f) {
    const topology::Face& face = healed.faces[f];
    SCOPED_TRACE(::testing::Message() << "face " << f);
    if (face.boundaries.size() == 2) {
      // The outer wire reaches the plate's corner x = 0, y = 0; the face
      // has a new surface and keeps the id of the face it replaces.
      double lowest = 1e9;
      for (const topology::Edge& e : face.boundaries[0].edges) {
        lowest = std::min(lowest, e.front().point().x + e.front().point().y);
      }
      EXPECT_EQ(lowest, 0.0);
      EXPECT_NE(std::find(swapped_ids.begin(), swapped_ids.end(), face.id), swapped_ids.end()) << face.id;
    } else if (face.surface().index() == 0) {
      // Planar faces listed correctly keep their surface and id.
      EXPECT_EQ(face.id, 101 + f);
    }
  }
}

TEST(HealedSolids, BoxOfBsplineFacesGetsPlanes) {
  CompressedShell shell = with_bspline_planes(plane_box({0, 0, 0}, {3, 2, 1}));
  number_faces(shell);
  for (const CompressedFace& f : shell.faces) ASSERT_EQ(f.surface.index(), 1u);
  const Healed healed = heal(shell);
  expect_sound(healed.body, {6, {1.5, 1, 0.5}, kFlat});
  ASSERT_EQ(healed.faces.size(), 6u);
  // Each face gets a plane and keeps the id of the face it replaces.
  std::vector<topology::StableId> ids;
  for (const topology::Face& f : healed.faces) {
    EXPECT_TRUE(std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(f.surface())));
    ids.push_back(f.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<topology::StableId>{101, 102, 103, 104, 105, 106}));
}

}  // namespace
}  // namespace lv::healing
