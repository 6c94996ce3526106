/*
 * Exports small cube-based bodies to STEP text and compares entity ids, lines and errors with
 * exact expected values, so a change in the order or number of entities written shows up here. The
 * expectations share one layout: #1 to #15 precede the first body, and a plain cube then takes 150
 * ids, #16 to #165. Later solids and voids are counted on from there. Copies go through export
 * items, either built by hand or grouped from marks on bodies, and one case is read back by the
 * importer to check positions.
 */
#include "kernel/adapter/step_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/tests/lump_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/io/tests/step_scan.hpp"
#include "kernel/topology/mesh_only_shell.hpp"

namespace lv::adapter {
namespace {

using testing::body_of_shells;
using testing::cube_shell;

// Callers start most definition patterns with a line break, so that a match is the start of an
// instance and not a reference to the same id inside another.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The entity keyword of every instance, by id ("" for a complex one).
std::map<std::uint64_t, std::string> entity_kinds(const std::string& text) {
  // The regex must outlive the iterators, which keep a pointer to it. Only definitions match,
  // because a reference such as "#12," is not followed by an equals sign.
  static const std::regex kDefinition(R"(#(\d+) = ([A-Z_0-9]*)\()");
  std::map<std::uint64_t, std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kDefinition); it != std::sregex_iterator(); ++it) {
    out[std::stoull((*it)[1])] = (*it)[2];
  }
  return out;
}

// A failed export is recorded as a test failure and yields an empty string, so the caller's later
// checks fail as well instead of reading a missing value.
std::string export_text(const std::vector<api::BodyHandle>& bodies, std::string_view name = "part") {
  const auto text = export_step(bodies, name);
  EXPECT_TRUE(text.has_value()) << text.error().message;
  return text.value_or("");
}

