#include <gtest/gtest.h>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_topology.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

std::vector<const void*> ids(const std::vector<Vertex>& vs) {
  std::vector<const void*> out;
  for (const auto& v : vs) out.push_back(v.identity());
  return out;
}

TEST(BooleanWire, VertexWalk) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
  const GeometricWire triangle = test::geometric_loop({v[0], v[1], v[2]});
  EXPECT_EQ(ids(wire_vertices(triangle, true)), ids({v[0], v[1], v[2]}));
  GeometricWire open = triangle;
  open.edges.back() = test::line_edge(v[2], v[3]);
  EXPECT_EQ(ids(wire_vertices(open, false)), ids({v[0], v[1], v[2], v[3]}));
  // A gap between two edges: front, back, front, back.
  GeometricWire gap;
  gap.edges = {test::line_edge(v[0], v[1]), test::line_edge(v[2], v[3])};
  EXPECT_EQ(ids(wire_vertices(gap, false)), ids({v[0], v[1], v[2], v[3]}));
  // The caller's flag decides the last back: a gap wire whose ends meet.
  GeometricWire gap_closed;
  gap_closed.edges = {test::line_edge(v[0], v[1]), test::line_edge(v[2], v[0])};
  EXPECT_EQ(ids(wire_vertices(gap_closed, true)), ids({v[0], v[1], v[2]}));
  EXPECT_EQ(ids(wire_vertices(gap_closed, false)), ids({v[0], v[1], v[2], v[0]}));
  EXPECT_EQ(ids(wire_vertices(triangle, false)), ids({v[0], v[1], v[2], v[0]}));
}

TEST(BooleanWire, InverseTwiceRestores) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const PolygonWire w = test::polygon_loop(v);
  const PolygonWire once = wire_inverse(w);
  ASSERT_EQ(once.edges.size(), 3u);
  EXPECT_TRUE(once.edges.front().same(w.edges.back()));
  EXPECT_FALSE(once.edges.front().orientation);
  EXPECT_TRUE(once.edges.front().front().same(v[0]));
  const PolygonWire twice = wire_inverse(once);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(twice.edges[i].same(w.edges[i]));
    EXPECT_EQ(twice.edges[i].orientation, w.edges[i].orientation);
  }
}

TEST(BooleanEdge, SameVertexIsTheConstructorsFault) {
  const Vertex a(Point3{0, 0, 0});
  EXPECT_EQ(test::fault_text([&] { (void)test::line_edge(a, a); }),
            "Edge::new: front and back vertices must differ: SameVertex");
}

TEST(CopiedVertexEntry, OneCopyPerSource) {
  Vertex source(Point3{1, 2, 3});
  source.id = 9;
  VertexCopyMap map;
  const Vertex a = copied_vertex_entry(map, source, 4);
  const Vertex b = copied_vertex_entry(map, source, 5);
  EXPECT_TRUE(a.same(b));
  EXPECT_FALSE(a.same(source));
  EXPECT_EQ(a.point(), source.point());
  EXPECT_EQ(a.id, 4u);
}

TEST(ReplaceVertex, EdgeAndInverseShareTheReplacement) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {9, 9, 9}});
  const GeometricEdge e = test::line_edge(v[0], v[1]);
  const GeometricEdge other = test::line_edge(v[1], v[2]);
  std::vector<GeometricEdge> run{e, other, e.inverse()};
  EdgeReplacementMap<BooleanCurve> map;
  replace_vertex_in_curve_edges(run, v[1], map, v[3]);
  EXPECT_TRUE(run[0].same(run[2]));
  EXPECT_FALSE(run[0].same(e));
  EXPECT_TRUE(run[0].orientation);
  EXPECT_FALSE(run[2].orientation);
  EXPECT_TRUE(run[0].back().same(v[3]));
  EXPECT_TRUE(run[2].front().same(v[3]));
  EXPECT_TRUE(run[1].front().same(v[3]));
  EXPECT_TRUE(run[1].back().same(v[2]));
  // The curves are copies in new cells, the points as before.
  EXPECT_EQ(boolean_curve_point(run[0].curve(), 1.0), (Point3{1, 0, 0}));
  // `e` and `other` still hold their old cells, so their entries stay; a
  // later run meeting `e` gets the same replacement.
  EXPECT_EQ(map.size(), 2u);
  std::vector<GeometricEdge> later{e};
  replace_vertex_in_curve_edges(later, v[1], map, v[3]);
  EXPECT_TRUE(later[0].same(run[0]));
}

