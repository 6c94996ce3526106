// The shell conversion of loaded STEP files: vertices, edges and faces in
// order of first appearance, orientations of faces, bounds and edge uses, and
// the report's tallies and issues for every way an entity can be lost.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_import_report.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using topology::CompressedEdgeIndex;

// The unit square A(0,0,0) B(1,0,0) C(1,1,0) D(0,1,0) in z = 0: vertices #11-#14,
// edges #41-#44 (A to B, B to C, C to D, D to A) used through ORIENTED_EDGEs
// #51-#54 by the loop #60, bound #61 of face #70 on plane #23; shell #80.
std::string square_points() {
  return "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
         "#3=CARTESIAN_POINT('',(1.,1.,0.));\n#4=CARTESIAN_POINT('',(0.,1.,0.));\n"
         "#11=VERTEX_POINT('',#1);\n#12=VERTEX_POINT('',#2);\n#13=VERTEX_POINT('',#3);\n#14=VERTEX_POINT('',#4);\n"
         "#20=DIRECTION('',(0.,0.,1.));\n#21=DIRECTION('',(1.,0.,0.));\n#22=AXIS2_PLACEMENT_3D('',#1,#20,#21);\n"
         "#23=PLANE('',#22);\n#30=LINE('',#1,#31);\n#31=VECTOR('',#21,1.);\n";
}

std::string square_edges() {
  return "#41=EDGE_CURVE('',#11,#12,#30,.T.);\n#42=EDGE_CURVE('',#12,#13,#30,.T.);\n"
         "#43=EDGE_CURVE('',#13,#14,#30,.T.);\n#44=EDGE_CURVE('',#14,#11,#30,.T.);\n"
         "#51=ORIENTED_EDGE('',*,*,#41,.T.);\n#52=ORIENTED_EDGE('',*,*,#42,.T.);\n"
         "#53=ORIENTED_EDGE('',*,*,#43,.T.);\n#54=ORIENTED_EDGE('',*,*,#44,.T.);\n"
         "#60=EDGE_LOOP('',(#51,#52,#53,#54));\n";
}

std::string square_file(const std::string& face_and_shell) { return square_points() + square_edges() + face_and_shell; }

StepShellConversion convert_shell(const StepModel& model, std::uint64_t shell_id = 80) {
  const auto* shell = model.closed_shell.find(shell_id);
  EXPECT_NE(shell, nullptr);
  if (shell == nullptr) return {};
  auto converted = step_import_report(shell->cfs_faces, model);
  EXPECT_TRUE(converted.has_value()) << converted.error();
  return converted ? std::move(*converted) : StepShellConversion{};
}

Tally tally(const ShellReport& r, ReportKind k) {
  const auto it = r.tallies.find(k);
  return it == r.tallies.end() ? Tally{} : it->second;
}

const Issue* issue(const ShellReport& r, ReportKind k, IssueCode c) {
  const auto it = r.issues.find({k, c});
  return it == r.issues.end() ? nullptr : &it->second;
}

TEST(StepImportReport, ReportUpdates) {
  ShellReport r;
  report_count_seen(r, ReportKind::Edges, 2);
  EXPECT_EQ(tally(r, ReportKind::Edges), (Tally{2, 0}));
  report_record_issue(r, ReportKind::Vertices, IssueCode::VertexUnresolved, 7, "first");
  report_record_issue(r, ReportKind::Faces, IssueCode::SurfaceFailed, std::nullopt, "x");
  report_record_issue(r, ReportKind::Vertices, IssueCode::VertexUnresolved, 9, "second");
  EXPECT_EQ(*issue(r, ReportKind::Vertices, IssueCode::VertexUnresolved), (Issue{2, 7, "first"}));
  // Ordered by kind, then code, whatever the order raised in.
  EXPECT_EQ(r.issues.begin()->first.first, ReportKind::Faces);
}