TEST(StepExport, OneCube) {
  const std::string text = export_text({body_of_shells({cube_shell(1)})}, "cube");
  // A pattern is needed because the time stamp changes from run to run; its fraction may be absent
  // or have 3, 6 or 9 digits. regex_match must cover the whole text, so the closing [^]* takes the
  // rest, line breaks included.
  static const std::regex kHead(
      "ISO-10303-21;\n"
      "HEADER;\n"
      "FILE_DESCRIPTION\\(\\('Shape Data from Lumovessa'\\), '2;1'\\);\n"
      "FILE_NAME\\('cube', '\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?', \\(''\\), "
      "\\(''\\), 'Lumovessa', 'Lumovessa', ''\\);\n"
      "FILE_SCHEMA\\(\\('AUTOMOTIVE_DESIGN'\\)\\);\n"
      "ENDSEC;\n"
      "DATA;\n"
      "#1 = APPLICATION_PROTOCOL_DEFINITION[^]*");
  EXPECT_TRUE(std::regex_match(text, kHead)) << text.substr(0, 400);
  EXPECT_TRUE(contains(text, "\n#12 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"));
  EXPECT_TRUE(contains(text, "\n#15 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.0E-6), #12, "));
  EXPECT_TRUE(contains(text, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16), #11);\n"));
  // The six faces start seven ids apart: the face, its bound, its loop and four oriented edges.
  // They fill #18 to #59, which is why the edge curves begin at #60.
  EXPECT_TRUE(contains(text, "\n#17 = CLOSED_SHELL('', (#18, #25, #32, #39, #46, #53));\n"));
  EXPECT_TRUE(text.ends_with("\n#165 = CARTESIAN_POINT('', (0.0, 1.0, 1.0));\nENDSEC;\nEND-ISO-10303-21;\n"));

  const auto kinds = entity_kinds(text);
  // Both ends are inclusive.
  struct Range {
    std::uint64_t first;
    std::uint64_t last;
    const char* kind;
  };
  const Range ranges[] = {{16, 16, "MANIFOLD_SOLID_BREP"}, {17, 17, "CLOSED_SHELL"},
                          {60, 71, "EDGE_CURVE"},          {72, 79, "VERTEX_POINT"},
                          {158, 165, "CARTESIAN_POINT"}};
  for (const auto& r : ranges) {
    // at() throws on an id that was never defined, so a gap in the numbering fails the test too.
    for (std::uint64_t id = r.first; id <= r.last; ++id) EXPECT_EQ(kinds.at(id), r.kind) << "#" << id;
  }
  for (std::uint64_t f = 18; f <= 53; f += 7) EXPECT_EQ(kinds.at(f), "ADVANCED_FACE") << "#" << f;
  // A plane takes five ids (itself, its placement, a point and two directions), so six planes fill
  // #80 to #109. A line takes four, so twelve lines fill #110 to #157.
  for (std::uint64_t p = 80; p <= 105; p += 5) EXPECT_EQ(kinds.at(p), "PLANE") << "#" << p;
  for (std::uint64_t l = 110; l <= 154; l += 4) EXPECT_EQ(kinds.at(l), "LINE") << "#" << l;
  // The map is sorted by id, so its last key is the highest id defined: 15 + 150 = 165.
  EXPECT_EQ(kinds.rbegin()->first, 165u);

  // The checks above look at chosen ids only; the scan covers the whole text for gaps in the
  // numbering and references to undefined instances.
  const auto scan = io::testing::scan_step_text(text);
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_TRUE(scan.dangling().empty());
}

TEST(StepExport, BodiesAndLumps) {
  // Two bodies: the second numbered from the first one's end.
  const std::string two = export_text({body_of_shells({cube_shell(1)}), body_of_shells({cube_shell(1, {3, 0, 0})})});
  // The fifteen leading entities are shared, so the second cube starts at 165 + 1 = 166 and both
  // solids are listed in the one representation.
  EXPECT_TRUE(contains(two, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #166), #11);\n"));
  EXPECT_TRUE(contains(two, "\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));

  // One solid of two disjoint shells: two solids.
  const std::string apart = export_text({body_of_shells({cube_shell(1), cube_shell(1, {3, 0, 0})})});
  EXPECT_TRUE(contains(apart, "\n#16 = MANIFOLD_SOLID_BREP('', #17);\n"));
  EXPECT_TRUE(contains(apart, "\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));

  // Stored as [void, outer]: one solid with voids, the outer shell first.
  const topology::Shell outer = cube_shell(10);
  // The cavity spans 2 to 8 on each axis, inside the outer cube's 0 to 10. It is listed first
  // below, so taking the first shell as the outer one would give the wrong result.
  const topology::Shell cavity = cube_shell(6, {2, 2, 2}, true);
  const std::string nested = export_text({body_of_shells({cavity, outer})});
  EXPECT_TRUE(contains(nested, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16), #11);\n"));
  EXPECT_TRUE(contains(nested, "\n#16 = BREP_WITH_VOIDS('', #17, (#166));\n#17 = CLOSED_SHELL("));
  // A corner at the origin among the first shell's points shows that the outer cube was written
  // first, since the cavity has no coordinate below 2.
  EXPECT_TRUE(contains(nested, "\n#158 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"));
  // The void is wrapped in an oriented shell: * stands for the derived face list, and .F. uses
  // shell #167 with its orientation reversed. The wrapper takes the id a separate solid would have
  // had, so a void also costs 150 ids.
  EXPECT_TRUE(contains(nested, "\n#165 = CARTESIAN_POINT('', (0.0, 10.0, 10.0));\n"
                               "#166 = ORIENTED_CLOSED_SHELL('', *, #167, .F.);\n#167 = CLOSED_SHELL("));

  // Outer shell first, voids after it: written in the solid's own order.
  const topology::Shell second_cavity = cube_shell(1, {0.5, 0.5, 0.5}, true);
  const std::string ordered = export_text({body_of_shells({outer, cavity, second_cavity})});
  // The second cavity spans 0.5 to 1.5 and does not touch the first. Its wrapper follows 150 ids
  // after the first one: 166 + 150 = 316.
  EXPECT_TRUE(contains(ordered, "\n#16 = BREP_WITH_VOIDS('', #17, (#166, #316));\n"));
  const auto ordered_scan = io::testing::scan_step_text(ordered);
  EXPECT_TRUE(ordered_scan.ids_consecutive_from(1));
  // Three shells of 150 ids after the fifteen leading ones: 15 + 3 * 150 = 465.
  EXPECT_EQ(ordered_scan.defined.back(), 465u);
  EXPECT_TRUE(contains(ordered, "\n#465 = CARTESIAN_POINT('', (0.5, 0.5, 1.5));\nENDSEC;"));

  // An island inside the void is a solid of its own.
  const std::string island = export_text({body_of_shells({outer, cavity, cube_shell(2, {4, 4, 4})})});
  // The island spans 4 to 6, within the cavity's 2 to 8. The outer cube and its void use #16 to
  // #315, so the island's solid comes next at #316.
  EXPECT_TRUE(contains(island, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #316), #11);\n"));
  EXPECT_TRUE(contains(island, "\n#316 = MANIFOLD_SOLID_BREP('', #317);\n"));
}

TEST(StepExport, MeshOnlyBodies) {
  auto open = std::make_shared<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}},
                                                  "the surfaces do not close");
  // These are all six faces of a cube, yet an OPEN_SHELL is expected below: being held as a
  // mesh-only body's open shell decides the entity, not whether the faces happen to close.
  open->open_shell = topology::make_mesh_only_shell(topology::compress_shell(cube_shell(1).faces));
  const std::string text = export_text({api::BodyHandle(open)});
  EXPECT_TRUE(contains(text, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16), #11);\n"));
  EXPECT_TRUE(contains(text, "\n#16 = SHELL_BASED_SURFACE_MODEL('', (#17));\n#17 = OPEN_SHELL('', (#18, "));

  // Without an open shell there are no exact surfaces to write. The reason given here, "scan
  // data", comes back in parentheses in the error message.
  const auto bare = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{},
                                                             api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "scan data");
  // The exportable cube stands first to show that one refused body fails the whole export, with no
  // partial file returned.
  const auto refused = export_step(std::vector{body_of_shells({cube_shell(1)}), bare}, "part");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (api::KernelError{"a mesh-only body cannot be written to STEP (scan data)",
                                               std::string("export it as STL, OBJ or 3MF instead"),
                                               api::KernelErrorKind::MeshOnlyBody}));
}

TEST(StepExport, Refusals) {
  // Derives straight from the body base class, so it is none of the kinds the exporter knows.
  struct Other : api::Body {};
  const auto face = api::BodyHandle::make<topology::FaceBody>(cube_shell(1).faces[0]);
  const auto wrong = [](const char* m) { return api::KernelError{m, std::nullopt, api::KernelErrorKind::WrongBodyKind}; };
  struct Case {
    const char* name;
    std::vector<api::BodyHandle> bodies;
    api::KernelError error;
  };
  // The face comes after a valid solid, so the exporter has to check the kind of later bodies too.
  // An empty handle gets the same error as a foreign body.
  const Case cases[] = {
      {"no bodies", {}, api::KernelError::invalid("nothing to export: the part has no bodies")},
      {"another kernel", {api::BodyHandle::make<Other>()}, wrong("shape belongs to another kernel")},
      {"empty handle", {api::BodyHandle()}, wrong("shape belongs to another kernel")},
      {"a face", {body_of_shells({cube_shell(1)}), face}, wrong("expected a solid, got a face")},
      {"a solid without shells", {body_of_shells({})}, api::KernelError::invalid("empty solid!")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = export_step(c.bodies, "part");
    // The error may be read only when there is no value, so this has to stop the test rather than
    // merely record a failure.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }

  // A zero-length edge has no direction: the export fails instead of
  // writing NaN.
  topology::Shell shell = cube_shell(1);
  // Only the curve is collapsed to a point; the edge keeps its two distinct vertices, so the fault
  // has to be found in the geometry being written.
  shell.faces[0].boundaries[0].edges[0].curve_cell.set(geometry::Line{{0, 0, 0}, {0, 0, 0}});
  const auto degenerate = export_step(std::vector{body_of_shells({shell})}, "part");
  ASSERT_FALSE(degenerate.has_value());
  EXPECT_EQ(degenerate.error().kind, api::KernelErrorKind::InvalidArgument);
  EXPECT_TRUE(contains(degenerate.error().message, "not finite")) << degenerate.error().message;

  cancel::CancelToken token;
  token.cancel();
  // The token is declared before the scope object and so outlives it. It is already cancelled when
  // installed and stays in force until the end of the test, so any export added below would be
  // cancelled as well.
  const cancel::ScopedCancelToken scoped(token);
  const auto cancelled = export_step(std::vector{body_of_shells({cube_shell(1)})}, "part");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), api::KernelError::cancelled());
}

TEST(StepExport, NamesAndParameterCurves) {
  EXPECT_TRUE(contains(export_text({body_of_shells({cube_shell(1)})}, "Joe's \\ bracket"),
                       "\nFILE_NAME('Joe''s \\\\ bracket', '"));

  // An edge whose curve is a parameter curve on its face's plane is written
  // as a rational B-spline curve, never as a PCURVE: a PCURVE appears only as
  // the curve of an edge in a face's parameters, beside its curve in space.
  topology::Shell shell = cube_shell(1);
  // These are references, so replacing the curve below changes the shell that is exported.
  topology::Face& bottom = shell.faces[0];
  topology::Edge& edge = bottom.boundaries[0].edges[0];
  const core::Point3 a = edge.vertices[0].point();
  const core::Point3 b = edge.vertices[1].point();
  // The three points fix the parameters: (0, 0) is a, (1, 0) is one unit along z from a, and (0,
  // 1) is b. The bow runs from (0, 0) to (0, 1), so it still ends on the edge's vertices.
  const geometry::Plane plane{a, a + core::Vector3{0, 0, 1}, b};
  // A bow from a to b in the plane (a curve that is no line or conic).
  geometry::BsplineCurve<core::Point2> bow{geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}},
                                           {{0, 0}, {0.3, 0.2}, {-0.1, 0.7}, {0, 1}}};
  // Eight knots and four control points make a cubic, and the fourfold end knots make it pass
  // through its first and last control points.
  edge.curve_cell.set(geometry::ParameterCurve{bow, geometry::Surface{plane}});
  const std::string text = export_text({body_of_shells({shell})});
  // Searched without an equals sign because a rational spline is written as a complex instance,
  // where this keyword is one part among several.
  EXPECT_TRUE(contains(text, "RATIONAL_B_SPLINE_CURVE("));
  const auto count = [&](std::string_view kind) {
    std::size_t n = 0;
    // The leading equals sign keeps the count to instances whose whole keyword is the given kind,
    // not longer keywords that end in it.
    const std::string needle = fmt::format(" = {}(", kind);
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  };
  // Needed for the next check to mean anything, which would also hold as 0 == 2 * 0.
  EXPECT_GT(count("SURFACE_CURVE"), 0u);
  // Each edge of the closed shell borders two faces, and each face adds one parameter curve.
  EXPECT_EQ(count("PCURVE"), 2 * count("SURFACE_CURVE"));
  const auto scan = io::testing::scan_step_text(text);
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_TRUE(scan.dangling().empty());
}

// The corners of a body read back: its box from its vertices.
struct Corners {
  // The limits start inverted, so the first point replaces both. A body without edges keeps low
  // above high and matches no expected box.
  core::Point3 low{1e300, 1e300, 1e300};
  core::Point3 high{-1e300, -1e300, -1e300};
};
// Gives the true box only for bodies with straight edges, as here; a curved edge could bulge
// beyond its vertices.
Corners corners_of(const api::BodyHandle& body) {
  Corners c;
  const auto solid = topology::solid_of(body);
  EXPECT_TRUE(solid.has_value());
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // above and the function leaves by hand.
  if (!solid) return c;
  for (const auto& shell : (*solid)->boundaries) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          // In a closed wire each vertex is the front of some edge, so the back ends need not be
          // read.
          const core::Point3 p = edge.front().point();
          c.low = {std::min(c.low.x, p.x), std::min(c.low.y, p.y), std::min(c.low.z, p.z)};
          c.high = {std::max(c.high.x, p.x), std::max(c.high.y, p.y), std::max(c.high.z, p.z)};
        }
      }
    }
  }
  return c;
}

