// STEP import: exported construction primitives read back as exact solids
// with their volumes, edge curves fitted to their vertices, the refusals of
// the whole import and the per-shell notices.

#include "kernel/adapter/step_import.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_solids.hpp"
#include "kernel/adapter/tests/lump_fixtures.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/mesh_only_shell.hpp"

namespace lv::adapter {
namespace {

using lv::core::kPi;

std::string exported_text(const api::BodyHandle& body) {
  const std::vector<api::BodyHandle> bodies{body};
  auto text = export_step(bodies, "part");
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

std::size_t face_total(const api::BodyHandle& body) {
  const auto* solid = body.as<topology::SolidBody>();
  if (solid == nullptr) return 0;
  std::size_t n = 0;
  for (const auto& shell : solid->solid.boundaries) n += shell.faces.size();
  return n;
}

TEST(StepImport, PrimitivesRoundTrip) {
  struct Case {
    const char* name;
    std::expected<api::BodyHandle, api::KernelError> body;
    std::size_t faces;
    double volume;
  };
  const std::vector<Case> cases = {
      {"box", modeling::make_box({0, 0, 0}, {2, 3, 4}), 6, 24.0},
      {"cylinder", modeling::make_cylinder({1, 2, 3}, {0, 0, 1}, 1.5, 4.0), 6, kPi * 1.5 * 1.5 * 4.0},
      {"sphere", modeling::make_sphere({0, 0, 0}, 2.0), 4, 4.0 / 3.0 * kPi * 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.body.has_value());
    // The mass properties integrate sampled faces: the original cylinder's
    // own figure is 3e-6 off its closed form, so the closed form is the
    // oracle, at the integration's accuracy.
    const auto original = body_mass_properties(*c.body);
    ASSERT_TRUE(original.has_value());
    EXPECT_NEAR(original->volume, c.volume, 5e-6 * c.volume);
    const std::string text = exported_text(*c.body);
    for (const bool unplaced : {false, true}) {
      auto imported = unplaced ? import_step_with_options(text, true, true) : import_step(text);
      ASSERT_TRUE(imported.has_value()) << imported.error().message;
      EXPECT_TRUE(imported->notices.empty()) << imported->notices.front().message;
      EXPECT_FALSE(imported->moved_by_layout);
      ASSERT_EQ(imported->bodies.size(), 1u);
      const ImportedBody& b = imported->bodies[0];
      EXPECT_TRUE(b.exact);
      EXPECT_EQ(b.name, "Shell #17");
      EXPECT_EQ(face_total(b.body), c.faces);
      EXPECT_TRUE(check_validity(b.body).valid);
      const auto mass = body_mass_properties(b.body);
      ASSERT_TRUE(mass.has_value());
      EXPECT_NEAR(mass->volume, c.volume, 5e-6 * c.volume);
    }
  }
}

TEST(StepImport, CurvedSolidsWithACavityRoundTripAsOneSolid) {
  // A cube-shaped cavity in a sphere and in a cylinder: the outer shell's
  // vertices alone (the sphere's two poles) do not reach around the cavity.
  struct Case {
    const char* name;
    std::expected<api::BodyHandle, api::KernelError> outer;
    double volume;
  };
  const std::vector<Case> cases = {
      {"sphere", modeling::make_sphere({0, 0, 0}, 5.0), 4.0 / 3.0 * kPi * 125.0 - 8.0},
      {"cylinder", modeling::make_cylinder({0, 0, -3}, {0, 0, 1}, 4.0, 6.0), kPi * 16.0 * 6.0 - 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.outer.has_value());
    const auto* solid = c.outer->as<topology::SolidBody>();
    ASSERT_NE(solid, nullptr);
    const api::BodyHandle hollow =
        testing::body_of_shells({solid->solid.boundaries.front(), testing::cube_shell(2, {-1, -1, -1}, true)});
    const auto in_memory = body_mass_properties(hollow);
    ASSERT_TRUE(in_memory.has_value());
    EXPECT_NEAR(in_memory->volume, c.volume, 1e-6 * c.volume);
    const std::string text = exported_text(hollow);
    EXPECT_NE(text.find("BREP_WITH_VOIDS"), std::string::npos);
    EXPECT_EQ(text.find("MANIFOLD_SOLID_BREP"), std::string::npos);
    // The void's shell as another writer may leave it, its use flag at odds
    // with its faces: the cavity is read by its geometry.
    std::string flag_turned = text;
    const std::size_t flag = flag_turned.find(".F.);\n#", flag_turned.find("ORIENTED_CLOSED_SHELL"));
    ASSERT_NE(flag, std::string::npos);
    flag_turned.replace(flag, 3, ".T.");
    for (const std::string& file : {text, flag_turned}) {
      const auto imported = import_step(file);
      ASSERT_TRUE(imported.has_value()) << imported.error().message;
      ASSERT_EQ(imported->bodies.size(), 1u);
      EXPECT_TRUE(imported->bodies[0].exact);
      const auto* back = imported->bodies[0].body.as<topology::SolidBody>();
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->solid.boundaries.size(), 2u);
      EXPECT_TRUE(check_validity(imported->bodies[0].body).valid);
      const auto mass = body_mass_properties(imported->bodies[0].body);
      ASSERT_TRUE(mass.has_value());
      EXPECT_NEAR(mass->volume, c.volume, 1e-6 * c.volume);
    }
  }
}

TEST(StepImport, PlacementsGiveOneBodyEach) {
  auto box = modeling::make_box({0, 0, 0}, {1, 2, 3});
  ASSERT_TRUE(box.has_value());
  std::string text = exported_text(*box);
  // The exported representation #10 (context #11) placed three times by
  // mapped items of a second representation, 10 apart along x.
  const std::string extra =
      "#9001=CARTESIAN_POINT('',(0.,0.,0.));\n#9002=DIRECTION('',(0.,0.,1.));\n#9003=DIRECTION('',(1.,0.,0.));\n"
      "#9004=AXIS2_PLACEMENT_3D('',#9001,#9002,#9003);\n#9005=REPRESENTATION_MAP(#9004,#10);\n"
      "#9011=CARTESIAN_POINT('',(10.,0.,0.));\n#9012=AXIS2_PLACEMENT_3D('',#9011,#9002,#9003);\n"
      "#9013=CARTESIAN_POINT('',(20.,0.,0.));\n#9014=AXIS2_PLACEMENT_3D('',#9013,#9002,#9003);\n"
      "#9015=CARTESIAN_POINT('',(30.,0.,0.));\n#9016=AXIS2_PLACEMENT_3D('',#9015,#9002,#9003);\n"
      "#9021=MAPPED_ITEM('',#9005,#9012);\n#9022=MAPPED_ITEM('',#9005,#9014);\n#9023=MAPPED_ITEM('',#9005,#9016);\n"
      "#9030=SHAPE_REPRESENTATION('',(#9021,#9022,#9023),#11);\n";
  const auto end = text.rfind("ENDSEC;");
  ASSERT_NE(end, std::string::npos);
  text.insert(end, extra);
  auto imported = import_step(text);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  EXPECT_TRUE(imported->moved_by_layout);
  ASSERT_EQ(imported->bodies.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const ImportedBody& b = imported->bodies[k];
    EXPECT_EQ(b.name, fmt::format("Shell #17 ({} of 3)", k + 1));
    EXPECT_TRUE(b.exact);
    const auto mass = body_mass_properties(b.body);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, 6.0, 1e-6);
    EXPECT_NEAR(mass->bbox_min.x, 10.0 * (k + 1), 1e-9);
  }
}

TEST(StepImport, OpenShellsBecomeMeshOnlyBodies) {
  // A unit cube missing its last face, exported as an open shell, then
  // placed twice (at x = 10 and x = 20) by mapped items.
  auto faces = testing::cube_shell(1).faces;
  faces.pop_back();
  auto open = std::make_shared<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "open");
  open->open_shell = topology::make_mesh_only_shell(topology::compress_shell(faces));
  std::string text = exported_text(api::BodyHandle(open));
  text.insert(text.rfind("ENDSEC;"),
              "#9001=CARTESIAN_POINT('',(0.,0.,0.));\n#9002=DIRECTION('',(0.,0.,1.));\n"
              "#9003=DIRECTION('',(1.,0.,0.));\n#9004=AXIS2_PLACEMENT_3D('',#9001,#9002,#9003);\n"
              "#9005=REPRESENTATION_MAP(#9004,#10);\n#9011=CARTESIAN_POINT('',(10.,0.,0.));\n"
              "#9012=AXIS2_PLACEMENT_3D('',#9011,#9002,#9003);\n#9013=CARTESIAN_POINT('',(20.,0.,0.));\n"
              "#9014=AXIS2_PLACEMENT_3D('',#9013,#9002,#9003);\n#9021=MAPPED_ITEM('',#9005,#9012);\n"
              "#9022=MAPPED_ITEM('',#9005,#9014);\n#9030=SHAPE_REPRESENTATION('',(#9021,#9022),#11);\n");
  auto imported = import_step(text);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->notices.size(), 1u);
  EXPECT_EQ(imported->notices[0].code, "surface_body");
  EXPECT_FALSE(imported->notices[0].warning);
  ASSERT_EQ(imported->bodies.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const ImportedBody& b = imported->bodies[k];
    EXPECT_FALSE(b.exact);
    const auto* mesh = b.body.as<api::MeshOnlyBody>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->closed);
    EXPECT_EQ(mesh->mass_properties.volume, 0.0);
    EXPECT_EQ(mesh->reason.rfind("not a closed solid", 0), 0u) << mesh->reason;
    EXPECT_NEAR(mesh->box().min.x, 10.0 * (k + 1), 1e-5);
    // The exact shell kept beside the mesh moved with it.
    const topology::CompressedShell* shell = topology::open_shell_of(*mesh);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->faces.size(), 5u);
    double low = 1e300;
    for (const core::Point3& p : shell->vertices) low = std::min(low, p.x);
    EXPECT_NEAR(low, 10.0 * (k + 1), 1e-9);
  }
}

