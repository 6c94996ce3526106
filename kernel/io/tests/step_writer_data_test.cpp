/*
 * Compares the entity ids and the text that the STEP writer gives for small shells and solids.
 * number_step_shapes fixes the ids of a whole model first, and write_step_data then writes the
 * entities in that order through a sink; single shells go through layout_step_shell and
 * write_step_entities instead. Ids 1 to 15 belong to the product, context and unit entities, so
 * shapes start at 16. Because the expected ids are written out as numbers, an entity added to or
 * dropped from any group shifts those after it and fails several tests at once. Other tests cover
 * the side a surface faces, the refusals and the preparation of curves.
 */
#include "kernel/io/step_writer_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/io/tests/step_scan.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::io {
namespace {

using geometry::Curve;
using geometry::Surface;
using topology::CompressedShell;
using topology::CompressedSolid;

// A unit cube moved by x0 along x. Compressed it has 6 faces, 12 edges and 8 vertices, the counts
// on which the expected ids below rest.
CompressedShell cube(double x0 = 0.0) { return topology::compress_shell(topology::testing::box_faces(x0)); }

// A cube of the given side at the origin.
CompressedShell scaled_cube(double side) {
  std::vector<core::Point3> points = topology::testing::unit_cube_points();
  for (core::Point3& p : points) p = core::Point3{p.x * side, p.y * side, p.z * side};
  return topology::compress_shell(topology::testing::PolyhedronBuilder(points).faces(topology::testing::kCubeFaces));
}

// The first shell is the outer boundary and any further ones are written as voids, so their order
// matters.
CompressedSolid solid_of(std::vector<CompressedShell> shells) {
  CompressedSolid solid;
  solid.boundaries = std::move(shells);
  return solid;
}

// Its parameter type is its purpose: a braced list at the call can mix solids and bare shells,
// each converted to a StepShape.
std::vector<StepShape> shapes_of(std::vector<StepShape> shapes) { return shapes; }

// The sink appends to the text it was given. A failed write marks the test as failed but does not
// stop it, so the caller may then compare an incomplete text.
std::string data_text(const StepData& data) {
  std::string text;
  StepSink sink(text);
  EXPECT_TRUE(write_step_data(data, sink)) << sink.error().value_or("");
  return text;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A named function, so that EXPECT_PRED2 can call it and print both texts when the prefix differs.
bool starts_with(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// The uncertainty a file writes is 1e-6 for every model from 0.1 to a
// metre across, past a metre the fit tolerance of the whole model's size
// (here two unit cubes, the second shifted along x): the written curves may
// stand that far off their faces; and under 0.1 across 1e-5 of its size, so
// that a reader does not take its vertices for one.
TEST(StepWriterData, LengthUncertaintyFollowsModelsPastAMetreAndUnderATenth) {
  struct Row {
    double shift;
    double uncertainty;
  };
  // The two cubes together fill a box of shift + 1 by 1 by 1, and this is its diagonal.
  const auto diagonal = [](double shift) { return std::hypot(shift + 1.0, 1.0, 1.0); };
  // At a shift of 900 the size rule would give about 1e-9 * 902 = 9.02e-7, still below 1e-6, so
  // 1e-6 stands. At 5000 it gives about 1e-9 * 5002 = 5.002e-6 and takes over.
  for (const Row& row : {Row{0.0, 1e-6}, Row{900.0, 1e-6}, Row{5000.0, 1e-9 * (diagonal(5000.0) + 1.0)},
                         Row{2e5, 1e-9 * (diagonal(2e5) + 1.0)}}) {
    SCOPED_TRACE(row.shift);
    const auto data = number_step_shapes(shapes_of({solid_of({cube()}), solid_of({cube(row.shift)})}));
    ASSERT_TRUE(data.has_value());
    EXPECT_DOUBLE_EQ(data->length_uncertainty, row.uncertainty);
  }
  struct SmallRow {
    double side;
    double uncertainty;
  };
  const double root3 = std::sqrt(3.0);
  // A cube's diagonal is its side times the root of 3. Side 0.1 has a diagonal of 0.173 and keeps
  // 1e-6, while side 0.05 has 0.0866 and gets 8.66e-7. The rules meet at a diagonal of 0.1, where
  // 1e-5 * 0.1 is 1e-6.
  for (const SmallRow& row : {SmallRow{0.1, 1e-6}, SmallRow{0.05, 1e-5 * 0.05 * root3},
                              SmallRow{1e-4, 1e-5 * 1e-4 * root3}, SmallRow{1e-7, 1e-5 * 1e-7 * root3}}) {
    SCOPED_TRACE(row.side);
    const auto data = number_step_shapes(shapes_of({solid_of({scaled_cube(row.side)})}));
    ASSERT_TRUE(data.has_value());
    // The tolerance is scaled by the expected value, because a fixed one wide enough for the first
    // row would accept nearly anything for the last, which is near 1.7e-12.
    EXPECT_NEAR(data->length_uncertainty, row.uncertainty, 1e-14 * row.uncertainty);
  }
  const auto kept = number_step_shapes(shapes_of({solid_of({cube()})}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(contains(data_text(*kept), "#15 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.0E-6), #12, "));
  // The number stored by the numbering must also reach entity #15: here 1e-5 * 1e-4 *
  // 1.732050807568877.
  const auto small = number_step_shapes(shapes_of({solid_of({scaled_cube(1e-4)})}));
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(
      contains(data_text(*small), "#15 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.732050807568877E-9), #12, "));
}

TEST(StepWriterData, CubeNumbering) {
  const CompressedShell shell = cube();
  // The shell entity itself takes the id passed in, 17, and its parts follow. The last argument
  // chooses between OPEN_SHELL (true) and CLOSED_SHELL (false).
  const auto layout = layout_step_shell(shell, 17, false);
  ASSERT_TRUE(layout.has_value());
  // A square face takes seven ids: the face, its bound, its loop and four oriented edges. Six
  // faces from 18 on therefore end at 59.
  EXPECT_EQ(layout->face_ids, (std::vector<StepId>{18, 25, 32, 39, 46, 53}));
  // Twelve edges at one id each fill 60 to 71, and eight vertices 72 to 79.
  EXPECT_EQ(layout->first_edge_id, 60u);
  EXPECT_EQ(layout->first_vertex_id, 72u);
  // A plane takes five ids: itself, its placement, and the placement's point and two directions.
  // The six fill 80 to 109.
  EXPECT_EQ(layout->surface_ids, (std::vector<StepId>{80, 85, 90, 95, 100, 105}));
  // A line takes four ids: itself, its point, its vector and the vector's direction. The last of
  // twelve starts at 110 + 11 * 4 = 154 and ends at 157, and the eight points then fill 158 to
  // 165.
  EXPECT_EQ(layout->curve_ids.front(), 110u);
  EXPECT_EQ(layout->curve_ids.back(), 154u);
  EXPECT_EQ(layout->first_point_id, 158u);
  EXPECT_EQ(layout->end_id(), 166u);

  auto data = number_step_shapes(shapes_of({solid_of({cube()}), solid_of({cube(5)})}));
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->numbering.size(), 2u);
  // The solid takes 16 and its shell the 149 ids from 17 to 165, 150 in all. The second solid thus
  // starts at 166, and the next free id is 316.
  EXPECT_EQ(std::get<StepSolidNumbering>(data->numbering[0]).solid_id, 16u);
  EXPECT_EQ(std::get<StepSolidNumbering>(data->numbering[1]).solid_id, 166u);
  EXPECT_EQ(step_shape_id_count(data->numbering[0]), 150u);
  EXPECT_EQ(data->next_id, 316u);

  const std::string text = data_text(*data);
  // Entities refer forward to ids not written yet, such as #18 to its plane #80, which is why the
  // ids have to be settled before any text is written.
  EXPECT_PRED2(starts_with, text,
            "#1 = APPLICATION_PROTOCOL_DEFINITION('international standard', 'automotive_design', 2000, #2);\n"
            "#2 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
            "#3 = SHAPE_DEFINITION_REPRESENTATION(#4, #10);\n"
            "#4 = PRODUCT_DEFINITION_SHAPE('','', #5);\n"
            "#5 = PRODUCT_DEFINITION('design','', #6, #9);\n"
            "#6 = PRODUCT_DEFINITION_FORMATION('','', #7);\n"
            "#7 = PRODUCT('','','', (#8));\n"
            "#8 = PRODUCT_CONTEXT('', #2, 'mechanical');\n"
            "#9 = PRODUCT_DEFINITION_CONTEXT('part definition', #2, 'design');\n"
            "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #166), #11);\n"
            "#11 = (\n"
            "    GEOMETRIC_REPRESENTATION_CONTEXT(3) \n"
            "    GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#15))\n"
            "    GLOBAL_UNIT_ASSIGNED_CONTEXT((#12, #13, #14))\n"
            "    REPRESENTATION_CONTEXT('Context #1', '3D Context with UNIT and UNCERTAINTY')\n"
            ");\n"
            "#12 = ( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
            "#13 = ( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
            "#14 = ( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );\n"
            "#15 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.0E-6), #12, 'distance_accuracy_value',"
            "'confusion accuracy');\n"
            "#16 = MANIFOLD_SOLID_BREP('', #17);\n"
            "#17 = CLOSED_SHELL('', (#18, #25, #32, #39, #46, #53));\n"
            "#18 = ADVANCED_FACE('', (#19), #80, .T.);\n"
            "#19 = FACE_BOUND('', #20, .T.);\n"
            "#20 = EDGE_LOOP('', (#21, #22, #23, #24));\n"
            "#21 = ORIENTED_EDGE('', *, *, #60, .T.);\n");
  EXPECT_TRUE(contains(text, "\n#60 = EDGE_CURVE('', #72, #73, #110, .T.);\n"));
  EXPECT_TRUE(contains(text, "\n#72 = VERTEX_POINT('', #158);\n"));
  EXPECT_TRUE(contains(text, "\n#80 = PLANE('', #81);\n"));
  EXPECT_TRUE(contains(text, "\n#110 = LINE('', #111, #112);\n"));
  EXPECT_TRUE(contains(text, "\n#165 = CARTESIAN_POINT('', (0.0, 1.0, 1.0));\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));

  const auto scan = testing::scan_step_text(text);
  // One less than next_id, as ids start at 1.
  EXPECT_EQ(scan.defined.size(), 315u);
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_TRUE(scan.dangling().empty());
  EXPECT_TRUE(scan.bad_numbers.empty());
}

TEST(StepWriterData, SolidsWithVoidsAndOpenShells) {
  // The outer cube fills 16 to 165. Each void then takes 150 ids, one ORIENTED_CLOSED_SHELL and
  // the 149 of its shell, so three shells make 450 ids and the last is 465.
  auto voids = number_step_shapes(shapes_of({solid_of({cube(), cube(5), cube(10)})}));
  ASSERT_TRUE(voids.has_value());
  const auto& numbering = std::get<StepSolidNumbering>(voids->numbering[0]);
  // shell_id names the CLOSED_SHELL, not the ORIENTED_CLOSED_SHELL before it that the solid lists:
  // the solid refers to #166 and #316, which wrap #167 and #317.
  EXPECT_EQ(numbering.shells[1].shell_id, 167u);
  EXPECT_EQ(numbering.shells[2].shell_id, 317u);
  EXPECT_EQ(step_shape_id_count(voids->numbering[0]), 450u);
  const std::string text = data_text(*voids);
  EXPECT_TRUE(contains(text, "#16 = BREP_WITH_VOIDS('', #17, (#166, #316));\n#17 = CLOSED_SHELL('', "));
  EXPECT_TRUE(contains(text, "\n#166 = ORIENTED_CLOSED_SHELL('', *, #167, .F.);\n#167 = CLOSED_SHELL('', (#168, "));
  EXPECT_TRUE(contains(text, "\n#316 = ORIENTED_CLOSED_SHELL('', *, #317, .F.);\n#317 = CLOSED_SHELL('', "));
  const auto scan = testing::scan_step_text(text);
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_EQ(scan.defined.back(), 465u);
  EXPECT_TRUE(scan.dangling().empty());

  auto open = number_step_shapes(shapes_of({cube(), solid_of({cube(3)})}));
  ASSERT_TRUE(open.has_value());
  // A bare shell also takes one entity above the shell, a SHELL_BASED_SURFACE_MODEL, and so as
  // many ids as a solid of the same cube. The representation #10 lists both alike.
  EXPECT_EQ(step_shape_id_count(open->numbering[0]), 150u);
  const std::string open_text = data_text(*open);
  EXPECT_TRUE(contains(open_text, "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #166), #11);\n"));
  EXPECT_TRUE(contains(open_text, "\n#16 = SHELL_BASED_SURFACE_MODEL('', (#17));\n#17 = OPEN_SHELL('', (#18, "));
  EXPECT_TRUE(contains(open_text, "\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));
  EXPECT_TRUE(testing::scan_step_text(open_text).ids_consecutive_from(1));
}

TEST(StepWriterData, FaceForms) {
  // A face without loops on a sphere.
  CompressedShell ball;
  ball.faces.push_back(
      {{}, true, geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 2.0}, core::Matrix4::identity(), true}});
  const auto layout = layout_step_shell(ball, 17, false);
  ASSERT_TRUE(layout.has_value());
  // A STEP face needs a bound, so a face without loops gets a VERTEX_LOOP around one point of its
  // surface, at parameters (0, 0). Bound, loop, vertex and point take 19 to 22, which puts the
  // sphere at 23; its five ids end at 27.
  EXPECT_EQ(layout->surface_ids.front(), 23u);
  EXPECT_EQ(layout->end_id(), 28u);
  std::string text;
  StepSink sink(text);
  ASSERT_TRUE(write_step_entities(*layout, sink));
  EXPECT_PRED2(starts_with, text,
            "#17 = CLOSED_SHELL('', (#18));\n"
            "#18 = ADVANCED_FACE('', (#19), #23, .T.);\n"
            "#19 = FACE_BOUND('', #20, .T.);\n"
            "#20 = VERTEX_LOOP('', #21);\n"
            "#21 = VERTEX_POINT('', #22);\n"
            "#22 = POINT_ON_SURFACE('', #23, 0.0, 0.0);\n"
            "#23 = SPHERICAL_SURFACE('', #24, 2.0);\n");

  // A reversed planar face: same_sense and every bound .F.; a loop of one
  // closed edge lists one oriented edge. The closed edge is its circle, with
  // the circle in the plane's coordinates as its one parameter-space curve
  // (both loops use it).
  CompressedShell disc;
  disc.vertices = {{1, 0, 0}};
  disc.edges.push_back({{0, 0}, Curve{geometry::nurbs_unit_circle()}});
  // Two loops of the same closed edge, one along it and one against it, on a face whose
  // orientation is false.
  disc.faces.push_back({{{{0, true}}, {{0, false}}}, false, geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
  const auto disc_layout = layout_step_shell(disc, 17, true);
  ASSERT_TRUE(disc_layout.has_value());
  // The sink still writes into this string, so clearing it is enough to use the same sink for the
  // next shell.
  text.clear();
  ASSERT_TRUE(write_step_entities(*disc_layout, sink));
  // The reversal shows on the face and on its bounds, while the oriented edges keep the flags of
  // the loops, .T. and .F. as given. The closed edge names the vertex #26 at both ends.
  EXPECT_PRED2(starts_with, text,
               "#17 = OPEN_SHELL('', (#18));\n"
               "#18 = ADVANCED_FACE('', (#19, #22), #27, .F.);\n"
               "#19 = FACE_BOUND('', #20, .F.);\n"
               "#20 = EDGE_LOOP('', (#21));\n"
               "#21 = ORIENTED_EDGE('', *, *, #25, .T.);\n"
               "#22 = FACE_BOUND('', #23, .F.);\n"
               "#23 = EDGE_LOOP('', (#24));\n"
               "#24 = ORIENTED_EDGE('', *, *, #25, .F.);\n"
               "#25 = EDGE_CURVE('', #26, #26, #32, .T.);\n"
               "#26 = VERTEX_POINT('', #45);\n"
               "#27 = PLANE('', #28);\n");
  EXPECT_TRUE(contains(text, "\n#32 = SURFACE_CURVE('', #33, (#38), .CURVE_3D.);\n#33 = CIRCLE('', #34, 1.0);\n"));
  // The shell's parameter-space curves share one context, after the edges'
  // curves.
  EXPECT_TRUE(contains(text, "\n#38 = PCURVE('', #27, #39);\n#39 = DEFINITIONAL_REPRESENTATION('', (#40), #44);\n"));
  EXPECT_TRUE(contains(text, "\n#40 = CIRCLE('', #41, 1.0);\n#41 = AXIS2_PLACEMENT_2D('', #42, #43);\n"));
  EXPECT_TRUE(contains(text, "\n#44 = (\n    GEOMETRIC_REPRESENTATION_CONTEXT(2)\n    PARAMETRIC_REPRESENTATION_CONTEXT()\n"
                             "    REPRESENTATION_CONTEXT('2D SPACE', '')\n);\n#45 = CARTESIAN_POINT("));
  // The context follows the last curve entity (#43) and comes before the vertex points, here the
  // single one at 45. The cube above has no such entity, since its edges are written as plain
  // lines, and its points follow the curves directly.
  EXPECT_EQ(disc_layout->pcurve_context_id, 44u);
  EXPECT_EQ(disc_layout->end_id(), 46u);
}

TEST(StepWriterData, SurfaceSides) {
  // Turns the segment from a to b about the z axis. At (2, 0, 0) an upward line runs along z and
  // the turn along y, and z cross y is -x, towards the axis. Running the line downwards or
  // exchanging the parameters flips that to +x, the outward side a STEP cylinder faces.
  const auto rev = [](core::Point3 a, core::Point3 b, bool orientation) {
    return Surface{geometry::RevolutionSurface{
        geometry::RevolvedCurve{geometry::Line{a, b}, {{0, 0, 0}, {0, 0, 1}}}, core::Matrix4::identity(), orientation}};
  };
  // The same lines as curves in the parameters of the plane y = 0 (u along
  // x, v along z): written as the cylinder or cone they stand for, and
  // facing as that one does.
  const auto rev_in_plane = [](core::Point2 a, core::Point2 b, bool orientation) {
    // A point (u, v) of this plane is (u, 0, v) in space, so the line from {2, 0} to {2, 5} is the
    // one from (2, 0, 0) to (2, 0, 5) used above and must get the same answer.
    const Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const geometry::ParameterCurve profile{geometry::Line2D{a, b}, geometry::Box<Surface>(plane)};
    return Surface{geometry::RevolutionSurface{geometry::RevolvedCurve{Curve{profile}, {{0, 0, 0}, {0, 0, 1}}},
                                               core::Matrix4::identity(), orientation}};
  };
  const auto sphere = [](core::Matrix4 m, bool orientation) {
    return Surface{geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}, m, orientation}};
  };
  struct Case {
    const char* name;
    Surface surface;
    bool natural;
  };
  // For true spheres a mirroring transform counts like a false orientation: the scale (-1, 1, 1)
  // with true gives false. The line on the axis sweeps neither cylinder nor cone, and the scale
  // (1, 1, 2) leaves no sphere; both give true, the latter even though its orientation is false.
  const Case cases[] = {
      {"plane", geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
      // A line running up the axis turns its normal towards the axis.
      {"cylinder, line upwards", rev({2, 0, 0}, {2, 0, 5}, true), false},
      {"cylinder, line downwards", rev({2, 0, 5}, {2, 0, 0}, true), true},
      {"cylinder, parameters exchanged", rev({2, 0, 0}, {2, 0, 5}, false), true},
      {"cone, line upwards", rev({1, 0, 0}, {3, 0, 2}, true), false},
      {"cone, line downwards", rev({3, 0, 2}, {1, 0, 0}, true), true},
      {"other revolution", rev({0, 0, 0}, {0, 0, 4}, true), true},
      {"cylinder from a plane's line upwards", rev_in_plane({2, 0}, {2, 5}, true), false},
      {"cylinder from a plane's line downwards", rev_in_plane({2, 5}, {2, 0}, true), true},
      {"cone from a plane's line upwards", rev_in_plane({1, 0}, {3, 2}, true), false},
      {"cone from a plane's line downwards", rev_in_plane({3, 2}, {1, 0}, true), true},
      {"sphere", sphere(core::Matrix4::identity(), true), true},
      {"sphere reversed", sphere(core::Matrix4::identity(), false), false},
      {"mirrored sphere", sphere(core::Matrix4::from_nonuniform_scale(-1, 1, 1), true), false},
      {"squashed sphere", sphere(core::Matrix4::from_nonuniform_scale(1, 1, 2), false), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_surface_natural_sense(c.surface), c.natural);
  }
}

// Two cubes, the second placed twice: the first is listed by #10 itself,
// the second only through its copies, written once after the shapes with
// the identity frame, its representation and map, then each copy's
// MAPPED_ITEM and frame, ids rising without a gap.
TEST(StepWriterData, PlacedCopies) {
  // Each copy holds the index of its shape, a location, an axis and a reference direction. The
  // first copy sits at the identity frame and still gets a MAPPED_ITEM of its own.
  std::vector<StepInstance> copies{{1, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {1, {10, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  auto data = number_step_shapes(shapes_of({solid_of({cube()}), solid_of({cube(5)})}), copies);
  ASSERT_TRUE(data.has_value());
  // The two solids end at 315. The shared identity frame takes 316 to 319, the representation and
  // map of the copied solid 320 and 321, and each copy five ids: its MAPPED_ITEM and a frame of
  // four. Hence 322, 327 and next_id 332.
  EXPECT_EQ(data->instance_numbering.origin_id, 316u);
  // One entry for each shape, 0 for the one without copies. The entry is the id of the
  // representation; the REPRESENTATION_MAP is the id after it.
  EXPECT_EQ(data->instance_numbering.map_ids, (std::vector<StepId>{0, 320}));
  EXPECT_EQ(data->instance_numbering.instance_ids, (std::vector<StepId>{322, 327}));
  EXPECT_EQ(data->next_id, 332u);
  const std::string text = data_text(*data);
  EXPECT_TRUE(contains(text, "\n#10 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#16, #322, #327), #11);\n"));
  EXPECT_TRUE(contains(text, "\n#166 = MANIFOLD_SOLID_BREP('', #167);\n"));
  EXPECT_TRUE(contains(text, "\n#316 = AXIS2_PLACEMENT_3D('', #317, #318, #319);\n"
                             "#317 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"
                             "#318 = DIRECTION('', (0.0, 0.0, 1.0));\n"
                             "#319 = DIRECTION('', (1.0, 0.0, 0.0));\n"
                             "#320 = ADVANCED_BREP_SHAPE_REPRESENTATION('', (#166, #316), #11);\n"
                             "#321 = REPRESENTATION_MAP(#316, #320);\n"
                             "#322 = MAPPED_ITEM('', #321, #323);\n"))
      << text;
  EXPECT_TRUE(text.ends_with("#327 = MAPPED_ITEM('', #321, #328);\n"
                             "#328 = AXIS2_PLACEMENT_3D('', #329, #330, #331);\n"
                             "#329 = CARTESIAN_POINT('', (10.0, 0.0, 0.0));\n"
                             "#330 = DIRECTION('', (0.0, 0.0, 1.0));\n"
                             "#331 = DIRECTION('', (0.0, 1.0, 0.0));\n"))
      << text;
  const auto scan = testing::scan_step_text(text);
  EXPECT_TRUE(scan.ids_consecutive_from(1));

  // No copies: the file of the shapes alone, byte for byte.
  auto plain = number_step_shapes(shapes_of({solid_of({cube()}), solid_of({cube(5)})}));
  auto none = number_step_shapes(shapes_of({solid_of({cube()}), solid_of({cube(5)})}), {});
  ASSERT_TRUE(plain.has_value() && none.has_value());
  EXPECT_EQ(data_text(*plain), data_text(*none));

  // A copy must name a solid; a non-finite frame fails the writing.
  const auto copy_of = [](std::size_t shape, core::Point3 at = {}) {
    StepInstance copy;
    copy.shape = shape;
    copy.location = at;
    return copy;
  };
  // Index 1 is one past the single shape. In the next line index 0 exists but is an open shell,
  // which is refused with the same message.
  EXPECT_EQ(number_step_shapes(shapes_of({solid_of({cube()})}), {copy_of(1)}).error(), kBadInstanceMessage);
  EXPECT_EQ(number_step_shapes(shapes_of({cube(), solid_of({cube(3)})}), {copy_of(0)}).error(), kBadInstanceMessage);
  // The numbering does not look at coordinates, so a NaN location passes it and comes to light
  // when the number is written: the write returns false and the sink keeps the error.
  auto bad = number_step_shapes(shapes_of({solid_of({cube()})}), {copy_of(0, {std::nan(""), 0, 0})});
  ASSERT_TRUE(bad.has_value());
  std::string out;
  StepSink sink(out);
  EXPECT_FALSE(write_step_data(*bad, sink));
  EXPECT_TRUE(sink.error().has_value());
}

TEST(StepWriterData, Refusals) {
  CompressedShell empty;
  EXPECT_EQ(layout_step_shell(empty, 17, false).error(), kShellWithoutFacesMessage);
  CompressedShell stray_vertex = cube();
  // The cube's vertices are 0 to 7, so 8 is the first index out of range; for its edges, further
  // down, it is 12.
  stray_vertex.edges[3].vertices[1] = 8;
  EXPECT_FALSE(layout_step_shell(stray_vertex, 17, false).has_value());
  CompressedShell stray_edge = cube();
  stray_edge.faces[2].boundaries[0][1].index = 12;
  EXPECT_FALSE(layout_step_shell(stray_edge, 17, false).has_value());

  EXPECT_EQ(number_step_shapes(shapes_of({solid_of({cube()}), solid_of({})})).error(), kEmptySolidMessage);
  // An empty shell is refused as a void too, not only as the outer boundary.
  EXPECT_EQ(number_step_shapes(shapes_of({solid_of({cube(), empty})})).error(), kShellWithoutFacesMessage);

  // A writer's failure text is the file's failure, and no text is returned.
  CompressedShell point = cube();
  // A line between two equal points has no direction, and scaling its zero vector to unit length
  // gives NaN. Edge 0's curve starts at 110, and the direction is its fourth entity, hence #113 in
  // the message.
  point.edges[0].curve = geometry::Line{{0, 0, 0}, {0, 0, 0}};
  auto data = number_step_shapes(shapes_of({solid_of({point})}));
  ASSERT_TRUE(data.has_value());
  StepHeader header{"n", "t", {}, {}, "Lumovessa", "", "AUTOMOTIVE_DESIGN"};
  const auto file = write_step_file(header, *data);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "cannot write STEP: entity #113 would hold the number NaN, which is not finite");
}

TEST(StepWriterData, WholeFile) {
  auto data = number_step_shapes(shapes_of({solid_of({cube()})}));
  ASSERT_TRUE(data.has_value());
  const StepHeader header{"it's", "2024-03-05 07:08:09", {}, {}, "Lumovessa", "", "AUTOMOTIVE_DESIGN"};
  const auto file = write_step_file(header, *data);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->substr(0, 14), "ISO-10303-21;\n");
  // The apostrophe in the name is doubled as STEP strings require, and the empty author and
  // organisation lists are written as a list of one empty string.
  EXPECT_TRUE(contains(*file, "FILE_NAME('it''s', '2024-03-05 07:08:09', (''), (''), 'Lumovessa', 'Lumovessa', '');\n"
                              "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n#1 = "));
  EXPECT_TRUE(file->ends_with("\n#165 = CARTESIAN_POINT('', (0.0, 1.0, 1.0));\nENDSEC;\nEND-ISO-10303-21;\n"));
}

TEST(StepWriterData, CurvesPreparedForExport) {
  const Surface plane = geometry::Plane{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const geometry::ParameterCurve pc{geometry::Line2D{{0, 0}, {1, 1}}, plane};
  // The plane maps (u, v) to (2u, 2v, 0), so the parameter line ends at (2, 2, 0), the last
  // control point with weight 1. The result is kept in a variable because n points into it.
  const Curve nurbs = curve_for_step_export(Curve{pc});
  const auto* n = std::get_if<geometry::NurbsCurve>(&static_cast<const Curve::variant&>(nurbs));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->control_points.size(), 17u);
  EXPECT_EQ(n->control_points.back(), (core::Vector4{2, 2, 0, 1}));

  const Curve line = geometry::Line{{0, 0, 0}, {1, 0, 0}};
  // The leader and both boundary curves are parameter curves. Preparing the intersection curve
  // turns the leader into a NURBS curve, as for a parameter curve on its own, and drops both
  // boundaries. A plain line passes through as a line.
  const Curve ic = geometry::IntersectionCurve{plane, plane, Curve{pc}, pc, pc};
  const Curve prepared = curve_for_step_export(ic);
  const auto& p = std::get<geometry::IntersectionCurve>(static_cast<const Curve::variant&>(prepared));
  EXPECT_FALSE(p.boundary0.has_value());
  EXPECT_FALSE(p.boundary1.has_value());
  EXPECT_TRUE(std::holds_alternative<geometry::NurbsCurve>(static_cast<const Curve::variant&>(*p.leader)));
  EXPECT_TRUE(std::holds_alternative<geometry::Line>(static_cast<const Curve::variant&>(curve_for_step_export(line))));
}

}  // namespace
}  // namespace lv::io