// A body of two cubes (two lumps) placed twice beside a body written as it
// is: each lump is written once and copied per placement, and the importer
// reads five solids, each in its place.
TEST(StepExport, PlacedCopies) {
  const api::BodyHandle single = body_of_shells({cube_shell(1)});
  const api::BodyHandle pair = body_of_shells({cube_shell(1), cube_shell(1, {3, 0, 0})});
  // A quarter turn about z, then 10 along x.
  core::Matrix4 turned = core::Matrix4::identity();
  // The members are columns: x and y are the images of the axes and w is the translation. A point
  // (x, y, z) goes to (10 - y, x, z), so the cube at x 3 to 4 lands at x 9 to 10, y 3 to 4.
  turned.x = {0, 1, 0, 0};
  turned.y = {-1, 0, 0, 0};
  turned.w = {10, 0, 0, 1};
  // An empty placement list means the body is written in place. A listed identity still produces a
  // mapped copy, which is why the pair has four copies and not two.
  const std::vector<StepExportItem> items{{single, {}}, {pair, {core::Matrix4::identity(), turned}}};
  const auto text = export_step_copies(items, "part");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  // The single cube #16-#165, the lumps #166 and #316, the identity frame
  // #466, the maps #471 and #473, the copies #474, #479, #484 and #489.
  EXPECT_TRUE(contains(*text, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #474, #479, #484, #489), #11);\n"));
  // Each lump has its own representation and map, so it can be placed as a solid by itself, but
  // both share the identity frame #466 as the map's origin.
  EXPECT_TRUE(contains(*text, "\n#472 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#316, #466), #11);\n"
                              "#473 = REPRESENTATION_MAP(#466, #472);\n"));
  // The placement is the matrix's w, z and x columns. The y axis is not written and follows as z
  // cross x = (-1, 0, 0), which works only for a rigid, right-handed matrix.
  EXPECT_TRUE(contains(*text, "\n#489 = MAPPED_ITEM('', #473, #490);\n"
                              "#490 = AXIS2_PLACEMENT_3D('', #491, #492, #493);\n"
                              "#491 = CARTESIAN_POINT('', (10.0, 0.0, 0.0));\n"
                              "#492 = DIRECTION('', (0.0, 0.0, 1.0));\n"
                              "#493 = DIRECTION('', (0.0, 1.0, 0.0));\nENDSEC;"));
  const auto kinds = entity_kinds(*text);
  std::size_t solids = 0;
  for (const auto& [id, kind] : kinds) solids += kind == "MANIFOLD_SOLID_BREP";
  // One for the single cube and one for each lump of the pair; copies add mapped items, not
  // solids.
  EXPECT_EQ(solids, 3u);
  EXPECT_TRUE(io::testing::scan_step_text(*text).ids_consecutive_from(1));

  const auto back = import_step(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // The single cube plus two lumps at two placements: 1 + 2 * 2 = 5.
  ASSERT_EQ(back->bodies.size(), 5u);
  std::vector<std::pair<core::Point3, core::Point3>> boxes;
  for (const auto& body : back->bodies) {
    EXPECT_TRUE(body.exact) << body.name;
    const Corners c = corners_of(body.body);
    boxes.emplace_back(c.low, c.high);
  }
  const std::vector<std::pair<core::Point3, core::Point3>> expected{
      {{0, 0, 0}, {1, 1, 1}},   {{0, 0, 0}, {1, 1, 1}},  {{9, 0, 0}, {10, 1, 1}},
      {{3, 0, 0}, {4, 1, 1}},   {{9, 3, 0}, {10, 4, 1}},
  };
  // Boxes are matched in any order, within a tolerance for rounding. The unit cube at the origin
  // is expected twice, from the single body and from the identity copy, so each match is removed
  // once used.
  for (const auto& [low, high] : expected) {
    const auto at = std::find_if(boxes.begin(), boxes.end(), [&](const auto& b) {
      return core::distance(b.first, low) < 1e-12 && core::distance(b.second, high) < 1e-12;
    });
    // Must stop the test here, because erasing the end iterator is undefined.
    ASSERT_NE(at, boxes.end()) << low.x << " " << low.y << " " << low.z;
    boxes.erase(at);
  }
}

TEST(StepExport, RigidPlacementsOnly) {
  const double c = std::cos(0.3);
  const double s = std::sin(0.3);
  core::Matrix4 turned = core::Matrix4::identity();
  turned.x = {c, s, 0, 0};
  turned.y = {-s, c, 0, 0};
  turned.w = {1, 2, 3, 1};
  core::Matrix4 mirrored = core::Matrix4::identity();
  // The axes keep unit length and right angles; only the determinant of -1 gives the mirroring
  // away.
  mirrored.x = {-1, 0, 0, 0};
  core::Matrix4 sheared = core::Matrix4::identity();
  // The y axis keeps its length to about 5e-13, so it is the dot product of 1e-6 with x that shows
  // the shear.
  sheared.y = {1e-6, 1, 0, 0};
  core::Matrix4 projective = core::Matrix4::identity();
  projective.x = {1, 0, 0, 1e-3};
  // The rotation part is a perfect identity, so the translation has to be checked as well.
  core::Matrix4 infinite = core::Matrix4::from_translation({std::numeric_limits<double>::infinity(), 0, 0});
  core::Matrix4 nearly = turned;
  // This pair brackets the tolerance: an entry off by 1e-13 passes as rounding, one off by 1e-9
  // does not.
  nearly.x.x += 1e-13;
  core::Matrix4 off = turned;
  off.x.x += 1e-9;
  struct Case {
    const char* name;
    core::Matrix4 m;
    bool rigid;
  };
  const Case cases[] = {
      {"identity", core::Matrix4::identity(), true}, {"turned and moved", turned, true},
      {"turned with rounding", nearly, true},         {"scaled", core::Matrix4::from_scale(2.0), false},
      {"mirrored", mirrored, false},                  {"sheared", sheared, false},
      {"projective", projective, false},              {"not finite", infinite, false},
      {"turned, one entry 1e-9 off", off, false},
  };
  const api::BodyHandle cube = body_of_shells({cube_shell(1)});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(is_rigid_placement(k.m), k.rigid);
    // A valid identity precedes the matrix under test, so a single bad placement must refuse the
    // whole export.
    const std::vector<StepExportItem> items{{cube, {core::Matrix4::identity(), k.m}}};
    const auto text = export_step_copies(items, "part");
    EXPECT_EQ(text.has_value(), k.rigid);
    if (!k.rigid) {
      EXPECT_EQ(text.error(), api::KernelError::invalid(std::string(kNotRigidPlacementMessage)));
    }
  }

  auto open = std::make_shared<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}},
                                                  "the surfaces do not close");
  open->open_shell = topology::make_mesh_only_shell(topology::compress_shell(cube_shell(1).faces));
  // A plain export accepts this same body with its open shell; giving it placements, even just the
  // identity, is what gets it refused.
  const std::vector<StepExportItem> mesh{{api::BodyHandle(open), {core::Matrix4::identity()}}};
  const auto refused = export_step_copies(mesh, "part");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), api::KernelError::invalid(std::string(kCopiedMeshOnlyMessage)));
}

}  // namespace
}  // namespace lv::adapter