// A cube of side 2 written as six FACEs of POLY_LOOPs (wound outwards);
// `top_z` lifts the corner (2, 2, 2), bending the top face only.
std::string faceted_cube_file(double top_z) {
  std::string data;
  for (int i = 0; i < 8; ++i) {
    const double z = i == 7 ? top_z : 2.0 * (i >> 2 & 1);
    data += fmt::format("#{}=CARTESIAN_POINT('',({:.1f},{:.1f},{:.4f}));\n", i + 1, 2.0 * (i & 1),
                        2.0 * (i >> 1 & 1), z);
  }
  const char* loops[6] = {"#1,#3,#4,#2", "#5,#6,#8,#7", "#1,#2,#6,#5", "#3,#7,#8,#4", "#1,#5,#7,#3", "#2,#4,#8,#6"};
  for (int f = 1; f <= 6; ++f) {
    data += fmt::format("#1{0}=POLY_LOOP('',({1}));\n#2{0}=FACE_OUTER_BOUND('',#1{0},.T.);\n#3{0}=FACE('',(#2{0}));\n",
                        f, loops[f - 1]);
  }
  data += "#40=CLOSED_SHELL('',(#31,#32,#33,#34,#35,#36));\n#41=FACETED_BREP('',#40);\n";
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
         data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(StepImport, FacetedShellsImportAsPlanarSolids) {
  struct Case {
    double top_z;
    std::size_t faces;
    double volume;
    const char* notice;
  };
  // Lifting one corner of the top by h: the triangle holding it (area 2
  // over the base) adds a wedge of 2 h / 3.
  const Case cases[] = {
      {2.0, 6, 8.0, nullptr},
      {2.5, 7, 8.0 + 2.0 * 0.5 / 3.0,
       "1 faceted face was not flat and was split into flat triangles; the shape is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top_z);
    auto imported = import_step(faceted_cube_file(c.top_z));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    const ImportedBody& b = imported->bodies[0];
    EXPECT_TRUE(b.exact);
    EXPECT_EQ(face_total(b.body), c.faces);
    EXPECT_TRUE(check_validity(b.body).valid);
    const auto mass = body_mass_properties(b.body);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, c.volume, 1e-9 * c.volume);
    if (c.notice == nullptr) {
      EXPECT_TRUE(imported->notices.empty()) << imported->notices.front().message;
    } else {
      ASSERT_EQ(imported->notices.size(), 1u);
      EXPECT_EQ(imported->notices[0].message, c.notice);
    }
  }
}

// A prism of height 2 over the region between the arc of an open conic
// from parameter -1 to 1 and its chord, its base at z = 0: the conic's arcs
// (bottom and top) are PARABOLA or HYPERBOLA edges, its chords POLYLINEs
// through their midpoints, its curved side the conic extruded.
std::string conic_prism_file(bool hyperbola) {
  const double a = 1.5;  // the focal distance, or the semi-axis
  const double b = 1.0;  // the hyperbola's imaginary semi-axis
  const double height = 2.0;
  const double x = hyperbola ? a * std::cosh(1.0) : a;
  const double y = hyperbola ? b * std::sinh(1.0) : 2.0 * a;
  const auto conic = [&](int axis) {
    return hyperbola ? fmt::format("HYPERBOLA('',#{},{:.17g},{:.17g})", axis, a, b)
                     : fmt::format("PARABOLA('',#{},{:.17g})", axis, a);
  };
  std::string data = fmt::format(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
      "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5={0};\n#6=CARTESIAN_POINT('',(0.,0.,{3:.17g}));\n"
      "#7=AXIS2_PLACEMENT_3D('',#6,#2,#3);\n#8={1};\n"
      // A, B below; C, D above; the chords' midpoints.
      "#11=CARTESIAN_POINT('',({2:.17g},{4:.17g},0.));\n#12=CARTESIAN_POINT('',({2:.17g},{5:.17g},0.));\n"
      "#13=CARTESIAN_POINT('',({2:.17g},{4:.17g},{3:.17g}));\n#14=CARTESIAN_POINT('',({2:.17g},{5:.17g},{3:.17g}));\n"
      "#15=CARTESIAN_POINT('',({2:.17g},0.,0.));\n#16=CARTESIAN_POINT('',({2:.17g},0.,{3:.17g}));\n"
      "#21=VERTEX_POINT('',#11);\n#22=VERTEX_POINT('',#12);\n#23=VERTEX_POINT('',#13);\n#24=VERTEX_POINT('',#14);\n"
      "#31=POLYLINE('',(#12,#15,#11));\n#32=POLYLINE('',(#14,#16,#13));\n#33=VECTOR('',#2,{3:.17g});\n"
      "#34=LINE('',#11,#33);\n#35=LINE('',#12,#33);\n"
      // e1 A-B below, e2 C-D above (the conics), e3 B-A, e4 D-C (the
      // chords), e5 A-C, e6 B-D.
      "#41=EDGE_CURVE('',#21,#22,#5,.T.);\n#42=EDGE_CURVE('',#23,#24,#8,.T.);\n#43=EDGE_CURVE('',#22,#21,#31,.T.);\n"
      "#44=EDGE_CURVE('',#24,#23,#32,.T.);\n#45=EDGE_CURVE('',#21,#23,#34,.T.);\n#46=EDGE_CURVE('',#22,#24,#35,.T.);\n"
      "#51=ORIENTED_EDGE('',*,*,#41,.T.);\n#52=ORIENTED_EDGE('',*,*,#41,.F.);\n#53=ORIENTED_EDGE('',*,*,#42,.T.);\n"
      "#54=ORIENTED_EDGE('',*,*,#42,.F.);\n#55=ORIENTED_EDGE('',*,*,#43,.T.);\n#56=ORIENTED_EDGE('',*,*,#43,.F.);\n"
      "#57=ORIENTED_EDGE('',*,*,#44,.T.);\n#58=ORIENTED_EDGE('',*,*,#44,.F.);\n#59=ORIENTED_EDGE('',*,*,#45,.T.);\n"
      "#60=ORIENTED_EDGE('',*,*,#45,.F.);\n#61=ORIENTED_EDGE('',*,*,#46,.T.);\n#62=ORIENTED_EDGE('',*,*,#46,.F.);\n"
      "#71=EDGE_LOOP('',(#51,#55));\n#72=EDGE_LOOP('',(#58,#54));\n#73=EDGE_LOOP('',(#56,#61,#57,#60));\n"
      "#74=EDGE_LOOP('',(#59,#53,#62,#52));\n"
      "#81=FACE_OUTER_BOUND('',#71,.T.);\n#82=FACE_OUTER_BOUND('',#72,.T.);\n#83=FACE_OUTER_BOUND('',#73,.T.);\n"
      "#84=FACE_OUTER_BOUND('',#74,.T.);\n"
      "#91=PLANE('',#4);\n#92=PLANE('',#7);\n#93=DIRECTION('',(0.,1.,0.));\n#94=AXIS2_PLACEMENT_3D('',#15,#3,#93);\n"
      "#95=PLANE('',#94);\n#96=VECTOR('',#2,1.);\n#97=SURFACE_OF_LINEAR_EXTRUSION('',#5,#96);\n"
      "#101=ADVANCED_FACE('',(#81),#91,.F.);\n#102=ADVANCED_FACE('',(#82),#92,.T.);\n"
      "#103=ADVANCED_FACE('',(#83),#95,.T.);\n#104=ADVANCED_FACE('',(#84),#97,.F.);\n"
      "#110=CLOSED_SHELL('',(#101,#102,#103,#104));\n#111=MANIFOLD_SOLID_BREP('prism',#110);\n",
      conic(4), conic(7), x, height, -y, y);
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
         data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Edges on parabolas and hyperbolas, and edges that are polylines, are
// curves the model holds exactly (rational quadratic arcs, degree-1
// splines): the prism reads as one valid solid of its closed-form volume,
// not a mesh-only body that "cannot be represented".
TEST(StepImport, OpenConicAndPolylineEdgesImportExact) {
  struct Case {
    bool hyperbola;
    double volume;  // the region's area times the height 2
  };
  const double sh = std::sinh(1.0);
  const double ch = std::cosh(1.0);
  for (const Case c : {Case{false, 2.0 * 8.0 * 1.5 * 1.5 / 3.0}, Case{true, 2.0 * 1.5 * (sh * ch - 1.0)}}) {
    SCOPED_TRACE(c.hyperbola);
    auto imported = import_step(conic_prism_file(c.hyperbola));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    const ImportedBody& b = imported->bodies[0];
    ASSERT_TRUE(b.exact) << b.body.as<api::MeshOnlyBody>()->reason;
    EXPECT_EQ(face_total(b.body), 4u);
    EXPECT_TRUE(check_validity(b.body).valid);
    const auto mass = body_mass_properties(b.body);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, c.volume, 1e-9 * c.volume);
    EXPECT_TRUE(imported->notices.empty()) << imported->notices.front().message;
  }
}

TEST(StepImport, EdgeCurvesFittedToVertices) {
  const geometry::Curve line = geometry::Line{{0, 0, 0}, {10, 0, 0}};
  // Ends already on the vertices, or a closed edge: unchanged.
  const auto same = fit_edge_curve(line, {0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(geometry::curve_front(same), (core::Point3{0, 0, 0}));
  const auto closed = fit_edge_curve(line, {3, 0, 0}, {3, 0, 0});
  EXPECT_EQ(geometry::curve_back(closed), (core::Point3{10, 0, 0}));
  // Stored from back to front: reversed.
  const auto reversed = fit_edge_curve(line, {10, 0, 0}, {0, 0, 0});
  EXPECT_NEAR(core::magnitude(geometry::curve_front(reversed) - core::Point3{10, 0, 0}), 0.0, 1e-9);
  EXPECT_NEAR(core::magnitude(geometry::curve_back(reversed) - core::Point3{0, 0, 0}), 0.0, 1e-9);
  // Longer than the edge: cut back to the stretch between the vertices.
  const auto cut = fit_edge_curve(line, {2, 0, 0}, {7, 0, 0});
  EXPECT_NEAR(core::magnitude(geometry::curve_front(cut) - core::Point3{2, 0, 0}), 0.0, 1e-9);
  EXPECT_NEAR(core::magnitude(geometry::curve_back(cut) - core::Point3{7, 0, 0}), 0.0, 1e-9);
  // Vertices off the curve: unchanged.
  const auto off = fit_edge_curve(line, {2, 5, 0}, {7, 5, 0});
  EXPECT_EQ(geometry::curve_back(off), (core::Point3{10, 0, 0}));

  // A closed curve, the square (0 0) (10 0) (10 10) (0 10) run round once:
  // an edge to or from its closing point keeps the stretch on its side of
  // the other vertex, in the curve's direction, never the rest of the loop;
  // an edge whose back comes before its front on the curve runs on across
  // the closing point (both vertices inside the curve).
  const geometry::Curve square = geometry::BsplineCurve<core::Point3>{
      geometry::KnotVec{{0, 0, 1, 2, 3, 4, 4}}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}};
  struct Case {
    core::Point3 front;
    core::Point3 back;
    core::Point3 passes;
  };
  const Case cases[] = {
      {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}},
      {{10, 10, 0}, {0, 0, 0}, {0, 10, 0}},
      {{5, 10, 0}, {5, 0, 0}, {0, 5, 0}},
      {{10, 5, 0}, {5, 0, 0}, {0, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.front.x << " " << c.front.y);
    const auto piece = fit_edge_curve(square, c.front, c.back);
    EXPECT_NEAR(core::magnitude(geometry::curve_front(piece) - c.front), 0.0, 1e-9);
    EXPECT_NEAR(core::magnitude(geometry::curve_back(piece) - c.back), 0.0, 1e-9);
    const auto [t0, t1] = geometry::curve_range_tuple(piece);
    EXPECT_NEAR(core::magnitude(geometry::curve_subs(piece, (t0 + t1) / 2) - c.passes), 0.0, 1e-9);
  }

  EXPECT_EQ(points_size({}), 1.0);
  const std::vector<core::Point3> points{{0, 0, 0}, {3, 4, 0}};
  EXPECT_EQ(points_size(points), 5.0);
}

// The size of an imported shell: its vertices' box where that has a
// diagonal, else the box of its geometry, else 1.
TEST(StepImport, ShellSizeFromTheGeometryWhereTheVerticesGiveNone) {
  const auto face_on = [](geometry::Surface surface) {
    topology::CompressedFace face;
    face.boundaries.emplace_back();  // a vertex loop: no edges
    face.surface = std::move(surface);
    return face;
  };
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{1, 2, 3}, 2.0}};
  const geometry::Surface tiny = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 0.01}};
  const geometry::Surface ring = geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3.0, 1.0}};
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    std::vector<core::Point3> vertices;
    std::vector<geometry::Surface> faces;
    double size;
  };
  const Case cases[] = {
      {"vertices with a box", {{0, 0, 0}, {3, 4, 0}}, {ball}, 5.0},
      {"sphere at its pole", {{1, 2, 1}}, {ball}, 4.0 * std::sqrt(3.0)},
      {"small sphere, two vertices at one point", {{0, 0, -0.01}, {0, 0, -0.01}}, {tiny}, 0.02 * std::sqrt(3.0)},
      {"torus without vertices", {}, {ring}, std::sqrt(8.0 * 8.0 * 2.0 + 2.0 * 2.0)},
      {"nothing", {}, {}, 1.0},
      {"plane face without edges", {{0, 0, 0}}, {plane}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    topology::CompressedShell shell;
    shell.vertices = c.vertices;
    for (const geometry::Surface& s : c.faces) shell.faces.push_back(face_on(s));
    EXPECT_NEAR(shell_size(shell), c.size, 1e-12 * c.size);
  }
}

