/*
 * Checks how loading a STEP file turns faces bounded by POLY_LOOPs into planar faces on shared
 * edges, first through whole files and then through the single steps. The file tests build a cube
 * as text, load it and follow references from shell to face, bound and loop. The step tests fill a
 * StepModel by hand and run collecting, welding and the splitting of T-junctions in that order,
 * since each takes the result of the one before. The last tests give the triangulation plain point
 * lists with a normal and compare signed areas and triangle counts.
 */
#include "kernel/io/faceted_shells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/io/step_load.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

namespace st = step_types;
using core::Point3;
using core::Vector3;
using test::step_file;

// A unit cube of six FACEs bounded by POLY_LOOPs wound outwards: points #1-#8
// (#(1 + x + 2y + 4z)), loops #11-#16, bounds #21-#26, faces #31-#36, shell
// #40. `top_z` moves corner #8 (1, 1, 1) up, bending the three faces at it.
// `extra` is appended to the DATA section; `shell_faces` replaces the list.
std::string faceted_cube(double top_z = 1.0, const std::string& extra = "",
                         const std::string& shell_faces = "#31,#32,#33,#34,#35,#36") {
  // The bits of i are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z. So i = 6 becomes #7
  // at (0, 1, 1), and i = 7 becomes #8, the corner that top_z moves.
  std::string data;
  for (int i = 0; i < 8; ++i) {
    const double z = i == 7 ? top_z : (i >> 2 & 1);
    // The dot after the digit makes x and y STEP reals; std::to_string of the double z already
    // writes one.
    data += "#" + std::to_string(i + 1) + "=CARTESIAN_POINT(''," + "(" + std::to_string(i & 1) + ".," +
            std::to_string(i >> 1 & 1) + ".," + std::to_string(z) + "));\n";
  }
  // In order: bottom, top, y = 0, y = 1, x = 0, x = 1. Neighbouring loops run through their common
  // edge in opposite directions, which the count of oriented edges relies on.
  const char* loops[6] = {"#1,#3,#4,#2", "#5,#6,#8,#7", "#1,#2,#6,#5", "#3,#7,#8,#4", "#1,#5,#7,#3", "#2,#4,#8,#6"};
  for (int f = 0; f < 6; ++f) {
    const std::string n = std::to_string(f + 1);
    // The ids are joined as text, "#1" and the face digit, so the first loop is #11. This works
    // for single digits only.
    data += "#1" + n + "=POLY_LOOP('',(" + loops[f] + "));\n";
    data += "#2" + n + "=FACE_OUTER_BOUND('',#1" + n + ",.T.);\n";
    data += "#3" + n + "=FACE('',(#2" + n + "));\n";
  }
  // Records passed in `extra` must use ids that are still free. One above #41 also moves the first
  // id given to created records.
  data += "#40=CLOSED_SHELL('',(" + shell_faces + "));\n#41=FACETED_BREP('',#40);\n" + extra;
  return step_file(data);
}

StepModel load_shells(const std::string& text) {
  // A failed load is reported here, and an empty model is returned so that the caller still has
  // something to query.
  auto model = load_step(text);
  EXPECT_TRUE(model.has_value());
  return model ? std::move(*model) : StepModel{};
}

std::vector<std::uint64_t> shell_faces(const StepModel& model, std::uint64_t shell) {
  std::vector<std::uint64_t> out;
  // The shell must exist in the model, as the found pointer is used directly. The ids come out in
  // the shell's own order, which several tests compare.
  for (const auto& f : model.closed_shell.find(shell)->cfs_faces) out.push_back(f.reference_id());
  return out;
}