namespace lv::adapter {
namespace {

// Bodies marked as placed copies of one cube group into one item at the
// first one's place, the cube itself among them at the identity; a body of
// the same cells made on its own, a lone copy and marks that cannot stand
// (a scaling, the cube as its own copy, a source that is no solid) stay
// bodies of their own.
TEST(StepExport, MarkedCopiesGroupIntoTheirSource) {
  const api::BodyHandle cube = body_of_shells({cube_shell(1)});
  const core::Matrix4 along = core::Matrix4::from_translation({10, 0, 0});
  const core::Matrix4 up = core::Matrix4::from_translation({0, 0, 5});
  // A copy is a full body with its geometry already in place; the mark only records that it equals
  // the cube moved by the given matrix.
  const api::BodyHandle a = body_of_shells({cube_shell(1, {10, 0, 0})});
  const api::BodyHandle b = body_of_shells({cube_shell(1, {0, 0, 5})});
  // Has the same shape and position as a but gets no mark, so grouping cannot be relying on equal
  // geometry.
  const api::BodyHandle twin = body_of_shells({cube_shell(1, {10, 0, 0})});
  mark_step_copy(a, cube, along);
  mark_step_copy(b, cube, up);
  ASSERT_NE(step_copy_of(a), nullptr);
  EXPECT_TRUE(step_copy_of(a)->source.same_body(cube));
  EXPECT_EQ(step_copy_of(twin), nullptr);

  const api::BodyHandle scaled = body_of_shells({cube_shell(2)});
  // The matrix does describe this body, a cube of side 2, but a scaling is not a rigid placement,
  // so no mark is kept.
  mark_step_copy(scaled, cube, core::Matrix4::from_scale(2.0));
  EXPECT_EQ(step_copy_of(scaled), nullptr);
  mark_step_copy(cube, cube, core::Matrix4::identity());
  EXPECT_EQ(step_copy_of(cube), nullptr);
  const api::BodyHandle mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(),
                                                                        "test");
  const api::BodyHandle c = body_of_shells({cube_shell(1, {0, 7, 0})});
  mark_step_copy(c, mesh, core::Matrix4::from_translation({0, 7, 0}));
  EXPECT_EQ(step_copy_of(c), nullptr);