TEST(StepImportReport, SquareInOrderOfFirstAppearance) {
  const StepModel model = test::load(square_file("#61=FACE_OUTER_BOUND('',#60,.T.);\n"
                                                 "#70=ADVANCED_FACE('',(#61),#23,.T.);\n#80=CLOSED_SHELL('',(#70));\n"));
  const auto c = convert_shell(model);
  ASSERT_EQ(c.shell.vertices.size(), 4u);
  EXPECT_EQ(c.shell.vertices[2], (core::Point3{1, 1, 0}));
  ASSERT_EQ(c.shell.edges.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(c.shell.edges[i].vertices, (std::array<std::uint64_t, 2>{i, (i + 1) % 4}));
  ASSERT_EQ(c.shell.faces.size(), 1u);
  EXPECT_TRUE(c.shell.faces[0].orientation);
  ASSERT_EQ(c.shell.faces[0].boundaries.size(), 1u);
  EXPECT_EQ(c.shell.faces[0].boundaries[0],
            (std::vector<CompressedEdgeIndex>{{0, true}, {1, true}, {2, true}, {3, true}}));
  EXPECT_FALSE(c.shell.face_stable_ids.has_value());
  for (const auto& [kind, expected] : std::vector<std::pair<ReportKind, Tally>>{{ReportKind::Faces, {1, 1}},
                                                                               {ReportKind::Bounds, {1, 1}},
                                                                               {ReportKind::EdgeUses, {4, 4}},
                                                                               {ReportKind::Edges, {4, 4}},
                                                                               {ReportKind::Vertices, {4, 4}}}) {
    EXPECT_EQ(tally(c.report, kind), expected) << int(kind);
  }
  EXPECT_TRUE(c.report.issues.empty());

  // Lengths follow the thread's scale; a face list without faces gives an
  // empty shell and an empty report.
  {
    StepLengthScaleScope inch(25.4);
    const core::Point3 p = vertex_position(std::vector<double>{1, 2, 3});
    EXPECT_EQ(p.x, 25.4);
    EXPECT_EQ(p.y, 50.8);
    EXPECT_DOUBLE_EQ(p.z, 76.2);
    EXPECT_EQ(vertex_position(std::vector<double>{2}), (core::Point3{50.8, 0, 0}));
    const auto scaled = convert_shell(model);
    EXPECT_EQ(scaled.shell.vertices[1], (core::Point3{25.4, 0, 0}));
  }
  auto empty = step_import_report({}, model);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->shell.faces.empty() && empty->report.tallies.empty() && empty->report.issues.empty());
}

