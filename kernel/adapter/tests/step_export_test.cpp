#include "kernel/adapter/step_export.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kernel/adapter/tests/lump_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/io/tests/step_scan.hpp"
#include "kernel/topology/mesh_only_shell.hpp"

namespace lv::adapter {
namespace {

using testing::body_of_shells;
using testing::cube_shell;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The entity keyword of every instance, by id ("" for a complex one).
std::map<std::uint64_t, std::string> entity_kinds(const std::string& text) {
  static const std::regex kDefinition(R"(#(\d+) = ([A-Z_0-9]*)\()");
  std::map<std::uint64_t, std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kDefinition); it != std::sregex_iterator(); ++it) {
    out[std::stoull((*it)[1])] = (*it)[2];
  }
  return out;
}

std::string export_text(const std::vector<api::BodyHandle>& bodies, std::string_view name = "part") {
  const auto text = export_step(bodies, name);
  EXPECT_TRUE(text.has_value()) << text.error().message;
  return text.value_or("");
}

TEST(StepExport, OneCube) {
  const std::string text = export_text({body_of_shells({cube_shell(1)})}, "cube");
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
  EXPECT_TRUE(contains(text, "\n#17 = CLOSED_SHELL('', (#18, #25, #32, #39, #46, #53));\n"));
  EXPECT_TRUE(text.ends_with("\n#165 = CARTESIAN_POINT('', (0.0, 1.0, 1.0));\nENDSEC;\nEND-ISO-10303-21;\n"));

  const auto kinds = entity_kinds(text);
  struct Range {
    std::uint64_t first;
    std::uint64_t last;
    const char* kind;
  };
  const Range ranges[] = {{16, 16, "MANIFOLD_SOLID_BREP"}, {17, 17, "CLOSED_SHELL"},
                          {60, 71, "EDGE_CURVE"},          {72, 79, "VERTEX_POINT"},
                          {158, 165, "CARTESIAN_POINT"}};
  for (const auto& r : ranges) {
    for (std::uint64_t id = r.first; id <= r.last; ++id) EXPECT_EQ(kinds.at(id), r.kind) << "#" << id;
  }
  for (std::uint64_t f = 18; f <= 53; f += 7) EXPECT_EQ(kinds.at(f), "ADVANCED_FACE") << "#" << f;
  for (std::uint64_t p = 80; p <= 105; p += 5) EXPECT_EQ(kinds.at(p), "PLANE") << "#" << p;
  for (std::uint64_t l = 110; l <= 154; l += 4) EXPECT_EQ(kinds.at(l), "LINE") << "#" << l;
  EXPECT_EQ(kinds.rbegin()->first, 165u);

  const auto scan = io::testing::scan_step_text(text);
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_TRUE(scan.dangling().empty());
}

