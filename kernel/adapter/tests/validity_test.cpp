#include "kernel/adapter/validity.hpp"

#include <gtest/gtest.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/tests/fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {

// Readable failures: the report's fields, not its bytes.
void PrintTo(const ValidityReport& r, std::ostream* os) {
  *os << "{problem " << r.problem.value_or("-") << ", warnings " << r.warnings.value_or("-") << ", " << r.shells
      << " shells, " << r.faces << " faces, " << r.edges << " edges, " << (r.valid ? "valid" : "invalid") << "}";
}

namespace {

using api::BodyHandle;
using topology::Face;
using topology::Shell;
using topology::Solid;

BodyHandle solid_body_of(Solid solid) { return BodyHandle::make<topology::SolidBody>(std::move(solid)); }

Solid solid_of_shells(std::vector<std::vector<Face>> shells) {
  Solid solid;
  for (auto& faces : shells) solid.boundaries.push_back(Shell{std::move(faces)});
  return solid;
}

ValidityReport report(std::optional<std::string> problem, std::uint64_t shells, std::uint64_t faces,
                      std::uint64_t edges, bool valid) {
  ValidityReport r;
  r.problem = std::move(problem);
  r.shells = shells;
  r.faces = faces;
  r.edges = edges;
  r.valid = valid;
  return r;
}

class AnotherKernelsBody final : public api::Body {};

TEST(CheckValidity, VerdictsOnSolidsAndOtherBodies) {
  std::vector<Face> open = testing::box_faces();
  open.pop_back();
  std::vector<Face> reversed_one = testing::box_faces();
  reversed_one[2].orientation = false;
  std::vector<Face> inward = testing::box_faces();
  for (Face& f : inward) f.orientation = false;
  // A fin on the cube's edge from vertex 0 to vertex 1: that edge is used by
  // three faces.
  testing::PolyhedronBuilder fin_builder([] {
    auto pts = topology::testing::unit_cube_points();
    pts.push_back({0.5, -1, 0});
    return pts;
  }());
  std::vector<Face> finned = fin_builder.faces(testing::kCubeFaces);
  finned.push_back(fin_builder.face({1, 0, 8}));

  struct Case { const char* name; BodyHandle body; ValidityReport expected; };
  const Case cases[] = {
      {"unit cube", solid_body_of(testing::box_solid()), report(std::nullopt, 1, 6, 12, true)},
      {"cube of edge 10 away from the origin", solid_body_of(testing::box_solid(10, {-3, 4, 5})),
       report(std::nullopt, 1, 6, 12, true)},
      {"inward cube", solid_body_of(solid_of_shells({inward})), report("solid volume is not positive (-1.0000)", 1, 6, 12, false)},
      {"face removed", solid_body_of(solid_of_shells({open})), report("shell 0 is not closed (Oriented)", 1, 5, 12, false)},
      {"face reversed", solid_body_of(solid_of_shells({reversed_one})), report("shell 0 is not closed (Regular)", 1, 6, 12, false)},
      {"edge used thrice", solid_body_of(solid_of_shells({finned})), report("shell 0 is not closed (Irregular)", 1, 7, 14, false)},
      {"second shell open", solid_body_of(solid_of_shells({testing::box_faces(), open})),
       report("shell 1 is not closed (Oriented)", 2, 11, 24, false)},
      {"no shell", solid_body_of(Solid{}), report("solid is empty", 0, 0, 0, false)},
      {"face body", BodyHandle::make<topology::FaceBody>(testing::box_faces()[0]), report("not a solid", 0, 0, 0, false)},
      {"another kernel's body", BodyHandle::make<AnotherKernelsBody>(), report("not a solid", 0, 0, 0, false)},
      {"empty handle", BodyHandle{}, report("not a solid", 0, 0, 0, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_validity(c.body), c.expected);
  }
}

TEST(CheckValidity, CurvedAndHoledBodiesAreValidWithoutWarnings) {
  namespace bodies = meshing::testing;
  struct Case { const char* name; topology::Shell shell; std::uint64_t faces; std::uint64_t edges; };
  const Case cases[] = {
      {"sphere", bodies::sphere_shell(10), 2, 2},
      {"cylinder", bodies::cylinder_shell(5, 10), 3, 4},
      {"half cylinder across the seam", bodies::half_cylinder_shell(5, 10), 4, 6},
      {"sphere cap", bodies::sphere_cap_shell(10, 4), 2, 2},
      {"pillow", bodies::pillow_shell(4, 2, 1), 6, 12},
      {"plate with 8 holes", bodies::perforated_plate_shell(40, 20, 2, 4, 2, 2), 6 + 8, 12 + 8 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Solid solid;
    solid.boundaries.push_back(c.shell);
    EXPECT_EQ(check_validity(solid_body_of(solid)), report(std::nullopt, 1, c.faces, c.edges, true));
  }
}

TEST(CheckValidity, BoundaryCrossingIsAWarningOnAValidSolid) {
  // The top face of the unit cube gets a slit (an edge there and back) that
  // runs out across the face's edge at x = 1: the shell stays closed, its
  // volume positive, and the wire check finds the crossing.
  std::vector<Face> faces = testing::box_faces();
  const topology::Vertex p({0.5, 0.5, 1}), q({1.5, 0.5, 1});
  const topology::Edge slit = topology::Edge::make(p, q, geometry::Line{p.point(), q.point()});
  faces[1].boundaries.push_back(topology::Wire{{slit, slit.inverse()}});
  const ValidityReport r = check_validity(solid_body_of(solid_of_shells({faces})));
  EXPECT_TRUE(r.valid);
  EXPECT_FALSE(r.problem.has_value());
  EXPECT_EQ(r.edges, 13u);
  EXPECT_EQ(r.warnings.value_or(""),
            "1 face boundary crosses itself; first: face 1: boundary wires 0 and 1 crosses itself near (1.000, 0.500, "
            "1.000) (in 3D, wire 0 edge 1 / wire 1 edge 0)");
  EXPECT_EQ(r.crossings, 1u);
  EXPECT_EQ(check_validity(solid_body_of(solid_of_shells({testing::box_faces()}))).crossings, 0u);
}

TEST(CheckValidity, MeshOnlyBodiesByTheirTriangles) {
  api::MeshBuffers mesh;
  mesh.face_ranges = {{0, 0}, {0, 2}};
  mesh.edge_ranges = {{0, 1}, {1, 1}, {2, 1}};
  mesh.indices = {0, 1};
  const auto two = BodyHandle::make<api::MeshOnlyBody>(mesh, api::BoundingBox::empty(), "r");
  EXPECT_EQ(check_validity(two), report("mesh-only body without triangles", 1, 2, 3, false));
  mesh.indices = {0, 1, 2};
  const auto three = BodyHandle::make<api::MeshOnlyBody>(mesh, api::BoundingBox::empty(), "r");
  EXPECT_EQ(check_validity(three), report(std::nullopt, 1, 2, 3, true));
}

TEST(CheckValidity, InwardCubeIsValidOnceTurnedOutward) {
  std::vector<Face> inward = testing::box_faces();
  for (Face& f : inward) f.orientation = false;
  const Solid turned = orient_outward(solid_of_shells({inward}));
  for (const Face& f : turned.boundaries[0].faces) EXPECT_TRUE(f.orientation);
  EXPECT_EQ(check_solid_validity(turned), report(std::nullopt, 1, 6, 12, true));
  // An outward solid is left as it is.
  const Solid kept = orient_outward(testing::box_solid());
  for (const Face& f : kept.boundaries[0].faces) EXPECT_TRUE(f.orientation);
}

// Curved bodies whose vertices do not span their box (the torus has none,
// the sphere's lie on its equator, the cylinders' on one side of the axis):
// each, as built and
// with every face turned, comes out with the one orientation that encloses
// a positive volume.
TEST(CheckValidity, TurnsCurvedBodiesOutwardFromEitherSide) {
  namespace mt = meshing::testing;
  const struct {
    const char* name;
    Shell shell;
  } cases[] = {
      {"cylinder", mt::cylinder_shell(2.0, 5.0)},
      {"half cylinder", mt::half_cylinder_shell(1.5, 4.0)},
      {"cone", mt::cone_shell(1.0, 3.0)},
      {"sphere", mt::sphere_shell(2.5)},
      {"sphere cap", mt::sphere_cap_shell(2.0, 0.5)},
      {"torus", mt::torus_shell(3.0, 1.0)},
      {"perforated plate", mt::perforated_plate_shell(40.0, 20.0, 2.0, 4, 2, 1.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Face> turned = c.shell.faces;
    for (Face& f : turned) f.orientation = !f.orientation;
    const Solid from_built = orient_outward(solid_of_shells({c.shell.faces}));
    const Solid from_turned = orient_outward(solid_of_shells({turned}));
    ASSERT_EQ(from_built.boundaries[0].faces.size(), from_turned.boundaries[0].faces.size());
    for (std::size_t k = 0; k < from_built.boundaries[0].faces.size(); ++k) {
      EXPECT_EQ(from_built.boundaries[0].faces[k].orientation, from_turned.boundaries[0].faces[k].orientation) << k;
    }
    EXPECT_GT(meshing::shells_volume(from_built.boundaries, 0.01), 0.0);
    EXPECT_TRUE(check_solid_validity(from_turned).valid);
  }
}

// A newly made body is judged as its solid on its own is, both ways: thin
// solids (one passed on its memo's volume, one too thin for that) pass,
// their inside-out copies and other faults are refused with the same
// report. A body of cheap faces only keeps the integrals it was judged by;
// one with a free-form face is passed on that face's mesh and integrated
// when first measured (unless the mesh settles nothing: a thin or inward
// one), and a later check keeps to that verdict. Either way its mass
// properties read the same volume as a body measured afresh.
TEST(CheckNewBodyValidity, AgreesWithTheSolidsOwnVerdict) {
  namespace mt = meshing::testing;
  const auto slab = [](double thickness) {
    auto points = topology::testing::unit_cube_points();
    for (core::Point3& p : points) p.z *= thickness;
    return testing::PolyhedronBuilder(points).faces(testing::kCubeFaces);
  };
  const auto inside_out = [](std::vector<Face> faces) {
    for (Face& f : faces) f.orientation = !f.orientation;
    return faces;
  };
  std::vector<Face> open = testing::box_faces();
  open.pop_back();
  std::vector<Face> slit = testing::box_faces();
  const topology::Vertex p({0.5, 0.5, 1}), q({1.5, 0.5, 1});
  const topology::Edge cut = topology::Edge::make(p, q, geometry::Line{p.point(), q.point()});
  slit[1].boundaries.push_back(topology::Wire{{cut, cut.inverse()}});
  const struct {
    const char* name;
    std::vector<Face> faces;
    bool valid;
    bool integrated = true;  // the exact integrals taken by the check
  } cases[] = {
      {"unit cube", testing::box_faces(), true},
      {"inward cube", inside_out(testing::box_faces()), false},
      {"slab 1e-3 thick", slab(1e-3), true},
      {"inward slab 1e-3 thick", inside_out(slab(1e-3)), false},
      {"slab 1e-8 thick", slab(1e-8), true},
      {"inward slab 1e-8 thick", inside_out(slab(1e-8)), false},
      {"cylinder", mt::cylinder_shell(2.0, 5.0).faces, true},
      {"inward cylinder", inside_out(mt::cylinder_shell(2.0, 5.0).faces), false},
      {"torus", mt::torus_shell(3.0, 1.0).faces, true},
      {"perforated plate", mt::perforated_plate_shell(40.0, 20.0, 2.0, 4, 2, 1.5).faces, true},
      {"open box", open, false},
      {"slit across an edge", slit, true},
      {"pillow", mt::pillow_shell(2.0, 1.0, 0.6).faces, true, false},
      {"inward pillow", inside_out(mt::pillow_shell(2.0, 1.0, 0.6).faces), false},
      // Far thinner than its meshes' chord error: measured exactly.
      {"pillow 1e-4 high", mt::pillow_shell(2.0, 1e-4, 1e-5).faces, true},
      {"inward pillow 1e-4 high", inside_out(mt::pillow_shell(2.0, 1e-4, 1e-5).faces), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Solid solid = solid_of_shells({c.faces});
    const ValidityReport own = check_solid_validity(solid);
    const BodyHandle body = solid_body_of(solid);
    EXPECT_EQ(check_new_body_validity(body), own);
    EXPECT_EQ(own.valid, c.valid);
    // Judged on its display meshes, as the model import judges it.
    const BodyHandle displayed = solid_body_of(solid);
    EXPECT_EQ(check_new_body_validity(displayed, 0.05), own);
    if (!own.valid) continue;
    EXPECT_EQ(meshing::known_body_volume(topology::solid_memo_of(body)).has_value(), c.integrated);
    // Checked again later (as a regeneration checks it): the same verdict,
    // and still no integrals taken that the first check did without. A body
    // checked first as any body is measures itself.
    const BodyHandle later = solid_body_of(solid);
    EXPECT_EQ(check_validity(body), own);
    EXPECT_EQ(check_validity(displayed), own);
    EXPECT_EQ(check_validity(later), own);
    EXPECT_EQ(meshing::known_body_volume(topology::solid_memo_of(body)).has_value(), c.integrated);
    EXPECT_EQ(meshing::known_body_volume(topology::solid_memo_of(displayed)).has_value(), c.integrated);
    EXPECT_TRUE(meshing::known_body_volume(topology::solid_memo_of(later)).has_value());
    const auto kept = body_mass_properties(body);
    const auto fresh = body_mass_properties(solid_body_of(solid));
    const auto after_check = body_mass_properties(later);
    ASSERT_TRUE(kept && fresh && after_check);
    EXPECT_EQ(kept->volume, fresh->volume);
    EXPECT_EQ(after_check->volume, fresh->volume);
  }
}

TEST(CheckValidity, CancelledRunReportsOnlyTheCancellation) {
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  EXPECT_EQ(check_validity(solid_body_of(testing::box_solid())), report("the operation was cancelled", 0, 0, 0, false));
  EXPECT_EQ(check_validity(solid_body_of(Solid{})), report("the operation was cancelled", 0, 0, 0, false));
}

TEST(ValidityWarnings, CrossingsThenSliversJoined) {
  WireIssue crossing;
  crossing.location = {0.5, 0.25, 0};
  WireIssue crossing2 = crossing;
  crossing2.face = 4;
  crossing2.in_uv = true;
  WireIssue sliver;
  sliver.face = 1;
  sliver.edge_b = 1;
  sliver.sliver_distance = 2.5e-5;
  sliver.location = {1, 0, 0};
  WireIssue sliver2 = sliver;
  sliver2.face = 3;
  WireIssue gap;
  gap.gap = 0.01;

  const std::string one_crossing =
      "1 face boundary crosses itself; first: face 0: boundary wire 0 crosses itself near (0.500, 0.250, 0.000) (in "
      "3D, wire 0 edge 0 / wire 0 edge 0)";
  const std::string two_slivers =
      "2 faces narrower than tolerance (sliver); first: face 1: sliver face about as narrow as the tolerance near "
      "(1.000, 0.000, 0.000) (wire 0 edge 0 / wire 0 edge 1 at most 2.5e-5 apart)";
  struct Case { const char* name; std::vector<WireIssue> issues; std::optional<std::string> expected; };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"a gap alone adds nothing", {gap}, std::nullopt},
      {"one crossing", {gap, crossing}, one_crossing},
      {"two crossings", {crossing, crossing2},
       "2 face boundaries cross itself; first: face 0: boundary wire 0 crosses itself near (0.500, 0.250, 0.000) (in "
       "3D, wire 0 edge 0 / wire 0 edge 0)"},
      {"two slivers", {sliver, sliver2}, two_slivers},
      {"slivers listed first, crossing still first", {sliver, gap, sliver2, crossing}, one_crossing + "; " + two_slivers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validity_warnings(c.issues), c.expected);
  }
}

}  // namespace
}  // namespace lv::adapter
