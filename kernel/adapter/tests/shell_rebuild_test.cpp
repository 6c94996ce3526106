/*
 * Exercises rebuild_shell, which takes a shell's faces and a ShellEdit and returns a new face list
 * or an error text. The edit's per-face lists start from for_faces, sized to the shell, and each
 * test then changes only the entries it is about. The tests cover an edit that changes nothing,
 * one rigid move of the whole shell, and edits that are refused or ignored.
 */
#include "kernel/adapter/shell_rebuild.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kernel/adapter/face_edits.hpp"
#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::adapter {
namespace {

using core::Point3;

// Collects the identities of the faces, edges and vertices in one set, so that two shells can be
// tested for shared elements. Edges and vertices reached from several faces collapse into one
// entry. Surfaces and curves are not collected, so sharing those would go unnoticed here.
std::set<const void*> cells(const std::vector<topology::Face>& faces) {
  std::set<const void*> out;
  for (const auto& f : faces) {
    out.insert(f.identity());
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        out.insert(e.identity());
        out.insert(e.vertices[0].identity());
        out.insert(e.vertices[1].identity());
      }
    }
  }
  return out;
}

// Returns a reference into the body, so callers hold the body in a local for as long as they use
// the faces.
const std::vector<topology::Face>& box_faces(const api::BodyHandle& body) {
  return testing::solid(body).boundaries[0].faces;
}

TEST(RebuildShell, AnEmptyEditMakesNewElementsOfTheSameGeometry) {
  const auto box = testing::box({0, 0, 0}, {10, 20, 30});
  const auto& faces = box_faces(box);
  const auto rebuilt = rebuild_shell(faces, ShellEdit::for_faces(faces.size()), 0, 37.4);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  ASSERT_EQ(rebuilt->size(), faces.size());
  const auto old_cells = cells(faces);
  // Sharing even one vertex with the input would fail here.
  for (const void* c : cells(*rebuilt)) EXPECT_FALSE(old_cells.count(c));
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto& a = faces[f];
    const auto& b = (*rebuilt)[f];
    // New faces carry id 0, as do the new edges below, whatever the input had.
    EXPECT_EQ(b.id, 0u);
    EXPECT_EQ(b.orientation, a.orientation);
    ASSERT_EQ(b.boundaries[0].edges.size(), a.boundaries[0].edges.size());
    for (std::size_t k = 0; k < a.boundaries[0].edges.size(); ++k) {
      const auto& ea = a.boundaries[0].edges[k];
      const auto& eb = b.boundaries[0].edges[k];
      EXPECT_EQ(eb.id, 0u);
      EXPECT_EQ(eb.front().point(), ea.front().point());
      EXPECT_EQ(eb.back().point(), ea.back().point());
    }
  }
}

TEST(RebuildShell, OneMoveForEveryFaceIsRigid) {
  const auto box = testing::box({0, 0, 0}, {10, 20, 30});
  const auto& faces = box_faces(box);
  const core::Matrix4 m = matrix_from_rows(testing::x_rotation_rows(30, {1, 2, 3}));
  ShellEdit edit = ShellEdit::for_faces(faces.size());
  // Every face gets the same matrix, so the shell moves as a whole and no edge has to be found
  // again between faces that moved differently.
  for (auto& move : edit.moves) move = m;
  const auto rebuilt = rebuild_shell(faces, edit, 0, 37.4);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (std::size_t k = 0; k < faces[f].boundaries[0].edges.size(); ++k) {
      const auto& ea = faces[f].boundaries[0].edges[k];
      const auto& eb = (*rebuilt)[f].boundaries[0].edges[k];
      // Compared exactly, with no tolerance: the new vertex has to equal the old point put through
      // the same transform.
      EXPECT_EQ(eb.front().point(), core::transform_point(m, ea.front().point()));
      // The curve is the old one transformed, not a fit.
      EXPECT_TRUE(std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(eb.curve())));
    }
  }
}

TEST(RebuildShell, InconsistentEditsAreRefused) {
  const auto box = testing::box({0, 0, 0}, {10, 20, 30});
  const auto& faces = box_faces(box);
  // Shorter lists than the shell: a message, never a read past them.
  ShellEdit short_edit = ShellEdit::for_faces(3);
  // The edit has entries for 3 faces while the box has 6; the "internal: " prefix marks the
  // mismatch as a caller's error.
  EXPECT_TRUE(rebuild_shell(faces, short_edit, 0, 37.4).error().starts_with("internal: "));

  // Removing a side face whose two neighbouring faces are given as a strip
  // with the wrong direction flag.
  ShellEdit strip = ShellEdit::for_faces(faces.size());
  strip.removed[1] = true;
  const auto& loop = faces[1].boundaries[0].edges;
  // Edges 0 and 2 are opposite sides of the face's four-edge loop, which is how a strip's two
  // sides lie. The last member tells whether they run the same way.
  strip.side_edge_pairs.push_back({loop[0], loop[2], loop[0].orientation == loop[2].orientation});
  EXPECT_EQ(rebuild_shell(faces, strip, 0, 37.4).error(),
            "the sides of a removed blend do not meet consistently (is it a fillet or chamfer strip?)");

  // A merge pair naming a vertex of another body is ignored.
  const auto other = testing::box({0, 0, 0}, {1, 1, 1});
  ShellEdit foreign = ShellEdit::for_faces(faces.size());
  // Only the first vertex is foreign; the second belongs to the shell being rebuilt. With nothing
  // else in the edit, the rebuild still has to succeed.
  foreign.merge_pairs.emplace_back(box_faces(other)[0].boundaries[0].edges[0].front(), loop[0].front());
  EXPECT_TRUE(rebuild_shell(faces, foreign, 0, 37.4));
}

TEST(RebuildShell, ANeighbourLosingItsOnlyLoopEdge) {
  // The cylinder's side is bounded by two circles of two arcs each; its caps
  // lose their whole loop when the side goes without a strip.
  const auto cylinder = meshing::testing::solid_body({meshing::testing::cylinder_shell(5, 10)});
  const auto& faces = box_faces(cylinder);
  ShellEdit edit = ShellEdit::for_faces(faces.size());
  edit.removed[0] = true;
  // The 11 in the message is the third argument, 10, added to the cap's index 1 in the list, so
  // errors number faces from that offset.
  EXPECT_EQ(rebuild_shell(faces, edit, 10, 20).error(), "face 11 would lose a whole boundary loop");
}

}  // namespace
}  // namespace lv::adapter