std::string step_file(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
         data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The frame of the round solids below: the origin, z up, x across.
constexpr const char* kRoundFrame =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

// A ball of one face, bounded by a vertex loop at its south pole.
std::string whole_sphere_file(double r) {
  return step_file(kRoundFrame + fmt::format("#5=SPHERICAL_SURFACE('',#4,{0:.17g});\n"
                                             "#6=CARTESIAN_POINT('',(0.,0.,{1:.17g}));\n#7=VERTEX_POINT('',#6);\n"
                                             "#8=VERTEX_LOOP('',#7);\n#9=FACE_BOUND('',#8,.T.);\n"
                                             "#10=ADVANCED_FACE('',(#9),#5,.T.);\n#11=CLOSED_SHELL('',(#10));\n"
                                             "#12=MANIFOLD_SOLID_BREP('',#11);\n",
                                             r, -r));
}

// A torus of one face bounded by its two seam circles, which meet at its
// one vertex on the outer equator.
std::string whole_torus_file(double big, double small) {
  return step_file(kRoundFrame +
                   fmt::format("#5=TOROIDAL_SURFACE('',#4,{0:.17g},{1:.17g});\n"
                               "#6=CARTESIAN_POINT('',({2:.17g},0.,0.));\n#7=VERTEX_POINT('',#6);\n"
                               "#8=CIRCLE('',#4,{2:.17g});\n"
                               "#9=CARTESIAN_POINT('',({0:.17g},0.,0.));\n#10=DIRECTION('',(0.,-1.,0.));\n"
                               "#11=AXIS2_PLACEMENT_3D('',#9,#10,#3);\n#12=CIRCLE('',#11,{1:.17g});\n"
                               "#13=EDGE_CURVE('',#7,#7,#8,.T.);\n#14=EDGE_CURVE('',#7,#7,#12,.T.);\n"
                               "#15=ORIENTED_EDGE('',*,*,#13,.F.);\n#16=ORIENTED_EDGE('',*,*,#14,.T.);\n"
                               "#17=ORIENTED_EDGE('',*,*,#13,.T.);\n#18=ORIENTED_EDGE('',*,*,#14,.F.);\n"
                               "#19=EDGE_LOOP('',(#15,#16,#17,#18));\n#20=FACE_BOUND('',#19,.T.);\n"
                               "#21=ADVANCED_FACE('',(#20),#5,.T.);\n#22=CLOSED_SHELL('',(#21));\n"
                               "#23=MANIFOLD_SOLID_BREP('',#22);\n",
                               big, small, big + small));
}

// A knob turned from a quartic Bezier profile about z, from the origin out
// and back to the axis at (0, 0, 8 k): one face bounded by a vertex loop at
// its top.
constexpr double kKnobProfile[5][2] = {{0.0, 0.0},
                                       {3.139192263455, -1.036083069227},
                                       {6.970500636986, 4.640542736139},
                                       {2.489493184004, 7.11419848798},
                                       {0.0, 8.0}};

std::string turned_knob_file(double k) {
  std::string data = kRoundFrame;
  for (int i = 0; i < 5; ++i) {
    data += fmt::format("#{}=CARTESIAN_POINT('',({:.17g},0.,{:.17g}));\n", 10 + i, k * kKnobProfile[i][0],
                        k * kKnobProfile[i][1]);
  }
  data += fmt::format(
      "#15=B_SPLINE_CURVE_WITH_KNOTS('',4,(#10,#11,#12,#13,#14),.UNSPECIFIED.,.F.,.F.,(5,5),(0.,1.),"
      ".PIECEWISE_BEZIER_KNOTS.);\n#16=AXIS1_PLACEMENT('',#1,#2);\n#17=SURFACE_OF_REVOLUTION('',#15,#16);\n"
      "#18=CARTESIAN_POINT('',(0.,0.,{:.17g}));\n#19=VERTEX_POINT('',#18);\n#20=VERTEX_LOOP('',#19);\n"
      "#21=FACE_BOUND('',#20,.T.);\n#22=ADVANCED_FACE('',(#21),#17,.T.);\n#23=CLOSED_SHELL('',(#22));\n"
      "#24=MANIFOLD_SOLID_BREP('',#23);\n",
      k * 8.0);
  return step_file(data);
}

// The knob's volume pi * integral of x^2 dz over the profile, in closed form
// from the Bernstein coefficients: with x = sum a_i B_i^4 and z' = sum
// 4 (c_{j+1} - c_j) B_j^3, each product B_i^4 B_l^4 B_j^3 integrates to
// C(4,i) C(4,l) C(3,j) / (C(11, i+l+j) 12).
double turned_knob_volume(double k) {
  const auto choose = [](int n, int m) {
    double c = 1.0;
    for (int i = 1; i <= m; ++i) c = c * (n - m + i) / i;
    return c;
  };
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) {
    for (int l = 0; l < 5; ++l) {
      for (int j = 0; j < 4; ++j) {
        const double dz = 4.0 * (kKnobProfile[j + 1][1] - kKnobProfile[j][1]);
        sum += kKnobProfile[i][0] * kKnobProfile[l][0] * dz * choose(4, i) * choose(4, l) * choose(3, j) /
               (choose(11, i + l + j) * 12.0);
      }
    }
  }
  return kPi * sum * k * k * k;
}

