/*
 * Checks the conversion between a solid built of shared cells and its compressed form, where
 * vertices, edges and faces are records that refer to each other by index. Compression is tested
 * on a box for its numbering, then a round trip checks that ids, attributes and sharing come back.
 * The last two tests edit a compressed shell by hand before extracting it, to pin down the
 * defaults for absent data and the error given for each kind of bad index or wire.
 */
#include "kernel/topology/compressed.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "kernel/topology/shell_check.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology {
namespace {

Solid box_solid() { return Solid::make({Shell{testing::box_faces()}}); }

TEST(Compressed, BoxNumbering) {
  const Solid box = box_solid();
  const CompressedSolid c = compress_solid(box);
  ASSERT_EQ(c.boundaries.size(), 1u);
  const CompressedShell& s = c.boundaries[0];
  EXPECT_EQ(s.vertices.size(), 8u);
  EXPECT_EQ(s.edges.size(), 12u);
  EXPECT_EQ(s.faces.size(), 6u);
  EXPECT_FALSE(s.vertex_stable_ids || s.edge_stable_ids || s.face_stable_ids);
  // The allocator is written even at its starting value of 1, while empty attributes and all-zero
  // ids are left out.
  ASSERT_TRUE(c.id_allocator.has_value());
  EXPECT_EQ(c.id_allocator->next, 1u);
  EXPECT_FALSE(c.attributes.has_value());

  // Vertex 0 and 1 are the stored vertices of the first edge met.
  const Edge& first = box.boundaries[0].faces[0].boundaries[0].edges[0];
  EXPECT_EQ(s.edges[0].vertices, (std::array<std::uint64_t, 2>{0, 1}));
  EXPECT_EQ(s.vertices[0], first.vertices[0].point());
  EXPECT_EQ(s.vertices[1], first.vertices[1].point());

  // Every edge is named twice, once in each direction.
  std::vector<int> forward(12), backward(12);
  for (const auto& f : s.faces) {
    for (const auto& w : f.boundaries) {
      // The 12 edges are used 24 times in all, so each must count once forward and once backward.
      for (const auto& ei : w) (ei.orientation ? forward : backward)[ei.index]++;
    }
  }
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(forward[k], 1) << k;
    EXPECT_EQ(backward[k], 1) << k;
  }
}

TEST(Compressed, RoundTripRebuildsSharingAndIds) {
  Solid box = box_solid();
  box.boundaries[0].faces[3].id = 5;
  box.id_allocator.next = 9;
  box.attributes.edges.attrs["tag"].values[2] = std::string("x");
  const CompressedSolid c = compress_solid(box);
  const auto& s = c.boundaries[0];
  // Only a face was given an id, yet the edge and vertex lists are expected too, filled with zeros
  // where nothing was set.
  ASSERT_TRUE(s.face_stable_ids && s.edge_stable_ids && s.vertex_stable_ids);
  EXPECT_EQ(*s.face_stable_ids, (std::vector<StableId>{0, 0, 0, 5, 0, 0}));
  EXPECT_EQ(*s.edge_stable_ids, std::vector<StableId>(12, 0));

  // Extraction consumes its argument, and s still refers into c for the comparisons at the end, so
  // a copy is moved instead.
  CompressedSolid copy = c;
  auto back = extract_solid(std::move(copy));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->id_allocator.next, 9u);
  EXPECT_EQ(back->attributes, box.attributes);
  const auto& faces = back->boundaries[0].faces;
  EXPECT_EQ(faces[3].id, 5u);
  EXPECT_EQ(shell_check(faces), (std::expected<void, TopologyError>{}));
  // New cells, not the source's.
  EXPECT_FALSE(faces[0].surface_cell.same_cell(box.boundaries[0].faces[0].surface_cell));
  // Compressing again gives the same records.
  const auto again = compress_solid(*back).boundaries[0];
  EXPECT_EQ(again.vertices, s.vertices);
  for (std::size_t j = 0; j < s.faces.size(); ++j) EXPECT_EQ(again.faces[j].boundaries, s.faces[j].boundaries);
}

TEST(Compressed, ExtractionDefaultsAndIdLists) {
  CompressedShell s = compress_shell(testing::box_faces());
  s.vertex_stable_ids = std::vector<StableId>{7, 8};                       // shorter: the rest stay 0
  s.edge_stable_ids = std::vector<StableId>(20, 3);                         // longer: cut
  // With no allocator and no attributes given, extraction falls back to a next id of 1 and empty
  // attributes.
  CompressedSolid solid{{s}, std::nullopt, std::nullopt};
  auto back = extract_solid(std::move(solid)).value();
  EXPECT_EQ(back.id_allocator.next, 1u);
  EXPECT_TRUE(back.attributes.is_empty());
  // The first edge joins vertices 0 and 1, so it carries the ids 7 and 8.
  const Edge& e = back.boundaries[0].faces[0].boundaries[0].edges[0];
  EXPECT_EQ(e.vertices[0].id, 7u);
  EXPECT_EQ(e.vertices[1].id, 8u);
  EXPECT_EQ(e.id, 3u);
  const auto ids = compress_shell(back.boundaries[0].faces);
  EXPECT_EQ(*ids.vertex_stable_ids, (std::vector<StableId>{7, 8, 0, 0, 0, 0, 0, 0}));

  // A shell with no records is valid input and gives an empty face list, not an error.
  EXPECT_TRUE(extract_shell(CompressedShell{}).value().empty());
}

TEST(Compressed, ExtractionFailures) {
  struct Case { const char* name; std::function<void(CompressedShell&)> corrupt; TopologyError error; };
  // Valid indices run from 0 to 7 for vertices and 0 to 11 for edges, so 8 and 12 are the first
  // ones out of range. UINT64_MAX covers a bounds check that adds one and wraps to 0.
  const Case cases[] = {
      {"same vertex", [](CompressedShell& s) { s.edges[3].vertices = {2, 2}; }, TopologyError::SameVertex},
      {"vertex index", [](CompressedShell& s) { s.edges[3].vertices = {0, 8}; }, TopologyError::InvalidIndex},
      {"huge vertex index", [](CompressedShell& s) { s.edges[0].vertices = {UINT64_MAX, 0}; },
       TopologyError::InvalidIndex},
      {"edge index", [](CompressedShell& s) { s.faces[5].boundaries[0][1].index = 12; }, TopologyError::InvalidIndex},
      {"wire that does not join", [](CompressedShell& s) { std::swap(s.faces[0].boundaries[0][0], s.faces[0].boundaries[0][1]); },
       TopologyError::NotClosedWire},
      {"empty wire", [](CompressedShell& s) { s.faces[1].boundaries.emplace_back(); }, TopologyError::EmptyWire},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case corrupts its own newly compressed box, so no damage carries over to the next.
    CompressedShell s = compress_shell(testing::box_faces());
    c.corrupt(s);
    auto r = extract_shell(std::move(s));
    // Reading error() from a result that holds a value is undefined, so the test stops here if
    // extraction succeeds.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace lv::topology
