/*
 * Tests the table that maps an edge's identity to a substitute edge, and the seam cut that fills
 * it. A cut projects a contact point onto the seam, splits the curve there, keeps one of the two
 * pieces and records it under the seam's identity. Edge lookups and face rebuilds then read the
 * same table, so the cuts have to be made before the faces that use them are rebuilt. A later cut
 * of the same seam starts from the recorded piece, and a failed cut adds no entry.
 */
#include "kernel/fillet/seam_cut.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::expect_near;
using topology::Vertex;

// The seam from (0, 0, 0) to (4, 0, 0) over the knot range [0, 2].
FilletEdge seam_edge() {
  // The knot range is half the length, so the point at x has the parameter t = x / 2.
  return FilletEdge::make(Vertex({0, 0, 0}), Vertex({4, 0, 0}), test::line_curve({0, 0, 0}, {4, 0, 0}, 0.0, 2.0));
}

// Sets KN_FILLET_DEBUG for the life of the object.
struct SeamDebugOn {
  // The environment belongs to the whole process, so the destructor removes the variable again,
  // also when a failed ASSERT leaves the test early. It does not bring back a value set before.
  SeamDebugOn() { ::setenv(kFilletDebugSwitch, "", 1); }
  ~SeamDebugOn() { ::unsetenv(kFilletDebugSwitch); }
};

TEST(EdgeSubstitutes, LookupFollowsTheRecordedOrientation) {
  const FilletEdge seam = seam_edge();
  const FilletEdge replacement = test::line_edge({1, 0, 0}, {4, 0, 0});
  EdgeSubstitutes table;
  // Without an entry the lookup hands back the edge it was given, so callers need not ask first
  // whether an edge was cut.
  EXPECT_TRUE(substitute_edge_in_fillet(table, seam).same(seam));
  // The flag is the direction the seam had when the entry was made. A seam met in that direction
  // gets the replacement as stored, one met the other way gets its inverse; both directions share
  // one identity and so one entry.
  table.insert_or_assign(seam.identity(), EdgeSubstitute{true, replacement});
  const FilletEdge same_way = substitute_edge_in_fillet(table, seam);
  EXPECT_TRUE(same_way.same(replacement));
  EXPECT_TRUE(same_way.orientation);
  const FilletEdge other_way = substitute_edge_in_fillet(table, seam.inverse());
  EXPECT_TRUE(other_way.same(replacement));
  EXPECT_FALSE(other_way.orientation);
  // The vertices stay; the flag alone says which one is the front.
  EXPECT_TRUE(other_way.vertices[0].same(replacement.vertices[0]));
  EXPECT_TRUE(other_way.front().same(replacement.vertices[1]));
}

TEST(EdgeSubstitutes, RebuiltFacesTakeTheirEdgesThroughTheTable) {
  const FilletEdge a = seam_edge();
  const FilletEdge b = test::line_edge({4, 0, 0}, {0, 0, 0});
  // The id 42 and the false flag differ from what a new face might have by chance, so the checks
  // below tell what is carried over (the flag) from what is reset (the id).
  FilletFace face({FilletWire{{a, b.inverse()}}}, test::plane_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 42, false);
  const EdgeSubstitutes empty;
  const FilletFace copy = rebuild_face_with_substitutes_in_fillet(empty, face);
  ASSERT_EQ(copy.boundaries.size(), 1u);
  ASSERT_EQ(copy.boundaries[0].edges.size(), 2u);
  EXPECT_TRUE(copy.boundaries[0].edges[0].same(a));
  EXPECT_TRUE(copy.boundaries[0].edges[1].same(b));
  EXPECT_FALSE(copy.boundaries[0].edges[1].orientation);
  // Even with an empty table the copy gets a surface cell of its own, holding an equal surface.
  EXPECT_FALSE(copy.surface_cell.same_cell(face.surface_cell));
  EXPECT_EQ(copy.surface(), face.surface());
  EXPECT_EQ(copy.id, 0u);
  EXPECT_FALSE(copy.orientation);

  EdgeSubstitutes table;
  const FilletEdge c = test::line_edge({0, 0, 0}, {4, 0, 0});
  // The wire holds b reversed while the entry is recorded for b forward, so the rebuilt wire must
  // hold c reversed.
  table.insert_or_assign(b.identity(), EdgeSubstitute{true, c});
  const FilletFace rebuilt = rebuild_face_with_substitutes_in_fillet(table, face);
  EXPECT_TRUE(rebuilt.boundaries[0].edges[1].same(c));
  EXPECT_FALSE(rebuilt.boundaries[0].edges[1].orientation);
}