// Whole spheres and tori (one vertex, or none, at one point) and a turned
// spline closed at the axis read as exact solids of their closed-form
// volume at any size: the shell's size comes from its geometry, so the
// meshing test samples each at its own scale (at size 1, a sphere of
// radius 7000 passed the grid's cap and was kept as a mesh).
TEST(StepImport, WholeRoundSolidsOfAnySizeImportExact) {
  struct Case {
    std::string name;
    std::string text;
    double volume;
  };
  std::vector<Case> cases;
  for (const double r : {0.01, 0.7, 7.0, 70.0, 700.0, 7000.0, 10000.0}) {
    cases.push_back({fmt::format("sphere {}", r), whole_sphere_file(r), 4.0 / 3.0 * kPi * r * r * r});
    const double big = r * 10.0 / 3.0;
    cases.push_back({fmt::format("torus {} {}", big, r), whole_torus_file(big, r), 2.0 * kPi * kPi * big * r * r});
  }
  for (const double k : {0.01, 1.0, 100.0, 1000.0}) {
    cases.push_back({fmt::format("knob {}", k), turned_knob_file(k), turned_knob_volume(k)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto imported = import_step(c.text);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    const ImportedBody& b = imported->bodies[0];
    ASSERT_TRUE(b.exact) << b.body.as<api::MeshOnlyBody>()->reason;
    EXPECT_TRUE(check_validity(b.body).valid);
    const auto mass = body_mass_properties(b.body);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, c.volume, 1e-9 * c.volume);
    EXPECT_TRUE(imported->notices.empty()) << imported->notices.front().message;
  }
}

TEST(StepImport, RefusalsOfTheWholeFile) {
  auto garbage = import_step_flagged("not a STEP file");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().kind, api::KernelErrorKind::UnreadableInput);
  EXPECT_EQ(garbage.error().message.rfind("STEP parse error: ", 0), 0u) << garbage.error().message;

  const std::string empty =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\n"
      "END-ISO-10303-21;\n";
  auto no_shells = import_step_flagged(empty);
  ASSERT_FALSE(no_shells.has_value());
  EXPECT_EQ(no_shells.error().message, kNoBrepShellsMessage);
  EXPECT_EQ(no_shells.error().hint, std::optional<std::string>(std::string(kNoBrepShellsHint)));
}

