/*
 * Checks the building blocks of gluing on small shapes whose answers can be worked out by hand.
 * Edges are cut at nearby points, the resulting pieces are paired with another body's edges by
 * ends and shape, and a set of faces is judged inside or outside a triangle mesh. The tests share
 * no state; each passes its own tolerance, and the expected results depend on it.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/glue_tools.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// The line is built from the vertices' own points, so curve ends and vertices agree exactly and
// distances in the tests come only from the chosen inputs.
topology::Edge line(const topology::Vertex& a, const topology::Vertex& b) {
  return topology::Edge::make(a, b, geometry::Curve{geometry::Line{a.point(), b.point()}});
}

TEST(SplitEdgeAtPoints, PiecesAlongTheCurve) {
  const topology::Vertex a({0, 0, 0});
  const topology::Vertex b({10, 0, 0});
  const topology::Edge e = line(a, b);
  // Out of order on purpose. With tolerance 0.001, the points near x = 7 and x = 3 cut; the third
  // lies 0.0005 from the end a and the fourth 3 off the line, so neither does. Two cuts leave
  // three pieces.
  const std::vector<Point3> pts{{7, 0.0005, 0}, {3, 0, 0}, {0, 0, 0.0005}, {5, 3, 0}};
  const auto pieces = split_edge_at_points(e, pts, 0.001);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 3u);
  EXPECT_TRUE((*pieces)[0].front().same(a));
  EXPECT_EQ((*pieces)[0].back().point(), (Point3{3, 0, 0}));
  EXPECT_EQ((*pieces)[1].back().point(), (Point3{7, 0, 0}));  // the curve point, not the given one
  EXPECT_TRUE((*pieces)[2].back().same(b));
  // Reversed: the same pieces in curve order, each reversed.
  const auto back = split_edge_at_points(e.inverse(), pts, 0.001);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  // Pieces stay in curve order, so the first still touches a, but as its back.
  for (const auto& p : *back) EXPECT_FALSE(p.orientation);
  EXPECT_TRUE((*back)[0].back().same(a));
  // Ends only: the edge itself; two cuts closer than 1e-6: the split fails.
  const auto same = split_edge_at_points(e, std::vector<Point3>{{0, 0, 0}, {10, 0, 0}}, 0.001);
  ASSERT_TRUE(same);
  ASSERT_EQ(same->size(), 1u);
  EXPECT_TRUE((*same)[0].same(e));
  EXPECT_FALSE(split_edge_at_points(e, std::vector<Point3>{{4, 0, 0}, {4 + 1e-7, 0, 0}}, 1e-9));
}

TEST(MatchSplitEdges, EndsAndShape) {
  const topology::Vertex a({0, 0, 0});
  const topology::Vertex b({2, 0, 0});
  const topology::Vertex c({2, 2, 0});
  const std::vector<topology::Edge> first{line(a, b), line(b, c)};
  const topology::Vertex a2({0, 0, 0});
  const topology::Vertex b2({2, 0, 0});
  const topology::Vertex c2({2, 2, 0});
  const std::vector<topology::Edge> second{line(c2, b2), line(a2, b2)};
  // Each entry gives the index in second and whether that edge runs the other way: a-b is
  // second[1] as it stands, b-c is second[0] reversed.
  const auto m = match_split_edges(first, second, 1e-6);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::vector<std::pair<std::size_t, bool>>{{1, false}, {0, true}}));
  EXPECT_FALSE(match_split_edges(first, std::vector<topology::Edge>{line(a2, b2)}, 1e-6));
  // The same ends along an arc: no match.
  const topology::Edge arc = topology::Edge::make(
      a2, b2, geometry::Curve{geometry::BsplineCurve<Point3>{geometry::KnotVec{{0, 0, 0, 1, 1, 1}},
                                                             {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}}});
  EXPECT_FALSE(match_split_edges(std::vector<topology::Edge>{line(a, b)}, std::vector<topology::Edge>{arc}, 1e-6));
  EXPECT_TRUE(edges_covered(std::vector<topology::Edge>{line(a, b)}, std::vector<topology::Edge>{line(b2, a2)}, 1e-9));
  // The arc's middle is (1, 0.5, 0), 0.5 off the line and beyond the 0.1 allowed, though the ends
  // agree.
  EXPECT_FALSE(edges_covered(std::vector<topology::Edge>{arc}, std::vector<topology::Edge>{line(a, b)}, 0.1));
  EXPECT_TRUE(edges_covered({}, {}, 0.1));
  EXPECT_EQ(distinct_vertex_points(first), (std::vector<Point3>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
}

TEST(FaceTriangleLists, PlanesAndInsideVotes) {
  const auto a = test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const auto inner = test::faces_of(*modeling::make_box({2, 2, 2}, {4, 4, 4}));
  const auto far = test::faces_of(*modeling::make_box({20, 0, 0}, {30, 10, 10}));
  const auto top = plane_of_face(a[5]);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->second, (core::Vector3{0, 0, 1}));
  EXPECT_EQ(plane_of_face(a[0])->second, (core::Vector3{0, 0, -1}));
  EXPECT_EQ(face_edges(a[0]).size(), 4u);
  // Triangles of all six faces go into one list, so the votes are taken against a closed mesh.
  std::vector<Triangle> tris;
  for (const auto& r : face_triangle_lists(a, 0.01)) tris.insert(tris.end(), r.triangles.begin(), r.triangles.end());
  ASSERT_FALSE(tris.empty());
  const auto inner_records = face_triangle_lists(inner, 0.01);
  EXPECT_TRUE(inside_by_ray_votes(inner_records, nullptr, tris, {0, 0, 0}, {0, 0, 1}, 0.001));
  EXPECT_FALSE(inside_by_ray_votes(face_triangle_lists(far, 0.01), nullptr, tris, {0, 0, 0}, {0, 0, 1}, 0.001));
  // Every centroid in the band: nothing tested.
  EXPECT_FALSE(inside_by_ray_votes(inner_records, nullptr, tris, {0, 0, 3}, {0, 0, 1}, 5));
}

}  // namespace
}  // namespace lv::boolean