TEST(StepImportReport, FaceAndBoundOrientations) {
  struct Case {
    const char* name;
    std::string records;  // bound #61, the listed face #70 or #71
    bool face_orientation;
    std::vector<CompressedEdgeIndex> wire;
  };
  const std::vector<CompressedEdgeIndex> forward{{0, true}, {1, true}, {2, true}, {3, true}};
  const std::vector<CompressedEdgeIndex> reversed{{3, false}, {2, false}, {1, false}, {0, false}};
  const std::vector<Case> cases = {
      {"oriented face .F.", "#61=FACE_OUTER_BOUND('',#60,.T.);\n#70=ADVANCED_FACE('',(#61),#23,.T.);\n"
                            "#71=ORIENTED_FACE('',*,#70,.F.);\n#80=CLOSED_SHELL('',(#71));\n",
       false, reversed},
      {"same_sense .F.", "#61=FACE_OUTER_BOUND('',#60,.T.);\n#70=ADVANCED_FACE('',(#61),#23,.F.);\n"
                         "#80=CLOSED_SHELL('',(#70));\n",
       false, reversed},
      {"both .F.", "#61=FACE_OUTER_BOUND('',#60,.T.);\n#70=ADVANCED_FACE('',(#61),#23,.F.);\n"
                   "#71=ORIENTED_FACE('',*,#70,.F.);\n#80=CLOSED_SHELL('',(#71));\n",
       true, forward},
      {"bound .F.", "#61=FACE_BOUND('',#60,.F.);\n#70=ADVANCED_FACE('',(#61),#23,.T.);\n"
                    "#80=CLOSED_SHELL('',(#70));\n",
       true, reversed},
  };
  for (const Case& c : cases) {
    const StepModel model = test::load(square_file(c.records));
    const auto converted = convert_shell(model);
    ASSERT_EQ(converted.shell.faces.size(), 1u) << c.name;
    EXPECT_EQ(converted.shell.faces[0].orientation, c.face_orientation) << c.name;
    EXPECT_EQ(converted.shell.faces[0].boundaries.at(0), c.wire) << c.name;
  }

  // Edge uses: a bare EDGE_CURVE takes the loop flag, an ORIENTED_EDGE .F.
  // the inverse; a single-member wire is never reordered.
  const StepModel model = test::load(square_file(
      "#55=ORIENTED_EDGE('',*,*,#43,.F.);\n#62=EDGE_LOOP('',(#41,#55));\n#63=EDGE_LOOP('',(#42));\n"
      "#64=FACE_BOUND('',#62,.T.);\n#65=FACE_BOUND('',#63,.F.);\n#70=ADVANCED_FACE('',(#64,#65),#23,.T.);\n"
      "#80=CLOSED_SHELL('',(#70));\n"));
  const auto mixed = convert_shell(model);
  ASSERT_EQ(mixed.shell.faces.at(0).boundaries.size(), 2u);
  // Edges are numbered as first met: #41 0, #43 1, #42 2.
  EXPECT_EQ(mixed.shell.faces[0].boundaries[0], (std::vector<CompressedEdgeIndex>{{0, true}, {1, false}}));
  EXPECT_EQ(mixed.shell.faces[0].boundaries[1], (std::vector<CompressedEdgeIndex>{{2, false}}));

  // A void of a solid: every face inverted, nothing else changed.
  const StepModel voided = test::load(square_file("#61=FACE_OUTER_BOUND('',#60,.T.);\n"
                                                  "#70=ADVANCED_FACE('',(#61),#23,.T.);\n#80=CLOSED_SHELL('',(#70));\n"
                                                  "#81=ORIENTED_CLOSED_SHELL('',*,#80,.F.);\n"
                                                  "#82=ORIENTED_CLOSED_SHELL('',*,#999,.F.);\n"));
  auto inverted = convert_oriented_shell(*voided.oriented_closed_shell.find(81), voided);
  ASSERT_TRUE(inverted);
  EXPECT_FALSE(inverted->shell.faces.at(0).orientation);
  EXPECT_EQ(inverted->shell.faces[0].boundaries[0], forward);
  EXPECT_EQ(inverted->shell.vertices.size(), 4u);
  EXPECT_EQ(convert_oriented_shell(*voided.oriented_closed_shell.find(82), voided).error(), "failed to reference shell");
}

// A spline whose knot multiplicities disagree with its degree (a linear edge
// curve whose knots add up to one too many; a surface whose v knots add up
// to too few) is lost like any malformed entity: the report names the edge
// and the surface and why.
TEST(StepImportReport, SplinesWithImpossibleKnotMultiplicitiesAreRecorded) {
  std::string edges = square_edges();
  const std::string_view line_edge = "#41=EDGE_CURVE('',#11,#12,#30,.T.)";
  edges.replace(edges.find(line_edge), line_edge.size(), "#41=EDGE_CURVE('',#11,#12,#32,.T.)");
  const StepModel model = test::load(
      square_points() + edges +
      "#32=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.UNSPECIFIED.,.F.,.F.,(3,2),(0.,1.),.UNSPECIFIED.);\n"
      "#90=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#4),(#2,#3)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,1),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#61=FACE_OUTER_BOUND('',#60,.T.);\n#70=ADVANCED_FACE('',(#61),#23,.T.);\n"
      "#71=ADVANCED_FACE('',(#61),#90,.T.);\n#80=CLOSED_SHELL('',(#70,#71));\n");
  const ShellReport& r = convert_shell(model).report;
  const Issue* curve = issue(r, ReportKind::Edges, IssueCode::CurveFailed);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(*curve, (Issue{1, 41, "B-spline knot multiplicities add up to 5, not its 2 control points + degree 1 + 1"}));
  const Issue* surface = issue(r, ReportKind::Faces, IssueCode::SurfaceFailed);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(*surface,
            (Issue{1, 90, "B-spline knot multiplicities add up to 3, not its 2 control points + degree 1 + 1"}));
}