TEST(StepImport, ShellsThatCannotBeConverted) {
  auto box = modeling::make_box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(box.has_value());
  std::string text = exported_text(*box);
  // The first face's surface as a value-instance reference: the shell is
  // skipped, and with nothing else in the file the import fails with the
  // warning as its hint.
  const auto at = text.find("ADVANCED_FACE('', (");
  ASSERT_NE(at, std::string::npos);
  const auto line_end = text.find(");", at);
  const auto comma = text.rfind(", #", line_end);
  const auto sense = text.rfind(", .", line_end);
  ASSERT_LT(comma, sense);
  text.replace(comma + 2, 1, "@");
  auto imported = import_step_flagged(text);
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error().message, kNothingConvertedMessage);
  EXPECT_EQ(imported.error().hint,
            std::optional<std::string>("Shell #17: skipped (not implemented: ENTITY is only supported now)"));
}

// A shell whose vertices lie beyond the modelling range in millimetres (a
// 2 mm box read in kilometres, or one corner moved far off) is skipped by
// name, coordinate and range; at the range's edge it is kept.
TEST(StepImport, ShellsOutsideTheModellingRangeAreSkipped) {
  const auto kilometres = [](std::string text) {
    const auto at = text.find(".MILLI.,.METRE.");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, 7, ".KILO.");
    return text;
  };
  const std::string range = " is outside the modelling range (coordinates from -1000000 to 1000000 mm)";
  auto two = modeling::make_box({0, 0, 0}, {2, 2, 2});
  ASSERT_TRUE(two.has_value());
  for (const bool flagged : {false, true}) {
    auto far = flagged ? import_step_flagged(kilometres(testing::exported(*two))) : import_step(kilometres(testing::exported(*two)));
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error().message, kNothingConvertedMessage);
    ASSERT_TRUE(far.error().hint.has_value());
    EXPECT_NE(far.error().hint->find(": skipped (vertex coordinate 2000000.0 mm" + range + ")"), std::string::npos)
        << *far.error().hint;
  }
  // The model reader (opening a file for editing) skips it the same way.
  auto model = import_model(kilometres(testing::exported(*two)), 0.1);
  if (model) {
    bool skipped = false;
    for (const auto& n : model->report.notices) skipped |= n.message.find("vertex coordinate 2000000.0 mm") != std::string::npos;
    EXPECT_TRUE(skipped);
  } else {
    EXPECT_NE(model.error().hint.value_or("").find("vertex coordinate 2000000.0 mm"), std::string::npos);
  }
  auto one = modeling::make_box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(one.has_value());
  auto edge = import_step(kilometres(testing::exported(*one)));
  ASSERT_TRUE(edge.has_value()) << edge.error().message;
  ASSERT_EQ(edge->bodies.size(), 1u);
  EXPECT_NEAR(body_mass_properties(edge->bodies[0].body)->volume, 1e18, 1e6);
}