  // A copy is listed before its source, and an unrelated body stands between them, so grouping has
  // to look through the whole list.
  const std::vector<api::BodyHandle> listed{twin, a, scaled, cube, b};
  const std::vector<StepExportItem> items = step_export_items(listed);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].body.same_body(twin));
  EXPECT_TRUE(items[0].placements.empty());
  EXPECT_TRUE(items[1].body.same_body(cube));
  // Placements follow the order of the list (a, cube, b), with the source standing as the
  // identity. The group takes the place of a, ahead of the scaled body, though its body is the
  // cube.
  EXPECT_EQ(items[1].placements, (std::vector<core::Matrix4>{along, core::Matrix4::identity(), up}));
  EXPECT_TRUE(items[2].body.same_body(scaled));

  // A copy alone is written as it is.
  const std::vector<StepExportItem> lone = step_export_items(std::vector{a, twin});
  // The cube is not in this list, so a is kept with its own geometry rather than replaced by a
  // placed source.
  ASSERT_EQ(lone.size(), 2u);
  EXPECT_TRUE(lone[0].body.same_body(a));
  EXPECT_TRUE(lone[0].placements.empty());

  // The file writes the cube once with three copies beside the twin.
  const auto text = export_step(listed, "part");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  std::size_t solids = 0;
  std::size_t mapped = 0;
  for (const auto& [id, kind] : entity_kinds(*text)) {
    solids += kind == "MANIFOLD_SOLID_BREP";
    mapped += kind == "MAPPED_ITEM";
  }
  // Five bodies give three solids (twin, cube and scaled), while the three mapped items are the
  // group's placements. The plain export is called here, so it does the grouping itself.
  EXPECT_EQ(solids, 3u);
  EXPECT_EQ(mapped, 3u);
}

}  // namespace
}  // namespace lv::adapter