TEST(StepImportReport, LostEntitiesAreCountedAndRecorded) {
  // Face #70: surface is a point. Face #71: an empty uniform B-spline surface. Faces
  // #72-#74 each use the dangling edge #45 (its curve #999 is missing)
  // through their own ORIENTED_EDGE. Face #75: an edge #46 with an inline
  // start vertex and a VERTEX_LOOP bound beside its edge loop. Face #76 names
  // an unknown loop kind; #77 is an oriented face of an oriented face.
  const std::string records =
      "#61=FACE_OUTER_BOUND('',#60,.T.);\n#70=ADVANCED_FACE('',(#61),#1,.T.);\n"
      "#90=UNIFORM_SURFACE('',1,1,(),.UNSPECIFIED.,.F.,.F.,.F.);\n#71=ADVANCED_FACE('',(#61),#90,.T.);\n"
      "#45=EDGE_CURVE('',#11,#13,#999,.T.);\n"
      "#56=ORIENTED_EDGE('',*,*,#45,.T.);\n#57=ORIENTED_EDGE('',*,*,#45,.F.);\n#58=ORIENTED_EDGE('',*,*,#45,.T.);\n"
      "#66=EDGE_LOOP('',(#51,#56));\n#67=EDGE_LOOP('',(#57));\n#68=EDGE_LOOP('',(#58,#52));\n"
      "#161=FACE_BOUND('',#66,.T.);\n#162=FACE_BOUND('',#67,.T.);\n#163=FACE_BOUND('',#68,.T.);\n"
      "#72=ADVANCED_FACE('',(#161),#23,.T.);\n#73=ADVANCED_FACE('',(#162),#23,.T.);\n"
      "#74=ADVANCED_FACE('',(#163),#23,.T.);\n"
      "#46=EDGE_CURVE('',VERTEX_POINT('',#3),#14,#30,.T.);\n#69=EDGE_LOOP('',(#46));\n"
      "#164=FACE_BOUND('',#69,.T.);\n#100=VERTEX_LOOP('',#11);\n#165=FACE_BOUND('',#100,.T.);\n"
      "#75=ADVANCED_FACE('',(#164,#165),#23,.T.);\n"
      "#101=MYSTERY_LOOP('',(#51,#52,#53),'a long name that goes on and on and on and on beyond eighty chars');\n"
      "#166=FACE_BOUND('',#101,.T.);\n#76=ADVANCED_FACE('',(#166,#61),#23,.T.);\n"
      "#102=ORIENTED_FACE('',*,#76,.T.);\n#77=ORIENTED_FACE('',*,#102,.T.);\n"
      "#80=CLOSED_SHELL('',(#70,#71,#72,#73,#74,#75,#76,#77));\n";
  const StepModel model = test::load(square_file(records));
  const auto c = convert_shell(model);
  const ShellReport& r = c.report;

  const Issue* unresolved_surface = issue(r, ReportKind::Faces, IssueCode::SurfaceUnresolved);
  ASSERT_NE(unresolved_surface, nullptr);
  EXPECT_EQ(*unresolved_surface, (Issue{1, 1, "Lookup failed for #1"}));
  const Issue* failed_surface = issue(r, ReportKind::Faces, IssueCode::SurfaceFailed);
  ASSERT_NE(failed_surface, nullptr);
  EXPECT_EQ(*failed_surface, (Issue{1, 90, "control points list is empty."}));

  const Issue* dangling = issue(r, ReportKind::Edges, IssueCode::EdgeUnresolved);
  ASSERT_NE(dangling, nullptr);
  EXPECT_EQ(*dangling, (Issue{1, 45, "Lookup failed for #999"}));
  const Issue* uses = issue(r, ReportKind::EdgeUses, IssueCode::EdgeUseUnresolved);
  ASSERT_NE(uses, nullptr);
  EXPECT_EQ(uses->count, 4u);  // three uses of #45 and the use of #46
  EXPECT_EQ(uses->entity, std::optional<std::uint64_t>(56));

  const Issue* inline_vertex = issue(r, ReportKind::Vertices, IssueCode::VertexUnresolved);
  ASSERT_NE(inline_vertex, nullptr);
  EXPECT_EQ(*inline_vertex, (Issue{1, std::nullopt, "the vertex is not an entity reference"}));
  const Issue* missing = issue(r, ReportKind::Edges, IssueCode::EdgeVertexMissing);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(*missing, (Issue{1, 46, "edge_start or edge_end is not an entity reference"}));

  const Issue* vertex_loop = issue(r, ReportKind::Bounds, IssueCode::VertexLoopBound);
  ASSERT_NE(vertex_loop, nullptr);
  EXPECT_EQ(vertex_loop->entity, std::optional<std::uint64_t>(100));
  const Issue* not_loop = issue(r, ReportKind::Bounds, IssueCode::BoundNotLoop);
  ASSERT_NE(not_loop, nullptr);
  EXPECT_EQ(not_loop->entity, std::optional<std::uint64_t>(101));
  ASSERT_TRUE(not_loop->detail.has_value());
  EXPECT_LE(not_loop->detail->size(), 80u);
  EXPECT_NE(not_loop->detail->find("MYSTERY_LOOP"), std::string::npos) << *not_loop->detail;
  EXPECT_NE(issue(r, ReportKind::Faces, IssueCode::FaceUnresolved), nullptr);

  // Eight faces listed; the point and the empty B-spline surface are left
  // out (their bounds uncounted), and so is the oriented oriented face.
  EXPECT_EQ(tally(r, ReportKind::Faces), (Tally{8, 5}));
  // #72-#74 one bound each, #75 two (one a vertex loop), #76 two (one not a loop).
  EXPECT_EQ(tally(r, ReportKind::Bounds), (Tally{7, 5}));
  // Uses: #72 2, #73 1, #74 2, #75 1, #76 4; lost: three uses of #45 and #46.
  EXPECT_EQ(tally(r, ReportKind::EdgeUses), (Tally{10, 6}));
  // Edges met: #41, #45, #42, #46, #43, #44 in walk order; converted: #41,
  // #42, #43, #44 (#43, #44 only through face #76 and the point face #70,
  // whose bounds the edge stage walks too).
  EXPECT_EQ(tally(r, ReportKind::Edges).seen, 6u);
  EXPECT_EQ(tally(r, ReportKind::Edges).converted, 4u);
  // Vertices: A B C D once each, and the inline vertex once.
  EXPECT_EQ(tally(r, ReportKind::Vertices), (Tally{5, 4}));
  ASSERT_EQ(c.shell.faces.size(), 5u);
  EXPECT_EQ(c.shell.faces[3].boundaries.size(), 1u);  // #75: its edge loop, emptied
  EXPECT_TRUE(c.shell.faces[3].boundaries[0].empty());
}