TEST(FacetedShells, FlatCubeBecomesSixPlanarFacesOnSharedEdges) {
  const StepModel model = load_shells(faceted_cube());
  for (std::uint64_t face = 31; face <= 36; ++face) {
    const st::FaceSurfaceHolder* record = model.advanced_face.find(face);
    ASSERT_NE(record, nullptr) << face;
    EXPECT_TRUE(model.plane.contains(record->face_geometry.reference_id()));
    ASSERT_EQ(record->bounds.size(), 1u);
    // Bounds and loops keep the ids they had in the file: face #31 still has bound #21, and edge
    // loop #11 replaces the POLY_LOOP of that number.
    EXPECT_EQ(record->bounds[0].reference_id(), face - 10);
    EXPECT_EQ(model.edge_loop.find(face - 20)->edge_list.size(), 4u);
  }
  // Six faces of four edges make 24 uses, and each of the 12 edges is shared by two faces. More
  // than 12 would mean that neighbours got separate copies.
  EXPECT_EQ(model.edge_curve.size(), 12u);
  EXPECT_EQ(model.vertex_point.size(), 8u);
  // Every edge is used once in each direction.
  EXPECT_EQ(model.oriented_edge.size(), 24u);
  EXPECT_EQ(shell_faces(model, 40), (std::vector<std::uint64_t>{31, 32, 33, 34, 35, 36}));
  // The counters are added only to check them together; the sum is zero when none of them counted
  // anything.
  EXPECT_EQ(model.facets_split_count + model.facets_not_flat_count + model.facets_dropped_count, 0u);
  // The first created record takes the id after the file's largest.
  EXPECT_TRUE(model.direction.contains(42));
}

TEST(FacetedShells, BentFacesAreReplacedByTrianglesInTheirShells) {
  const StepModel model = load_shells(faceted_cube(1.25));
  // Only the top face leaves its plane (the side faces at the corner stay
  // in x = 1 and y = 1).
  EXPECT_EQ(model.facets_split_count, 1u);
  EXPECT_EQ(model.facets_not_flat_count, 0u);
  const auto faces = shell_faces(model, 40);
  // Five flat faces and two triangles.
  ASSERT_EQ(faces.size(), 7u);
  // The flat faces keep their place; the bent one gives two triangles.
  EXPECT_EQ(faces[0], 31u);
  // The file's largest id is #41, so a larger one marks a face created during loading. Both
  // triangles stand where #32 was, and #33 follows them.
  EXPECT_GT(faces[1], 41u);
  EXPECT_GT(faces[2], 41u);
  EXPECT_EQ(faces[3], 33u);
  EXPECT_FALSE(model.advanced_face.contains(32));
  for (const std::uint64_t f : faces) {
    const st::FaceSurfaceHolder* record = model.advanced_face.find(f);
    ASSERT_NE(record, nullptr);
    const auto* loop = model.edge_loop.find(model.face_bound.find(record->bounds[0].reference_id())->bound.reference_id());
    // The same test on the id tells the two kinds apart: created faces have three edges, faces
    // from the file four.
    EXPECT_EQ(loop->edge_list.size(), f > 41 ? 3u : 4u);
  }
}

TEST(FacetedShells, OrientedFaceEntriesKeepTheirSenseOnEachTriangle) {
  const StepModel model =
      load_shells(faceted_cube(1.25, "#50=ORIENTED_FACE('back',*,#32,.F.);\n", "#31,#50,#33,#34,#35,#36"));
  // The shell names #50 instead of #32, so the split has to be carried through the oriented face:
  // each triangle gets an oriented face of its own.
  const auto faces = shell_faces(model, 40);
  ASSERT_EQ(faces.size(), 7u);
  for (const std::size_t i : {1u, 2u}) {
    const st::OrientedFaceHolder* o = model.oriented_face.find(faces[i]);
    ASSERT_NE(o, nullptr);
    // The .F. of #50 has to be on both copies; a triangle without it would face the other way from
    // the face it came from.
    EXPECT_FALSE(o->orientation);
    EXPECT_EQ(o->name, "back");
    EXPECT_TRUE(model.advanced_face.contains(o->face_element.reference_id()));
  }
}