TEST(StepExport, BodiesAndLumps) {
  // Two bodies: the second numbered from the first one's end.
  const std::string two = export_text({body_of_shells({cube_shell(1)}), body_of_shells({cube_shell(1, {3, 0, 0})})});
  EXPECT_TRUE(contains(two, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #166), #11);\n"));
  EXPECT_TRUE(contains(two, "\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));

  // One solid of two disjoint shells: two solids.
  const std::string apart = export_text({body_of_shells({cube_shell(1), cube_shell(1, {3, 0, 0})})});
  EXPECT_TRUE(contains(apart, "\n#16 = MANIFOLD_SOLID_BREP('', #17);\n"));
  EXPECT_TRUE(contains(apart, "\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));

  // Stored as [void, outer]: one solid with voids, the outer shell first.
  const topology::Shell outer = cube_shell(10);
  const topology::Shell cavity = cube_shell(6, {2, 2, 2}, true);
  const std::string nested = export_text({body_of_shells({cavity, outer})});
  EXPECT_TRUE(contains(nested, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16), #11);\n"));
  EXPECT_TRUE(contains(nested, "\n#16 = BREP_WITH_VOIDS('', #17, (#166));\n#17 = CLOSED_SHELL("));
  EXPECT_TRUE(contains(nested, "\n#158 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"));
  EXPECT_TRUE(contains(nested, "\n#165 = CARTESIAN_POINT('', (0.0, 10.0, 10.0));\n"
                               "#166 = ORIENTED_CLOSED_SHELL('', *, #167, .F.);\n#167 = CLOSED_SHELL("));

  // Outer shell first, voids after it: written in the solid's own order.
  const topology::Shell second_cavity = cube_shell(1, {0.5, 0.5, 0.5}, true);
  const std::string ordered = export_text({body_of_shells({outer, cavity, second_cavity})});
  EXPECT_TRUE(contains(ordered, "\n#16 = BREP_WITH_VOIDS('', #17, (#166, #316));\n"));
  const auto ordered_scan = io::testing::scan_step_text(ordered);
  EXPECT_TRUE(ordered_scan.ids_consecutive_from(1));
  EXPECT_EQ(ordered_scan.defined.back(), 465u);
  EXPECT_TRUE(contains(ordered, "\n#465 = CARTESIAN_POINT('', (0.5, 0.5, 1.5));\nENDSEC;"));

  // An island inside the void is a solid of its own.
  const std::string island = export_text({body_of_shells({outer, cavity, cube_shell(2, {4, 4, 4})})});
  EXPECT_TRUE(contains(island, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #316), #11);\n"));
  EXPECT_TRUE(contains(island, "\n#316 = MANIFOLD_SOLID_BREP('', #317);\n"));
}

TEST(StepExport, MeshOnlyBodies) {
  auto open = std::make_shared<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}},
                                                  "the surfaces do not close");
  open->open_shell = topology::make_mesh_only_shell(topology::compress_shell(cube_shell(1).faces));
  const std::string text = export_text({api::BodyHandle(open)});
  EXPECT_TRUE(contains(text, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16), #11);\n"));
  EXPECT_TRUE(contains(text, "\n#16 = SHELL_BASED_SURFACE_MODEL('', (#17));\n#17 = OPEN_SHELL('', (#18, "));

  const auto bare = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{},
                                                             api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "scan data");
  const auto refused = export_step(std::vector{body_of_shells({cube_shell(1)}), bare}, "part");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (api::KernelError{"a mesh-only body cannot be written to STEP (scan data)",
                                               std::string("export it as STL, OBJ or 3MF instead"),
                                               api::KernelErrorKind::MeshOnlyBody}));
}

TEST(StepExport, Refusals) {
  struct Other : api::Body {};
  const auto face = api::BodyHandle::make<topology::FaceBody>(cube_shell(1).faces[0]);
  const auto wrong = [](const char* m) { return api::KernelError{m, std::nullopt, api::KernelErrorKind::WrongBodyKind}; };
  struct Case {
    const char* name;
    std::vector<api::BodyHandle> bodies;
    api::KernelError error;
  };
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
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }

  // A zero-length edge has no direction: the export fails instead of
  // writing NaN.
  topology::Shell shell = cube_shell(1);
  shell.faces[0].boundaries[0].edges[0].curve_cell.set(geometry::Line{{0, 0, 0}, {0, 0, 0}});
  const auto degenerate = export_step(std::vector{body_of_shells({shell})}, "part");
  ASSERT_FALSE(degenerate.has_value());
  EXPECT_EQ(degenerate.error().kind, api::KernelErrorKind::InvalidArgument);
  EXPECT_TRUE(contains(degenerate.error().message, "not finite")) << degenerate.error().message;

  cancel::CancelToken token;
  token.cancel();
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
  topology::Face& bottom = shell.faces[0];
  topology::Edge& edge = bottom.boundaries[0].edges[0];
  const core::Point3 a = edge.vertices[0].point();
  const core::Point3 b = edge.vertices[1].point();
  const geometry::Plane plane{a, a + core::Vector3{0, 0, 1}, b};
  // A bow from a to b in the plane (a curve that is no line or conic).
  geometry::BsplineCurve<core::Point2> bow{geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}},
                                           {{0, 0}, {0.3, 0.2}, {-0.1, 0.7}, {0, 1}}};
  edge.curve_cell.set(geometry::ParameterCurve{bow, geometry::Surface{plane}});
  const std::string text = export_text({body_of_shells({shell})});
  EXPECT_TRUE(contains(text, "RATIONAL_B_SPLINE_CURVE("));
  const auto count = [&](std::string_view kind) {
    std::size_t n = 0;
    const std::string needle = fmt::format(" = {}(", kind);
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  };
  EXPECT_GT(count("SURFACE_CURVE"), 0u);
  EXPECT_EQ(count("PCURVE"), 2 * count("SURFACE_CURVE"));
  const auto scan = io::testing::scan_step_text(text);
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_TRUE(scan.dangling().empty());
}

}  // namespace
}  // namespace lv::adapter
