#include "kernel/healing/split_closed_faces.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/healing/split_closed_edges.hpp"
#include "kernel/healing/tests/healing_shells.hpp"

namespace lv::healing {
namespace {

using namespace lv::healing::testing;

// The side band of a closed-rim cylinder: its rims cut in two by the
// closed-edge pass, each loop running once round. `clockwise` stores the
// rims so that the seamed loop runs clockwise in (u, v).
CompressedShell band(bool clockwise) {
  CompressedShell s = closed_rim_solid(2, 2, 5);
  if (clockwise) {
    for (auto& loop : s.faces[2].boundaries) loop[0].orientation = !loop[0].orientation;
  }
  split_closed_edges(s);
  return s;
}

// Uses of the edge in the face's loops, forwards and backwards.
std::pair<int, int> uses_of(const CompressedFace& f, std::uint64_t e) {
  std::pair<int, int> n{0, 0};
  for (const auto& loop : f.boundaries) {
    for (const auto& u : loop) {
      if (u.index == e) (u.orientation ? n.first : n.second) += 1;
    }
  }
  return n;
}

TEST(SplitClosedFaces, BandGetsOneSeamAndOneLoop) {
  CompressedShell s = band(true);
  ASSERT_EQ(s.edges.size(), 4u);
  const auto planes = std::vector{s.faces[0].boundaries, s.faces[1].boundaries};
  EXPECT_TRUE(split_closed_faces(s, 0.005));
  ASSERT_EQ(s.faces.size(), 3u);
  // Phase 3 re-seamed the loop opposite its seam (edge 5) and found no
  // counter-clockwise region: the face stayed as phase 2 left it, the edge
  // stays unused.
  ASSERT_EQ(s.edges.size(), 6u);
  const CompressedFace& side = s.faces[2];
  ASSERT_EQ(side.boundaries.size(), 1u);
  EXPECT_EQ(side.boundaries[0].size(), 6u);
  EXPECT_EQ(uses_of(side, 4), (std::pair{1, 1}));
  EXPECT_EQ(uses_of(side, 5), (std::pair{0, 0}));
  // The seam joins the rims' start vertices.
  EXPECT_EQ(s.edges[4].vertices, (std::array<std::uint64_t, 2>{0, 1}));
  EXPECT_EQ(s.faces[0].boundaries, planes[0]);
  EXPECT_EQ(s.faces[1].boundaries, planes[1]);
}

TEST(SplitClosedFaces, CounterClockwiseBandSplitsInTwo) {
  // The seamed loop bounds a counter-clockwise region; re-seamed opposite
  // its seam it falls into two outer loops: the face keeps the first, an
  // extra face on a copy of its surface takes the second.
  CompressedShell s = band(false);
  EXPECT_TRUE(split_closed_faces(s, 0.005));
  ASSERT_EQ(s.faces.size(), 4u);
  ASSERT_EQ(s.edges.size(), 6u);
  for (std::size_t f : {2u, 3u}) {
    ASSERT_EQ(s.faces[f].boundaries.size(), 1u);
    EXPECT_EQ(s.faces[f].boundaries[0].size(), 4u);
    EXPECT_EQ(s.faces[f].orientation, s.faces[2].orientation);
  }
  // Each seam edge is used once by each half.
  EXPECT_EQ(uses_of(s.faces[2], 4).first + uses_of(s.faces[2], 4).second, 1);
  EXPECT_EQ(uses_of(s.faces[3], 4).first + uses_of(s.faces[3], 4).second, 1);
  EXPECT_EQ(uses_of(s.faces[2], 5).first + uses_of(s.faces[2], 5).second, 1);
}

TEST(SplitClosedFaces, NothingToDo) {
  CompressedShell empty;
  EXPECT_FALSE(split_closed_faces(empty, 0.005));
  // Closed loops only: the faces of a box.
  CompressedShell box = plane_box({0, 0, 0}, {1, 2, 3});
  const auto before = box.faces[0].boundaries;
  EXPECT_FALSE(split_closed_faces(box, 0.005));
  EXPECT_EQ(box.faces.size(), 6u);
  EXPECT_EQ(box.faces[0].boundaries, before);
}

TEST(SplitClosedFaces, TraceOnlyWhenSwitchedOn) {
  ::unsetenv("KN_BOOL_TRACE");
  ::testing::internal::CaptureStderr();
  CompressedShell s = band(true);
  (void)split_closed_faces(s, 0.005);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RepeatedEdgeCut, PartsOfTheLoop) {
  // Edge indices: x 0, s 1, y 2, t 3, z 4.
  const CompressedEdgeIndex x{0, true}, s{1, true}, s_back{1, false}, y{2, true}, t{3, true}, t_back{3, false},
      z{4, true};
  struct Case {
    const char* name;
    Loop loop;
    bool cut;
    Loop rotated;
    std::size_t q;
    Loop part1;
    Loop part2;
  };
  const Case cases[] = {
      {"x s y s'", {x, s, y, s_back}, true, {s, y, s_back, x}, 2, {y}, {x}},
      {"x s s' y: adjacent, part 1 empty", {x, s, s_back, y}, false, {}, 0, {}, {}},
      {"s x s' y t z t'", {s, x, s_back, y, t, z, t_back}, true, {s, x, s_back, y, t, z, t_back}, 2, {x}, {z}},
      {"no repeated edge", {x, s, y}, false, {}, 0, {}, {}},
      {"one edge", {x}, false, {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = repeated_edge_cut(c.loop);
    ASSERT_EQ(cut.has_value(), c.cut);
    if (!cut) continue;
    EXPECT_EQ(cut->rotated, c.rotated);
    EXPECT_EQ(cut->q, c.q);
    EXPECT_EQ(cut->part1, c.part1);
    EXPECT_EQ(cut->part2, c.part2);
  }
}

TEST(SignedArea, CounterClockwisePositive) {
  EXPECT_EQ(signed_area({{0, 0}, {2, 0}, {2, 1}, {0, 1}}), 2.0);
  EXPECT_EQ(signed_area({{0, 0}, {0, 1}, {2, 1}, {2, 0}}), -2.0);
  EXPECT_EQ(signed_area({{0, 0}, {1, 1}, {2, 2}}), 0.0);
  EXPECT_TRUE(loop_polyline_closed({{0, 0}, {1, 0}, {0.01, 0.0}}));
  EXPECT_FALSE(loop_polyline_closed({{0, 0}, {1, 0}, {0.04, 0.0}}));
  EXPECT_FALSE(loop_polyline_closed({}));
}

TEST(LoopSeamVertex, DirectionAndNearestStart) {
  const CompressedShell s = band(true);
  const CompressedFace& side = s.faces[2];
  // v is the angle. A loop from v = 0.3 round to v = 0.3 + 2 pi at u = 1.
  const Loop loop = side.boundaries[0];  // two uses: vertices 1 and 3
  struct Case {
    const char* name;
    std::vector<UvPolyline> polylines;
    std::optional<std::uint64_t> vertex;
  };
  const double p = kParameterPeriod;
  const Case cases[] = {
      {"round v, second start nearer 0", {{{1, 0.3}, {1, 3.4}}, {{1, p - 0.2}, {1, p + 0.3}}},
       end_vertex(s.edges, loop[0])},
      {"a tie keeps the earlier", {{{1, 0.25}, {1, 3.4}}, {{1, p - 0.25}, {1, p + 0.25}}}, start_vertex(s.edges, loop[0])},
      {"ends apart in both", {{{1, 0.3}, {1, 3.4}}, {{1, 4.0}, {1.5, 5.0}}}, std::nullopt},
      {"round u, which is not periodic", {{{0, 0.3}, {0.5, 0.3}}, {{0.5, 0.3}, {1.0, 0.3}}}, std::nullopt},
      {"an empty polyline", {{{1, 0.3}}, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loop_seam_vertex(loop, c.polylines, side, s.edges), c.vertex);
  }
}

}  // namespace
}  // namespace lv::healing