TEST(FacetedShells, FacesWithoutAreaLeaveTheirShellsUnlessTheyHaveOtherBounds) {
  // #9 welds onto #1, so loop #17 keeps two vertices.
  const std::string sliver =
      "#9=CARTESIAN_POINT('',(1.E-9,0.,0.));\n#17=POLY_LOOP('',(#1,#2,#9));\n"
      "#27=FACE_BOUND('',#17,.T.);\n";
  const StepModel dropped = load_shells(faceted_cube(1.0, sliver + "#37=FACE('',(#27));\n", "#31,#32,#33,#34,#35,#36,#37"));
  // Two vertices enclose no area, so face #37 is counted and taken out of the shell, while the six
  // cube faces keep their order.
  EXPECT_EQ(dropped.facets_dropped_count, 1u);
  EXPECT_EQ(shell_faces(dropped, 40), (std::vector<std::uint64_t>{31, 32, 33, 34, 35, 36}));
  EXPECT_FALSE(dropped.edge_loop.contains(17));

  // Face #38 has the same flat loop and a second bound on an EDGE_LOOP, which is not one of the
  // polygon loops. That bound keeps the face in the shell, although no planar face is made from
  // it.
  const StepModel kept = load_shells(faceted_cube(
      1.0, sliver + "#28=FACE_BOUND('',#29,.T.);\n#29=EDGE_LOOP('',());\n#38=FACE('',(#27,#28));\n",
      "#31,#32,#33,#34,#35,#36,#38"));
  EXPECT_EQ(kept.facets_dropped_count, 0u);
  EXPECT_EQ(shell_faces(kept, 40).size(), 7u);
  EXPECT_FALSE(kept.advanced_face.contains(38));
}

TEST(FacetedShells, AdvancedFaceOnItsPlaneKeepsItsSurface) {
  // Face #33 (y = 0) rewritten as an ADVANCED_FACE on the plane y = 0, and a
  // bent one on a plane it leaves is kept on its own plane and counted.
  const std::string plane =
      "#60=CARTESIAN_POINT('',(0.,0.,0.));\n#61=DIRECTION('',(0.,-1.,0.));\n"
      "#62=AXIS2_PLACEMENT_3D('',#60,#61,$);\n#63=PLANE('',#62);\n#64=ADVANCED_FACE('',(#23),#63,.T.);\n";
  // #64 takes the place of #33 in the shell and uses the same bound #23. The plane's normal (0,
  // -1, 0) agrees with the winding of that loop.
  const StepModel model = load_shells(faceted_cube(1.0, plane, "#31,#32,#64,#34,#35,#36"));
  const st::FaceSurfaceHolder* face = model.advanced_face.find(64);
  ASSERT_NE(face, nullptr);
  // The plane given in the file is reused, so no second plane is put in its place.
  EXPECT_EQ(face->face_geometry.reference_id(), 63u);
  EXPECT_EQ(model.facets_not_flat_count + model.facets_split_count, 0u);
}

TEST(FacetedShells, FilesWithoutPolyLoopsAreLeftAlone) {
  const StepModel model = load_shells(step_file("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CLOSED_SHELL('',());\n"));
  EXPECT_EQ(model.advanced_face.size(), 0u);
  // No direction was created either, so the conversion left no helper records behind.
  EXPECT_EQ(model.direction.size(), 0u);
}

// ---- Welding, loops and T-junctions -------------------------------------------------

struct LoopFixture {
  // A model holding only points and polygon loops, for running the steps without a file. Add the
  // points and loops before calling welded, which reads the model as it is at that moment.
  StepModel model;
  void point(std::uint64_t id, double x, double y, double z = 0.0) {
    model.cartesian_point.insert_or_assign(id, st::CartesianPointHolder{{}, st::RealList{x, y, z}});
  }
  void loop(std::uint64_t id, std::vector<std::uint64_t> ids) { model.poly_loops.insert_or_assign(id, std::move(ids)); }
  WeldedLoops welded(double t) {
    const FacetPointMap points = collect_loop_points(model);
    return weld_loops(model, weld_points(points, t));
  }
};