io::StepModel load_data(const std::string& data) {
  auto model = io::load_step(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
      data + "ENDSEC;\nEND-ISO-10303-21;\n");
  EXPECT_TRUE(model.has_value());
  return model ? std::move(*model) : io::StepModel{};
}

TEST(StepImport, HiddenBodiesAreLeftOut) {
  // Three solids #21-#23 of shells #1-#3; shell #4 of faces #30, #31 (#31
  // through an oriented face), in a surface model #24 with shell #5.
  const std::string solids =
      "#1=CLOSED_SHELL('',());\n#2=CLOSED_SHELL('',());\n#3=CLOSED_SHELL('',());\n"
      "#30=ADVANCED_FACE('',(),#99,.T.);\n#31=ADVANCED_FACE('',(),#99,.T.);\n#32=ORIENTED_FACE('',*,#31,.F.);\n"
      "#4=OPEN_SHELL('',(#30,#32));\n#5=OPEN_SHELL('',());\n"
      "#21=MANIFOLD_SOLID_BREP('',#1);\n#22=MANIFOLD_SOLID_BREP('',#2);\n#23=MANIFOLD_SOLID_BREP('',#3);\n"
      "#24=SHELL_BASED_SURFACE_MODEL('',(#4,#5));\n";
  const auto ids = [](const ImportShellSelection& s) {
    std::vector<std::uint64_t> out;
    for (const auto& item : s.items) out.push_back(item.id);
    return out;
  };
  struct Case {
    const char* name;
    std::string hidden;
    std::vector<std::uint64_t> imported;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"nothing hidden", "", {1, 2, 3, 4, 5}, ""},
      {"one solid", "#40=INVISIBILITY((#22));\n", {1, 3, 4, 5}, "1 body hidden in the source file was not imported"},
      {"a layer", "#41=PRESENTATION_LAYER_ASSIGNMENT('l','',(#21,#23));\n#40=INVISIBILITY((#41));\n", {2, 4, 5},
       "2 bodies hidden in the source file were not imported"},
      {"a styled item in a layer",
       "#42=STYLED_ITEM('',(),#1);\n#41=PRESENTATION_LAYER_ASSIGNMENT('l','',(#42));\n#40=INVISIBILITY((#41));\n",
       {2, 3, 4, 5}, "1 body hidden in the source file was not imported"},
      {"every face", "#40=INVISIBILITY((#30,#31));\n", {1, 2, 3, 5}, "1 body hidden in the source file was not imported"},
      {"the surface model", "#40=INVISIBILITY((#24));\n", {1, 2, 3}, "2 bodies hidden in the source file were not imported"},
      {"everything", "#40=INVISIBILITY((#21,#22,#23,#24));\n", {1, 2, 3, 4, 5},
       "every body in the source file (5) is marked hidden; they were imported anyway"},
  };
  for (const Case& c : cases) {
    const auto selection = select_import_shells(load_data(solids + c.hidden));
    EXPECT_EQ(ids(selection), c.imported) << c.name;
    if (c.notice.empty()) {
      EXPECT_TRUE(selection.notices.empty()) << c.name;
    } else {
      ASSERT_EQ(selection.notices.size(), 1u) << c.name;
      EXPECT_EQ(selection.notices[0].message, c.notice) << c.name;
      EXPECT_EQ(selection.notices[0].warning, c.imported.size() == 5) << c.name;
    }
  }
}

