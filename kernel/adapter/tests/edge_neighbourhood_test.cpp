#include "kernel/adapter/edge_neighbourhood.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "kernel/adapter/tests/analysis_fixtures.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

void expect_direction(const std::optional<Vector3>& got, Vector3 want) {
  ASSERT_TRUE(got);
  EXPECT_NEAR(core::distance(core::to_point(*got), core::to_point(want)), 0, 1e-12);
}

TEST(EdgeTangent, LeavesEachEndAlongTheEdge) {
  const topology::Vertex a({0, 0, 0}), b({0, 0, 4}), elsewhere({1, 1, 1});
  const topology::Edge up = topology::Edge::make(a, b, geometry::Line{a.point(), b.point()});
  expect_direction(edge_tangent_at_vertex(up, a), {0, 0, 1});
  expect_direction(edge_tangent_at_vertex(up, b), {0, 0, -1});
  // A reversed edge starts at b: the same directions leave the same vertices.
  expect_direction(edge_tangent_at_vertex(up.inverse(), a), {0, 0, 1});
  expect_direction(edge_tangent_at_vertex(up.inverse(), b), {0, 0, -1});
  EXPECT_FALSE(edge_tangent_at_vertex(up, elsewhere));
  // Same point as a, another vertex: identity decides, not coordinates.
  EXPECT_FALSE(edge_tangent_at_vertex(up, topology::Vertex({0, 0, 0})));

  const topology::Edge quarter = topology::Edge::make(
      topology::Vertex({2, 0, 0}), topology::Vertex({0, 2, 0}), testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 0,
                                                                             std::numbers::pi / 2));
  expect_direction(edge_tangent_at_vertex(quarter, quarter.front()), {0, 1, 0});
  expect_direction(edge_tangent_at_vertex(quarter, quarter.back()), {1, 0, 0});

  // A curve that does not move has no tangent.
  const topology::Vertex p({1, 1, 1}), q({1, 1, 1});
  const topology::Edge still = topology::Edge::make(p, q, geometry::Line{p.point(), q.point()});
  EXPECT_FALSE(edge_tangent_at_vertex(still, p));
}

TEST(SmoothEdgeMap, TangentSeamsAreSmoothCornersAreNot) {
  const testing::RoundedPrism prism = testing::rounded_prism();
  const SmoothEdgeMap map = smooth_edge_map(prism.shell.faces);
  // Every edge of the closed prism is used by two faces: 15 edges.
  EXPECT_EQ(map.flags.size(), 15u);
  EXPECT_EQ(map.find(prism.bottom_seam), std::optional(true));
  EXPECT_EQ(map.find(prism.side_seam), std::optional(true));
  EXPECT_EQ(map.find(prism.top_edge), std::optional(false));
  std::size_t smooth = 0;
  for (const auto& [edge, flag] : map.flags) smooth += flag ? 1 : 0;
  EXPECT_EQ(smooth, 2u);
}

// A verdict made once is taken again for the same edge between the same
// surfaces, never for a face of the other orientation over the same surface
// cell: the reversed face's normal turns the seam into a fold.
TEST(SmoothEdgeMap, AFaceTurnedOverOnTheSameSurfaceIsJudgedAgain) {
  const testing::RoundedPrism prism = testing::rounded_prism();
  ASSERT_EQ(smooth_edge_map(prism.shell.faces).find(prism.bottom_seam), std::optional(true));
  topology::Shell turned = prism.shell;
  std::size_t faces_turned = 0;
  for (topology::Face& face : turned.faces) {
    bool borders_seam = false;
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& e : wire.edges) borders_seam = borders_seam || e.same(prism.bottom_seam);
    }
    // One of the seam's two faces: the first.
    if (borders_seam && faces_turned == 0) {
      face.orientation = !face.orientation;
      ++faces_turned;
    }
  }
  ASSERT_EQ(faces_turned, 1u);
  const SmoothEdgeMap map = smooth_edge_map(turned.faces);
  EXPECT_EQ(map.find(prism.bottom_seam), std::optional(false));
  EXPECT_EQ(map.find(prism.side_seam), std::optional(true));
  EXPECT_EQ(smooth_edge_map(prism.shell.faces).find(prism.bottom_seam), std::optional(true));
}

