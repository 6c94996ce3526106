/*
 * Runs split_closed_edges on small hand-built shells and checks the result index by index. An edge
 * whose two vertices are the same is cut at the middle of its range: the first half keeps the
 * edge's index, while the second half and the new middle vertex go to the ends of their arrays.
 * Face loops that used the edge must then list both halves in walking order, and stable id arrays
 * must grow along with the elements.
 */
#include "kernel/healing/split_closed_edges.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"

namespace lv::healing {
namespace {

using topology::CompressedEdge;
using topology::CompressedEdgeIndex;
using topology::CompressedFace;
using topology::CompressedShell;

constexpr double kPi = std::numbers::pi;

// The unit circle over [0, 2 pi].
geometry::Curve circle() {
  // Scaling all knots by one factor moves no point of the curve, only the parameters. At the
  // quarter points the parameter then equals the angle, so the cut is expected at pi, at the point
  // (-1, 0).
  geometry::NurbsCurve c = geometry::nurbs_unit_circle();
  for (double& k : c.knot_vec.knots) k *= 2.0 * kPi;
  return c;
}

geometry::Surface plane() { return geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

TEST(SplitClosedEdges, CircleUsedBothWays) {
  CompressedShell shell;
  // No edge uses the second vertex. It makes the new vertex land at index 2, which shows that it
  // is appended after all existing ones.
  shell.vertices = {{1, 0, 0}, {5, 5, 5}};
  shell.edges.push_back(CompressedEdge{{0, 0}, circle()});
  shell.faces.push_back(CompressedFace{{{{0, true}}}, true, plane()});
  shell.faces.push_back(CompressedFace{{{{0, false}}}, false, plane()});
  split_closed_edges(shell);

  ASSERT_EQ(shell.vertices.size(), 3u);
  EXPECT_NEAR(shell.vertices[2].x, -1.0, 1e-12);
  EXPECT_NEAR(shell.vertices[2].y, 0.0, 1e-12);
  ASSERT_EQ(shell.edges.size(), 2u);
  // The halves chain through the new vertex, 0 to 2 and then 2 to 0, so neither is closed any
  // more.
  EXPECT_EQ(shell.edges[0].vertices, (std::array<std::uint64_t, 2>{0, 2}));
  EXPECT_EQ(shell.edges[1].vertices, (std::array<std::uint64_t, 2>{2, 0}));
  const auto [a0, a1] = geometry::curve_range_tuple(shell.edges[0].curve);
  const auto [b0, b1] = geometry::curve_range_tuple(shell.edges[1].curve);
  EXPECT_NEAR(a0, 0.0, 1e-12);
  EXPECT_NEAR(a1, kPi, 1e-12);
  EXPECT_NEAR(b0, kPi, 1e-12);
  EXPECT_NEAR(b1, 2 * kPi, 1e-12);
  // The halves still run round the circle: a quarter and three quarters.
  EXPECT_NEAR(geometry::curve_subs(shell.edges[0].curve, kPi / 2).y, 1.0, 1e-12);
  EXPECT_NEAR(geometry::curve_subs(shell.edges[1].curve, 3 * kPi / 2).y, -1.0, 1e-12);

  EXPECT_EQ(shell.faces[0].boundaries[0], (std::vector<CompressedEdgeIndex>{{0, true}, {1, true}}));
  // A backward use swaps the order of the halves as well as their flags: edge 1 reversed runs 0 to
  // 2, then edge 0 reversed runs 2 to 0. Flipping the flags alone would break the loop.
  EXPECT_EQ(shell.faces[1].boundaries[0], (std::vector<CompressedEdgeIndex>{{1, false}, {0, false}}));
}

TEST(SplitClosedEdges, OpenEdgesStayAndNewElementsFollowInOrder) {
  CompressedShell shell;
  shell.vertices = {{1, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  shell.edges.push_back(CompressedEdge{{0, 1}, geometry::Line{{1, 0, 0}, {3, 0, 0}}});
  // Two closed edges after an open one: edge 1 gets vertex 3 and edge 3, edge 2 gets vertex 4 and
  // edge 4, following edge order and not the order of use in the loop.
  shell.edges.push_back(CompressedEdge{{2, 2}, circle()});
  shell.edges.push_back(CompressedEdge{{0, 0}, circle()});
  const std::vector<CompressedEdgeIndex> untouched{{0, true}, {0, false}};
  shell.faces.push_back(CompressedFace{{untouched, {{2, false}, {1, true}}}, true, plane()});
  shell.vertex_stable_ids = std::vector<topology::StableId>{7, 8, 9};
  shell.edge_stable_ids = std::vector<topology::StableId>{4, 5, 6};
  shell.face_stable_ids = std::vector<topology::StableId>{3};
  split_closed_edges(shell);

  ASSERT_EQ(shell.edges.size(), 5u);
  EXPECT_EQ(shell.edges[0].vertices, (std::array<std::uint64_t, 2>{0, 1}));
  EXPECT_EQ(shell.edges[1].vertices, (std::array<std::uint64_t, 2>{2, 3}));
  EXPECT_EQ(shell.edges[2].vertices, (std::array<std::uint64_t, 2>{0, 4}));
  EXPECT_EQ(shell.edges[3].vertices, (std::array<std::uint64_t, 2>{3, 2}));
  EXPECT_EQ(shell.edges[4].vertices, (std::array<std::uint64_t, 2>{4, 0}));
  EXPECT_EQ(shell.vertices.size(), 5u);
  EXPECT_EQ(shell.faces[0].boundaries[0], untouched);
  // The backward use of edge 2 becomes 4, 2 and the forward use of edge 1 becomes 1, 3, each pair
  // standing where the single use stood.
  EXPECT_EQ(shell.faces[0].boundaries[1],
            (std::vector<CompressedEdgeIndex>{{4, false}, {2, false}, {1, true}, {3, true}}));
  // Added elements carry the id 0, and the existing ids keep their positions.
  EXPECT_EQ(*shell.vertex_stable_ids, (std::vector<topology::StableId>{7, 8, 9, 0, 0}));
  EXPECT_EQ(*shell.edge_stable_ids, (std::vector<topology::StableId>{4, 5, 6, 0, 0}));

  // A shell without closed edges is left exactly as it was.
  CompressedShell plain;
  plain.vertices = {{0, 0, 0}, {1, 0, 0}};
  plain.edges.push_back(CompressedEdge{{0, 1}, geometry::Line{{0, 0, 0}, {1, 0, 0}}});
  plain.faces.push_back(CompressedFace{{{{0, true}, {0, false}}}, true, plane()});
  split_closed_edges(plain);
  EXPECT_EQ(plain.vertices.size(), 2u);
  EXPECT_EQ(plain.edges.size(), 1u);
  EXPECT_EQ(plain.faces[0].boundaries[0], (std::vector<CompressedEdgeIndex>{{0, true}, {0, false}}));
}

}  // namespace
}  // namespace lv::healing
