#include "core/part/regen/element_naming.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

using adapter::ElementNames;
using adapter::NamedEdge;
using adapter::NamedFace;

TEST(ElementNaming, PiecesAreNumberedByWhereTheyLieXThenYThenZ) {
  const std::vector<core::Point3> keys{{5, 0, 0}, {1, 9, 0}, {1, 2, 3}, {1, 2, 1}, {1 + 1e-9, 2, 0}};
  // Middles a grid step apart or less are equal in x: y then z decide.
  EXPECT_EQ(piece_order(keys), (std::vector<std::size_t>{4, 3, 2, 1, 0}));
}

// A box's six faces and its twelve edges, the faces named, and what a
// feature that splits one face and makes two new faces leaves.
ElementNames box_names() {
  ElementNames n;
  const char* faces[] = {"f1:-z", "f1:-y", "f1:+x", "f1:+y", "f1:-x", "f1:+z"};
  for (const char* f : faces) n.faces.push_back(NamedFace{std::string(f), {0, 0, 0}, std::nullopt});
  return n;
}

TEST(ElementNaming, EdgesAreNamedByTheirFacesTheSmallerFirstWithPiecesWhereTheyMeetTwice) {
  ElementNames n = box_names();
  n.edges = {NamedEdge{{2, 3}, {10, 60, 5}}, NamedEdge{{3, 2}, {10, 0, 5}}, NamedEdge{{1, 1}, {0, 0, 0}},
             NamedEdge{{0, 4}, {0, 0, 0}}};
  n.faces[4].name.reset();
  EXPECT_EQ(edge_names(n), (std::vector<std::string>{"f1:+x|f1:+y#1", "f1:+x|f1:+y#0", "f1:-y|f1:-y", ""}));
}

TEST(ElementNaming, NewFacesAreNamedForTheFeatureAndSplitFacesGetPieceNumbers) {
  ElementNames n = box_names();
  // The top split in two (pieces at y 10 and y 50), a blend face between
  // -x and -y, a face beside the top and +x only, and one beside new faces
  // only.
  n.faces[5].key = {50, 50, 10};
  n.faces.push_back(NamedFace{std::string("f1:+z"), {50, 10, 10}, std::nullopt});  // 6
  n.faces.push_back(NamedFace{std::nullopt, {}, std::nullopt});                     // 7 blend
  n.faces.push_back(NamedFace{std::nullopt, {}, std::nullopt});                     // 8 beside +x, +z
  n.faces.push_back(NamedFace{std::nullopt, {}, std::nullopt});                     // 9 beside 7 only
  n.edges = {NamedEdge{{7, 4}, {}}, NamedEdge{{1, 7}, {}}, NamedEdge{{0, 7}, {}}, NamedEdge{{8, 2}, {}},
             NamedEdge{{5, 8}, {}}, NamedEdge{{9, 7}, {}}};
  const BlendedEdge blended[] = {{"f1:-y", "f1:-x"}};
  const auto settled = settled_face_names(n, "f9", blended);
  ASSERT_TRUE(settled.has_value());
  const std::vector<std::optional<std::string>> expected{
      "f1:-z", "f1:-y", "f1:+x", "f1:+y", "f1:-x", "f1:+z#1", "f1:+z#0", "f9(f1:-x|f1:-y)", "f9(f1:+x&f1:+z)", "f9:0"};
  EXPECT_EQ(*settled, expected);
  // Named as they are: nothing changes.
  for (std::size_t f = 0; f < n.faces.size(); ++f) n.faces[f].name = *expected[f];
  EXPECT_FALSE(settled_face_names(n, "f10").has_value());
}

}  // namespace
}  // namespace lv::part