TEST(StepImportReport, NamedValueReferencesEndTheShell) {
  for (const char* records : {"#61=FACE_OUTER_BOUND('',#60,.T.);\n#70=ADVANCED_FACE('',(#61),@23,.T.);\n"
                              "#80=CLOSED_SHELL('',(#70));\n",
                              "#47=EDGE_CURVE('',#11,#12,@30,.T.);\n#62=EDGE_LOOP('',(#47));\n"
                              "#61=FACE_OUTER_BOUND('',#62,.T.);\n#70=ADVANCED_FACE('',(#61),#23,.T.);\n"
                              "#80=CLOSED_SHELL('',(#70));\n"}) {
    const StepModel model = test::load(square_file(records));
    auto converted = step_import_report(model.closed_shell.find(80)->cfs_faces, model);
    ASSERT_FALSE(converted.has_value()) << records;
    EXPECT_EQ(converted.error(), kUnsupportedReferenceMessage);
  }
}

TEST(StepImportReport, CancellationUnwinds) {
  const StepModel model = test::load(square_file("#61=FACE_OUTER_BOUND('',#60,.T.);\n"
                                                 "#70=ADVANCED_FACE('',(#61),#23,.T.);\n#80=CLOSED_SHELL('',(#70));\n"));
  cancel::CancelToken token;
  token.cancel();
  cancel::ScopedCancelToken scope(token);
  EXPECT_THROW((void)step_import_report(model.closed_shell.find(80)->cfs_faces, model), core::Cancelled);
}

}  // namespace
}  // namespace lv::io