TEST(SeamCut, KeepsThePieceAwayFromTheSeamVertex) {
  const FilletEdge seam = seam_edge();
  EdgeSubstitutes table;
  // At the front vertex: the part from the cut to the back survives.
  const auto cut = cut_seam_at_contact_in_fillet(seam, seam.vertices[0], {1, 0.1, 0}, table);
  ASSERT_TRUE(cut);
  expect_near(cut->point(), {1, 0, 0}, 1e-12);
  const FilletEdge kept = substitute_edge_in_fillet(table, seam);
  EXPECT_TRUE(kept.front().same(*cut));
  EXPECT_TRUE(kept.back().same(seam.vertices[1]));
  // The cut at x = 1 is t = 0.5. The piece keeps its part of the seam's knot range, [0.5, 2], and
  // is not rescaled.
  EXPECT_EQ(fillet_curve_range(kept.curve()), (std::pair{0.5, 2.0}));

  // Cutting again cuts the substitute and replaces the entry.
  const auto again = cut_seam_at_contact_in_fillet(seam, seam.vertices[0], {3, -0.2, 0.1}, table);
  ASSERT_TRUE(again);
  EXPECT_EQ(table.size(), 1u);
  // The substitute no longer starts at V, so the piece before the new cut
  // is the one that does not end at V.
  const FilletEdge kept2 = substitute_edge_in_fillet(table, seam);
  // What is left runs from x = 1 to x = 3. Passing the same vertex twice therefore does not trim
  // further from its end: the second cut drops the part from 3 to 4.
  EXPECT_TRUE(kept2.front().same(*cut));
  EXPECT_TRUE(kept2.back().same(*again));
  expect_near(kept2.back().point(), {3, 0, 0}, 1e-12);

  // At the back vertex: the part from the front to the cut survives.
  EdgeSubstitutes other;
  // The contact projects to x = 2, equally far from both ends, so the vertex alone decides which
  // piece goes. The fresh table makes the cut start from the whole seam.
  const auto back_cut = cut_seam_at_contact_in_fillet(seam, seam.vertices[1], {2, 0.3, 0}, other);
  ASSERT_TRUE(back_cut);
  const FilletEdge front_part = substitute_edge_in_fillet(other, seam);
  EXPECT_TRUE(front_part.front().same(seam.vertices[0]));
  EXPECT_TRUE(front_part.back().same(*back_cut));
}

TEST(SeamCut, ReversedSeamsAreCutAsTheyRun) {
  const FilletEdge seam = seam_edge().inverse();
  EdgeSubstitutes table;
  // V is the reversed seam's front, the stored second vertex.
  const auto cut = cut_seam_at_contact_in_fillet(seam, seam.front(), {3, 0, 0.2}, table);
  ASSERT_TRUE(cut);
  expect_near(cut->point(), {3, 0, 0}, 1e-12);
  const FilletEdge kept = substitute_edge_in_fillet(table, seam);
  EXPECT_FALSE(kept.orientation);
  EXPECT_TRUE(kept.front().same(*cut));
  EXPECT_TRUE(kept.back().same(seam.back()));
  // The entry takes the flag of the seam as it was passed in, so looking up the same reversed seam
  // returns the piece as stored, running from x = 3 to x = 0.
  EXPECT_TRUE(table.at(seam.identity()).orientation == false);
}

TEST(SeamCut, CutsAtTheEndsFailWithTheirStageAndDiagnostic) {
  const FilletEdge seam = seam_edge();
  EdgeSubstitutes table;
  testing::internal::CaptureStderr();
  // The contact projects to t = 0, the seam's very start, where a cut would leave one piece
  // without length.
  const auto quiet = cut_seam_at_contact_in_fillet(seam, seam.vertices[0], {0, 0.3, 0}, table);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), FilletError{GeometryFailed{stage::kCutSeamAtContact}});
  EXPECT_TRUE(table.empty());

  // Switched on only now, because the first failure has to stay silent on stderr. The switch adds
  // the message; the error is reported either way.
  const SeamDebugOn on;
  testing::internal::CaptureStderr();
  // x = 4.5 gives t = 2.25, past the range's end at 2: the projection is not clamped to the seam,
  // and the cut turns such a parameter down.
  const auto loud = cut_seam_at_contact_in_fillet(seam, seam.vertices[0], {4.5, 0.25, 0}, table);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "debug cut_seam: point Point3 [4.5, 0.25, 0.0] -> t=2.25 on seam Point3 [0.0, 0.0, 0.0]..Point3 [4.0, "
            "0.0, 0.0] range (0.0, 2.0)\n");
  ASSERT_FALSE(loud);
  EXPECT_EQ(to_string(loud.error()), "Geometry failed: cut seam edge at contact point.");
  EXPECT_TRUE(table.empty());
}

TEST(SeamCut, ASeamWithoutANearestPointCannotBeProjected) {
  // A curve of zero knot range has no derivative to search with.
  const FilletEdge seam = FilletEdge::make(Vertex({0, 0, 0}), Vertex({1, 0, 0}),
                                           NurbsCurve{geometry::KnotVec{{1, 1}}, {core::Vector4{0, 0, 0, 1}}});
  EdgeSubstitutes table;
  const auto cut = cut_seam_at_contact_in_fillet(seam, seam.vertices[0], {0.5, 0, 0}, table);
  ASSERT_FALSE(cut);
  // Projection comes before the split and has its own stage, so this error differs from that of a
  // contact that projects onto or past an end.
  EXPECT_EQ(cut.error(), FilletError{GeometryFailed{stage::kProjectContactOntoSeam}});
}

}  // namespace
}  // namespace lv::fillet