TEST(SmoothEdgeMap, BorderEdgesOfOpenShellsAreLeftOut) {
  topology::Shell box = testing::box_shell(10);
  const topology::Face top = box.faces[1];
  box.faces.erase(box.faces.begin() + 1);
  const SmoothEdgeMap map = smooth_edge_map(box.faces);
  EXPECT_EQ(map.flags.size(), 8u);
  for (const topology::Edge& e : top.boundaries[0].edges) {
    EXPECT_FALSE(map.find(e));
    EXPECT_FALSE(map.smooth(e));
  }
  for (const auto& [edge, flag] : map.flags) EXPECT_FALSE(flag);
}

TEST(SharedCopies, FaceByFaceCopiesKeepTheSharing) {
  const topology::Shell box = testing::box_shell(1);
  SharedCopyCaches caches;
  std::vector<std::vector<topology::Edge>> copied;
  for (const topology::Face& face : box.faces) {
    const auto& edges = face.boundaries[0].edges;
    std::vector<topology::Edge> out;
    copy_edges_shared(std::vector<topology::Edge>(edges.begin(), edges.end()), caches, out);
    copied.push_back(std::move(out));
  }
  std::set<const void*> edges, vertices, source_cells;
  for (const auto& face : box.faces) {
    for (const auto& e : face.boundaries[0].edges) {
      source_cells.insert(e.identity());
      source_cells.insert(e.vertices[0].identity());
    }
  }
  for (std::size_t f = 0; f < copied.size(); ++f) {
    ASSERT_EQ(copied[f].size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      const topology::Edge& source = box.faces[f].boundaries[0].edges[k];
      const topology::Edge& copy = copied[f][k];
      edges.insert(copy.identity());
      vertices.insert(copy.vertices[0].identity());
      vertices.insert(copy.vertices[1].identity());
      EXPECT_EQ(copy.orientation, source.orientation);
      EXPECT_EQ(copy.id, 0u);
      EXPECT_EQ(copy.front().point(), source.front().point());
      EXPECT_FALSE(source_cells.count(copy.identity()));
      // Sharing as in the source: the copy of an edge met in an earlier face
      // is that face's copy.
      for (std::size_t g = 0; g < f; ++g) {
        for (std::size_t j = 0; j < 4; ++j) {
          EXPECT_EQ(copy.same(copied[g][j]), source.same(box.faces[g].boundaries[0].edges[j]));
        }
      }
    }
  }
  EXPECT_EQ(edges.size(), 12u);
  EXPECT_EQ(vertices.size(), 8u);
}

TEST(SharedCopies, VertexCopiesCarryTheirWord) {
  topology::Vertex v({1, 2, 3});
  v.id = 5;
  SharedCopyCaches caches;
  const topology::Vertex copy = copy_vertex_shared(v, 77, caches);
  EXPECT_EQ(copy.id, 77u);
  EXPECT_EQ(copy.point(), v.point());
  EXPECT_FALSE(copy.same(v));
  EXPECT_TRUE(copy_vertex_shared(v, 78, caches).same(copy));
}