TEST(FacetedShells, WeldedLoopsCollapseRepeatsAndRefuseDegenerateCycles) {
  LoopFixture f;
  f.point(1, 0, 0);
  f.point(2, 1, 0);
  f.point(3, 1, 1);
  f.point(4, 0, 1);
  f.point(5, 1.0 + 5e-7, 0);  // within 1e-6 of #2
  f.loop(10, {1, 2, 3, 4, 1});         // closing point repeated
  f.loop(11, {1, 2, 5});               // #5 welds to #2: two vertices
  f.loop(12, {1, 2, 4, 3, 2});         // passes #2 twice
  f.loop(13, {1, 2, 99});              // unknown point
  f.loop(14, {1, 5, 5, 3});            // consecutive repeats collapse
  // Vertices are named after welding, so #5 appears as #2. Loop 10 loses its repeated closing
  // point. Loop 12 comes back to #2 after other vertices, which is no simple cycle and leaves it
  // without a value.
  const WeldedLoops loops = f.welded(1e-6);
  EXPECT_EQ(loops.at(10), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_FALSE(loops.at(11).has_value());
  EXPECT_FALSE(loops.at(12).has_value());
  EXPECT_FALSE(loops.at(13).has_value());
  // The loop 1, 5, 5, 3 first becomes 1, 2, 2, 3 and then 1, 2, 3, which is just enough vertices
  // to keep it.
  EXPECT_EQ(loops.at(14), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(FacetedShells, TJunctionVerticesAreInsertedIntoTheLongEdge) {
  LoopFixture f;
  // A 2 x 2 square beside two 1 x 1 squares; #6 = (2, 1) lies on the big
  // square's right side.
  f.point(1, 0, 0);
  f.point(2, 2, 0);
  f.point(3, 2, 2);
  f.point(4, 0, 2);
  f.point(5, 3, 0);
  f.point(6, 2, 1);
  f.point(7, 3, 1);
  f.point(8, 3, 2);
  f.loop(10, {1, 2, 3, 4});
  f.loop(11, {2, 5, 7, 6});
  f.loop(12, {6, 7, 8, 3});
  WeldedLoops loops = f.welded(1e-6);
  const FacetPointMap points = collect_loop_points(f.model);
  // The loops are changed in place, and the result lists pairs of loop and inserted vertex. Here
  // #6 goes between #2 and #3 of loop 10, so its long side now has the same two edges as the small
  // squares.
  const InsertedVertices inserted = split_t_junctions(loops, points, 1e-6);
  EXPECT_EQ(loops.at(10), (std::vector<std::uint64_t>{1, 2, 6, 3, 4}));
  EXPECT_EQ(inserted, (InsertedVertices{{10, 6}}));
  EXPECT_EQ(loops.at(11)->size(), 4u);

  // A vertex exactly t from an edge end is not inserted.
  LoopFixture g;
  g.point(1, 0, 0);
  g.point(2, 4, 0);
  g.point(3, 0, 4);
  g.point(4, 0.5, 0);
  g.point(5, 0.5, -1);
  g.loop(10, {1, 2, 3});
  g.loop(11, {1, 4, 5});
  // Welding uses 1e-9 so that #1 and #4, just 0.5 apart, remain two vertices. The split then runs
  // with 0.5, which puts #4 exactly at the limit from #1.
  WeldedLoops near = g.welded(1e-9);
  EXPECT_TRUE(split_t_junctions(near, collect_loop_points(g.model), 0.5).empty());
  EXPECT_EQ(near.at(10)->size(), 3u);
}

TEST(FacetedShells, LengthScaleAndTolerances) {
  StepModel model;
  model.length_units.insert_or_assign(1, SiFactor{0.001});  // millimetre
  model.length_units.insert_or_assign(2, SiFactor{1.0});    // metre
  model.unit_measures.insert_or_assign(3, UnitMeasure{25.4, 1});
  model.length_units.insert_or_assign(4, ConversionBased{3});  // inch
  // Units alone do not count: without a context that names one, the scale stays at 1.
  EXPECT_EQ(faceted_length_scale(model), 1.0);
  // The plane-angle unit #9 is not a length unit; the next one is taken.
  model.unit_contexts.insert_or_assign(10, std::vector<std::uint64_t>{9, 2});
  // The scale is the number of millimetres in one length unit: 1.0 / 0.001 = 1000 for the metre.
  EXPECT_DOUBLE_EQ(faceted_length_scale(model), 1000.0);
  const FacetPointMap small{{1, {0, 0, 0}}, {2, {0.5, 0, 0}}};
  const FacetTolerances metres = faceted_tolerances(small, 1000.0);
  EXPECT_DOUBLE_EQ(metres.weld, 1e-9);
  EXPECT_DOUBLE_EQ(metres.flatness, 5e-10);

  model.unit_contexts = {};
  model.unit_contexts.insert_or_assign(10, std::vector<std::uint64_t>{1});
  model.unit_contexts.insert_or_assign(11, std::vector<std::uint64_t>{4});
  // One context is in millimetres, scale 1, and one in inches, scale 25.4. The inch decides the
  // result.
  EXPECT_DOUBLE_EQ(faceted_length_scale(model), 25.4);

  // Nine conversion-based units in a chain resolve to nothing.
  StepModel chain;
  chain.length_units.insert_or_assign(100, SiFactor{0.001});
  for (std::uint64_t i = 0; i < 9; ++i) {
    // Each unit is twice the one before it, and the first is twice the millimetre. Unit 300 + i
    // therefore lies i + 1 conversions above the millimetre.
    chain.unit_measures.insert_or_assign(200 + i, UnitMeasure{2.0, i == 0 ? 100 : 300 + i - 1});
    chain.length_units.insert_or_assign(300 + i, ConversionBased{200 + i});
  }
  chain.unit_contexts.insert_or_assign(1, std::vector<std::uint64_t>{308});
  // Unit 308 needs nine conversions, one too many, and the scale falls back to 1. Unit 307 needs
  // eight and gives 2 to the 8th, 256.
  EXPECT_EQ(faceted_length_scale(chain), 1.0);
  chain.unit_contexts.insert_or_assign(1, std::vector<std::uint64_t>{307});
  EXPECT_DOUBLE_EQ(faceted_length_scale(chain), 256.0);
}

// ---- Triangulation ------------------------------------------------------------------

double covered_area(const std::vector<FacetTriangle>& triangles, const std::vector<Point3>& p) {
  double sum = 0.0;
  // The z component carries a sign, so a clockwise triangle takes area away and a wrong winding
  // changes the total. This holds for points in a plane of constant z.
  for (const auto& t : triangles) sum += core::cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]).z;
  return sum / 2.0;
}

std::vector<Point3> square(double x0, double y0, double side, bool clockwise = false) {
  // Anticlockwise seen from above, starting at (x0, y0); reversed, the list starts at (x0, y0 +
  // side).
  std::vector<Point3> s{{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}};
  if (clockwise) std::reverse(s.begin(), s.end());
  return s;
}

// The normal fixes which way is anticlockwise. An outer loop wound the other way round it is
// refused.
const Vector3 kUp{0, 0, 1};

TEST(FacetedTriangulation, OuterLoopsAndHoles) {
  const auto quad = triangulate_with_holes(square(0, 0, 1), 4, {}, kUp);
  ASSERT_TRUE(quad.has_value());
  // The ear at point 0 is cut first, with its neighbours 3 and 1; points 1, 2 and 3 remain as the
  // last triangle.
  EXPECT_EQ(*quad, (std::vector<FacetTriangle>{{3, 0, 1}, {1, 2, 3}}));

  // An L: the reflex corner (1, 1) blocks the ears it lies in.
  const std::vector<Point3> l{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  const auto ell = triangulate_with_holes(l, 6, {}, kUp);
  ASSERT_TRUE(ell.has_value());
  // A simple loop of n points gives n - 2 triangles, here 4. The area is the 2 x 2 square less the
  // missing unit square.
  EXPECT_EQ(ell->size(), 4u);
  EXPECT_DOUBLE_EQ(covered_area(*ell, l), 3.0);

  // A square with a square hole, the hole wound either way.
  for (const bool clockwise : {true, false}) {
    std::vector<Point3> p = square(0, 0, 4);
    const auto hole = square(1, 1, 2, clockwise);
    p.insert(p.end(), hole.begin(), hole.end());
    // Holes follow the outer loop in the same list, and each entry is the index where one begins.
    const std::size_t starts[] = {4};
    const auto holed = triangulate_with_holes(p, 4, starts, kUp);
    ASSERT_TRUE(holed.has_value()) << clockwise;
    // Four outer and four hole points, plus two repeated by the bridge, form one loop of 10 and so
    // 8 triangles. The area is 16 - 4 = 12.
    EXPECT_EQ(holed->size(), 8u);
    EXPECT_DOUBLE_EQ(covered_area(*holed, p), 12.0);
  }

  // Two holes are bridged right-most first, and still cover the rest.
  std::vector<Point3> two = square(0, 0, 10);
  for (const double x : {1.0, 6.0}) {
    const auto h = square(x, 4, 2, true);
    two.insert(two.end(), h.begin(), h.end());
  }
  const std::size_t two_starts[] = {4, 8};
  const auto bridged = triangulate_with_holes(two, 4, two_starts, kUp);
  ASSERT_TRUE(bridged.has_value());
  // 100 less two holes of area 4.
  EXPECT_DOUBLE_EQ(covered_area(*bridged, two), 92.0);
}

TEST(FacetedTriangulation, Refusals) {
  EXPECT_FALSE(triangulate_with_holes(square(0, 0, 1, true), 4, {}, kUp).has_value());
  const std::vector<Point3> line{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  // Points on one line offer no ear with any area, so this form declines. The single-loop form
  // below still answers, with the plain triangle 0, 1, 2.
  EXPECT_FALSE(triangulate_with_holes(line, 3, {}, kUp).has_value());
  EXPECT_EQ(triangulate_single_loop(line, kUp), (std::vector<FacetTriangle>{{0, 1, 2}}));
  std::vector<Point3> many(513);
  for (std::size_t i = 0; i < many.size(); ++i) {
    const double a = 2.0 * 3.141592653589793 * static_cast<double>(i) / 513.0;
    // The ring is convex and anticlockwise, so neither its shape nor its winding accounts for the
    // refusal of its 513 points.
    many[i] = {std::cos(a), std::sin(a), 0};
  }
  EXPECT_FALSE(triangulate_with_holes(many, 513, {}, kUp).has_value());
  // A hole outside the outer loop cannot be bridged.
  std::vector<Point3> outside = square(0, 0, 1);
  const auto far = square(5, 5, 1, true);
  outside.insert(outside.end(), far.begin(), far.end());
  const std::size_t starts[] = {4};
  EXPECT_FALSE(triangulate_with_holes(outside, 4, starts, kUp).has_value());
}

TEST(FacetedTriangulation, SingleLoopFansFromSixtyFivePoints) {
  std::vector<Point3> ring(70);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const double a = 2.0 * 3.141592653589793 * static_cast<double>(i) / 70.0;
    ring[i] = {std::cos(a), std::sin(a), 0};
  }
  const auto fan = triangulate_single_loop(ring, kUp);
  // A fan from point 0 over 70 points has 70 - 2 = 68 triangles, from 0, 1, 2 to 0, 68, 69.
  ASSERT_EQ(fan.size(), 68u);
  EXPECT_EQ(fan.front(), (FacetTriangle{0, 1, 2}));
  EXPECT_EQ(fan.back(), (FacetTriangle{0, 68, 69}));
  // Below 65 points an L is clipped, not fanned.
  const std::vector<Point3> l{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  EXPECT_DOUBLE_EQ(covered_area(triangulate_single_loop(l, kUp), l), 3.0);
}

}  // namespace
}  // namespace lv::io