TEST(StepImport, WorkItemsKeepCavitiesOfSolids) {
  const std::string data =
      "#1=CLOSED_SHELL('',());\n#2=CLOSED_SHELL('',());\n#3=CLOSED_SHELL('',());\n#4=CLOSED_SHELL('',());\n"
      "#10=ORIENTED_CLOSED_SHELL('',*,#2,.F.);\n#11=ORIENTED_CLOSED_SHELL('',*,#3,.F.);\n"
      "#12=ORIENTED_CLOSED_SHELL('',*,#99,.F.);\n"
      "#20=BREP_WITH_VOIDS('',#1,(#10,#11));\n#21=BREP_WITH_VOIDS('',#4,(#10));\n";
  auto model = io::load_step(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
      data + "ENDSEC;\nEND-ISO-10303-21;\n");
  ASSERT_TRUE(model.has_value());
  // #20 keeps #2 and #3; #21 would claim #2 again and keeps none.
  const auto items = step_shell_work_items(*model);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[0].cavities, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(items[1].id, 4u);
  EXPECT_TRUE(items[1].cavities.empty());

  model->facets_split_count = 1;
  model->facets_dropped_count = 3;
  model->facets_not_flat_count = 2;
  const auto notices = faceted_shell_notices(*model);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].message,
            "1 faceted face was not flat and was split into flat triangles; 3 zero-area facets were left out; the "
            "shape is unchanged");
  EXPECT_FALSE(notices[0].warning);
  EXPECT_EQ(notices[1].message, "2 faceted faces with holes are not flat and were kept on a best-fit plane");
  EXPECT_TRUE(notices[1].warning);
  EXPECT_EQ(placed_body_name(7, 2, 3), "Shell #7 (2 of 3)");
  EXPECT_EQ(placed_body_name(7, 1, 1), "Shell #7");
}

}  // namespace
}  // namespace lv::adapter