TEST(AppliedEdges, EdgesStillInTheResultAreReported) {
  // The selection comes from the block with a sharp corner at (2, y, 0);
  // the result is the prism rounded there.
  const testing::RoundedPrism rounded = testing::rounded_prism();
  // The left edge of the cap y = 0 (x = 0, z from 2 to 0) is in both; the
  // sharp corner's edge is not; the top edge at D is selected reversed.
  const topology::Edge left = topology::Edge::make(topology::Vertex({0, 0, 2}), topology::Vertex({0, 0, 0}),
                                                   geometry::Line{{0, 0, 2}, {0, 0, 0}});
  const topology::Edge corner = topology::Edge::make(topology::Vertex({2, 0, 0}), topology::Vertex({2, 1, 0}),
                                                     geometry::Line{{2, 0, 0}, {2, 1, 0}});
  const topology::Edge top_d = rounded.top_edge.inverse();
  const std::vector<topology::Edge> selected = {left, corner, top_d, left};
  const std::vector<std::uint32_t> ids = {10, 20, 30, 40};
  EXPECT_EQ(unapplied_edge_ids(selected, ids, 4, rounded.shell.faces), (std::vector<std::uint32_t>{10, 30, 40}));
  // Only the first `count` are checked, and never beyond the lists.
  EXPECT_EQ(unapplied_edge_ids(selected, ids, 2, rounded.shell.faces), (std::vector<std::uint32_t>{10}));
  EXPECT_EQ(unapplied_edge_ids(selected, std::vector<std::uint32_t>{10}, 9, rounded.shell.faces),
            (std::vector<std::uint32_t>{10}));
}

// Every edge of a result of many edges is found either way round, and an
// edge moved by more than the tolerance is not, wherever it lies among the
// result's edges.
TEST(AppliedEdges, EveryEdgeOfAManyEdgedResultIsFoundEitherWayRound) {
  std::vector<topology::Face> faces;
  std::vector<topology::Edge> selected;
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> expected;
  std::uint32_t id = 0;
  for (int i = 0; i < 5; ++i) {
    const topology::Shell box = testing::box_shell(1.0 + i);
    for (const topology::Face& f : box.faces) faces.push_back(f);
    for (const topology::Edge& e : box.faces[0].boundaries[0].edges) {
      for (const bool reversed : {false, true}) {
        selected.push_back(reversed ? e.inverse() : e);
        ids.push_back(id);
        expected.push_back(id++);
      }
      // Moved along x by a thousandth: its ends fall outside the tolerance.
      const core::Vector3 step{1e-3, 0, 0};
      const core::Point3 a = e.front().point() + step;
      const core::Point3 b = e.back().point() + step;
      selected.push_back(topology::Edge::make(topology::Vertex(a), topology::Vertex(b), geometry::Line{a, b}));
      ids.push_back(id++);
    }
  }
  EXPECT_EQ(unapplied_edge_ids(selected, ids, selected.size(), faces), expected);
}

TEST(AppliedEdges, MidpointsTellApartEdgesWithTheSameEnds) {
  const double pi = std::numbers::pi;
  const topology::Shell cylinder = testing::cylinder_shell(5, 10);
  const topology::Wire& bottom = cylinder.faces[1].boundaries[0];
  // The two half circles of the bottom rim join the same two points.
  const topology::Edge upper = topology::Edge::make(topology::Vertex({5, 0, 0}), topology::Vertex({-5, 0, 0}),
                                                    testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5, 0, pi));
  const Point3 mid{0, 5, 0};
  const double tol = 11e-6;
  std::size_t matches = 0;
  for (const topology::Edge& e : bottom.edges) {
    const bool m = edge_matches_selected(upper.front().point(), upper.back().point(), mid, tol, e);
    matches += m ? 1 : 0;
    // The matching half is the one through (0, 5, 0).
    if (m) { EXPECT_NEAR(core::distance(geometry::curve_subs(e.curve(), 0.5), mid), 0, 1e-9); }
  }
  EXPECT_EQ(matches, 1u);
  // Ends within the tolerance but not strictly inside it do not match.
  const topology::Edge& any = bottom.edges[0];
  EXPECT_FALSE(edge_matches_selected(any.front().point() + Vector3{tol, 0, 0}, any.back().point(), mid, tol, any));
}

}  // namespace
}  // namespace lv::adapter
