#include <gtest/gtest.h>

#include <map>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/splice.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// A face of the plane z = 0: the outer square A B C D (counter-clockwise)
// and the hole E F G H (clockwise) inside it.
struct SquareWithHole {
  std::vector<Vertex> v = test::vertices_at(
      {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}});
  GeometricFaceLoops loops{{test::geometric_loop({v[0], v[1], v[2], v[3]}), LoopStatus::Unknown},
                           {test::geometric_loop({v[4], v[5], v[6], v[7]}), LoopStatus::Or}};
};

// How often each edge cell occurs in the face's loops, per direction.
std::map<const void*, std::pair<int, int>> uses(const GeometricFaceLoops& loops) {
  std::map<const void*, std::pair<int, int>> out;
  for (const auto& loop : loops) {
    for (const auto& e : loop.wire.edges) (e.orientation ? out[e.identity()].first : out[e.identity()].second)++;
  }
  return out;
}

TEST(SpliceEdge, FreeEdgeMakesItsOwnLoop) {
  SquareWithHole f;
  const auto w = test::vertices_at({{2, 0.5, 0}, {3.5, 2, 0}});
  const GeometricEdge e = test::line_edge(w[0], w[1]);
  splice_edge(f.loops, e, LoopStatus::And, std::nullopt, std::nullopt);
  ASSERT_EQ(f.loops.size(), 3u);
  EXPECT_EQ(f.loops[2].status, LoopStatus::Unknown);
  ASSERT_EQ(f.loops[2].wire.edges.size(), 2u);
  EXPECT_FALSE(f.loops[2].wire.edges[0].orientation);
  EXPECT_TRUE(f.loops[2].wire.edges[1].same(e));
  EXPECT_EQ(f.loops[0].wire.edges.size(), 4u);
  EXPECT_EQ(f.loops[1].status, LoopStatus::Or);
  EXPECT_TRUE(test::all_closed(f.loops));
}

TEST(SpliceEdge, ChordSplitsTheOuterLoop) {
  SquareWithHole f;
  // From A to C: along e (A -> C) the loop closes through C D A.
  const GeometricEdge e = test::line_edge(f.v[0], f.v[2]);
  splice_edge(f.loops, e, LoopStatus::And, AttachmentSlot{0, 2}, AttachmentSlot{0, 0});
  ASSERT_EQ(f.loops.size(), 3u);
  EXPECT_TRUE(test::all_closed(f.loops));
  EXPECT_EQ(f.loops[0].status, LoopStatus::And);
  EXPECT_EQ(f.loops[2].status, LoopStatus::Or);
  ASSERT_EQ(f.loops[0].wire.edges.size(), 3u);
  EXPECT_TRUE(f.loops[0].wire.edges[0].same(e));
  EXPECT_TRUE(f.loops[0].wire.edges[0].orientation);
  EXPECT_TRUE(f.loops[0].wire.edges[1].front().same(f.v[2]));
  ASSERT_EQ(f.loops[2].wire.edges.size(), 3u);
  EXPECT_TRUE(f.loops[2].wire.edges.back().same(e));
  EXPECT_FALSE(f.loops[2].wire.edges.back().orientation);
  // Every old edge once, e and its inverse once each.
  for (const auto& [cell, n] : uses(f.loops)) EXPECT_EQ(n.first + n.second, cell == e.identity() ? 2 : 1);
}

TEST(SpliceEdge, BridgeJoinsTwoLoops) {
  SquareWithHole f;
  f.loops[0].status = LoopStatus::And;
  // From the outer loop's A to the hole's E: one loop with A's loop status.
  const GeometricEdge e = test::line_edge(f.v[0], f.v[4]);
  splice_edge(f.loops, e, LoopStatus::Or, std::nullopt, std::nullopt);
  ASSERT_EQ(f.loops.size(), 1u);
  EXPECT_EQ(f.loops[0].status, LoopStatus::And);
  EXPECT_EQ(f.loops[0].wire.edges.size(), 10u);
  EXPECT_TRUE(test::all_closed(f.loops));
  // The other way round, with a third loop after the two: the joined wire
  // takes the place of the loop at e's end (the outer) with the status of
  // the loop at its start (the hole), and the last loop moves into the
  // hole's place.
  SquareWithHole g;
  const auto w = test::vertices_at({{0.2, 3.5, 0}, {0.5, 3.5, 0}});
  g.loops.push_back({test::geometric_loop({w[0], w[1], g.v[3]}), LoopStatus::Unknown});
  const GeometricEdge back = test::line_edge(g.v[4], g.v[0]);
  splice_edge(g.loops, back, LoopStatus::And, std::nullopt, std::nullopt);
  ASSERT_EQ(g.loops.size(), 2u);
  EXPECT_EQ(g.loops[0].status, LoopStatus::Or);
  EXPECT_EQ(g.loops[0].wire.edges.size(), 10u);
  EXPECT_EQ(g.loops[1].status, LoopStatus::Unknown);
  EXPECT_EQ(g.loops[1].wire.edges.size(), 3u);
  EXPECT_TRUE(test::all_closed(g.loops));
}

TEST(SpliceEdge, EndInTheInteriorMakesASlit) {
  for (const bool from_loop : {true, false}) {
    SCOPED_TRACE(from_loop ? "start on the loop" : "end on the loop");
    SquareWithHole f;
    const Vertex inner(Point3{2, 0.5, 0});
    const GeometricEdge e = from_loop ? test::line_edge(f.v[1], inner) : test::line_edge(inner, f.v[1]);
    splice_edge(f.loops, e, LoopStatus::And, std::nullopt, std::nullopt);
    ASSERT_EQ(f.loops.size(), 2u);
    EXPECT_EQ(f.loops[0].status, LoopStatus::Unknown);
    const auto& edges = f.loops[0].wire.edges;
    ASSERT_EQ(edges.size(), 6u);
    EXPECT_TRUE(test::all_closed(f.loops));
    // e and its inverse stand next to each other across the wire's ends.
    EXPECT_TRUE(edges.front().same(e));
    EXPECT_TRUE(edges.back().same(e));
    EXPECT_NE(edges.front().orientation, edges.back().orientation);
  }
}

TEST(SpliceEdge, FirstMatchWinsWithoutSlots) {
  SquareWithHole f;
  // A second loop touching B (B X Y): two loop edges start at B.
  const auto w = test::vertices_at({{5, -1, 0}, {5, 1, 0}});
  f.loops.push_back({test::geometric_loop({f.v[1], w[0], w[1]}), LoopStatus::Unknown});
  const Vertex inner(Point3{2, 0.5, 0});
  splice_edge(f.loops, test::line_edge(f.v[1], inner), LoopStatus::And, std::nullopt, std::nullopt);
  EXPECT_EQ(f.loops[0].wire.edges.size(), 6u);
  EXPECT_EQ(f.loops[2].wire.edges.size(), 3u);
}

TEST(SpliceEdge, SlotOutOfRangeIsAFault) {
  SquareWithHole f;
  const GeometricEdge e = test::line_edge(f.v[0], f.v[2]);
  EXPECT_EQ(test::fault_text([&] { splice_edge(f.loops, e, LoopStatus::And, AttachmentSlot{5, 0}, std::nullopt); }),
            "out of bounds access");
  EXPECT_EQ(test::fault_text([&] { splice_edge(f.loops, e, LoopStatus::And, AttachmentSlot{0, 4}, std::nullopt); }),
            "out of bounds access");
}

}  // namespace
}  // namespace lv::boolean