// As in an insertion: an edge is replaced while a copy of it is held
// elsewhere (the located edge), the copy goes, and new edges are made while
// the map still serves the other end of the curve. None of them may take
// the replaced cell's address: a replace would then hand it the old edge's
// replacement, with a vertex it never had.
TEST(ReplaceVertex, ReplacedCellsOutliveTheMapsUse) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {5, 5, 5}, {7, 7, 7}});
  EdgeReplacementMap<PolylineCurve> map;
  std::vector<PolygonEdge> run{test::poly_edge(v[0], v[1])};
  const void* replaced = run[0].identity();
  {
    const PolygonEdge located = run[0];
    replace_vertex_in_polyline_edges(run, v[0], map, v[2]);
  }
  EXPECT_TRUE(run[0].front().same(v[2]));
  EXPECT_EQ(run[0].curve().points, (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}}));
  std::vector<PolygonEdge> made;
  for (int i = 0; i < 32; ++i) made.push_back(test::poly_edge(v[3], v[1]));
  for (const PolygonEdge& e : made) EXPECT_NE(e.identity(), replaced);
  for (PolygonEdge& e : made) {
    std::vector<PolygonEdge> later{e};
    replace_vertex_in_polyline_edges(later, v[1], map, v[4]);
    EXPECT_TRUE(later[0].front().same(v[3]));
    EXPECT_TRUE(later[0].back().same(v[4]));
  }
}

TEST(ReplaceVertex, ReplacingOneEndByTheOtherIsTheConstructorsFault) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}});
  std::vector<GeometricEdge> run{test::line_edge(v[0], v[1])};
  EdgeReplacementMap<BooleanCurve> map;
  EXPECT_EQ(test::fault_text([&] { replace_vertex_in_curve_edges(run, v[0], map, v[1]); }),
            "Edge::new: front and back vertices must differ: SameVertex");
}

TEST(SwapEdgeForWire, SplicesOnlyAMatchingWire) {
  const auto v = test::vertices_at({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}});
  const GeometricWire triangle = test::geometric_loop({v[0], v[1], v[2]});
  GeometricWire pair;
  pair.edges = {test::line_edge(v[0], v[3]), test::line_edge(v[3], v[1])};

  GeometricWire w = triangle;
  swap_edge_for_wire(w, 0, pair);
  ASSERT_EQ(w.edges.size(), 4u);
  EXPECT_TRUE(topology::wire_is_closed(w.edges));
  EXPECT_TRUE(w.edges[1].same(pair.edges[1]));

  // The replacement's ends in reverse order: unchanged.
  GeometricWire reversed = triangle;
  swap_edge_for_wire(reversed, 0, wire_inverse(pair));
  EXPECT_EQ(reversed.edges.size(), 3u);
  EXPECT_TRUE(reversed.edges[0].same(triangle.edges[0]));

  // An empty replacement at any index, even past the end: unchanged.
  GeometricWire empty_case = triangle;
  swap_edge_for_wire(empty_case, 7, GeometricWire{});
  EXPECT_EQ(empty_case.edges.size(), 3u);
  EXPECT_EQ(test::fault_text([&] { swap_edge_for_wire(empty_case, 3, pair); }), "out of bounds access");
}

TEST(WireAppend, MovesEveryEdge) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  GeometricWire a = test::geometric_loop(v);
  GeometricWire b = test::geometric_loop(v);
  wire_append(a, b);
  EXPECT_EQ(a.edges.size(), 6u);
  EXPECT_TRUE(b.edges.empty());
}

}  // namespace
}  // namespace lv::boolean
