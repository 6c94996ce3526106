#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/attach_end.hpp"
#include "kernel/boolean/end_point.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// Faces of the box (0, 0, 0)-(10, 10, 10): 0 bottom, 1 y = 0, 2 x = 10,
// 3 y = 10, 4 x = 0, 5 top.
constexpr std::size_t kTop = 5;

test::OperandStores box_stores() {
  const auto box = modeling::make_box({0, 0, 0}, {10, 10, 10});
  if (!box) throw std::runtime_error("box");
  return test::OperandStores(test::faces_of(*box));
}

template <class C>
std::size_t loops_touching(const LoopsStore<C>& store, const Vertex& v) {
  std::size_t n = 0;
  for (const auto& loops : store) {
    for (const auto& loop : loops) {
      for (const auto& e : loop.wire.edges) n += (e.vertices[0].same(v) || e.vertices[1].same(v)) ? 1 : 0;
    }
  }
  return n;
}

TEST(AttachCurveEnd, OnAVertexOfThreeFaces) {
  test::OperandStores s = box_stores();
  const Point3 corner{10, 10, 10};
  const Vertex vp(corner + core::Vector3{3e-5, 0, 0});
  const Vertex vg(corner + core::Vector3{3e-5, 0, 0});
  const EndPointLocation r =
      locate_end_point(s.polygon, s.geometric, kTop, vp, vg, test::plane({5, 0, 0}, {0, 1, 0}, {0, 0, 1}), false);
  ASSERT_EQ(r.tag, EndPointTag::Located);
  // The old corner vertices of both stores.
  const auto& pe = s.polygon[kTop][r.loop_index].wire.edges[r.edge_index];
  const Vertex old_p = pe.vertices[r.place == EdgePlace::Front ? 0 : 1];
  const auto& ge = s.geometric[kTop][r.loop_index].wire.edges[r.edge_index];
  const Vertex old_g = ge.vertices[r.place == EdgePlace::Front ? 0 : 1];
  const std::size_t uses = loops_touching(s.geometric, old_g);
  EXPECT_EQ(uses, 6u);  // three edges, each in two faces

  EndReplacementMaps maps;
  ASSERT_TRUE(attach_curve_end(s.polygon, s.geometric, s.vertex_faces, kTop, r, vp, vg, maps));
  EXPECT_EQ(loops_touching(s.geometric, old_g), 0u);
  EXPECT_EQ(loops_touching(s.polygon, old_p), 0u);
  EXPECT_EQ(loops_touching(s.geometric, vg), uses);
  EXPECT_EQ(loops_touching(s.polygon, vp), uses);
  // The geometric vertex took the corner's point; the polygon vertex kept
  // its own.
  EXPECT_EQ(vg.point(), corner);
  EXPECT_EQ(vp.point(), (corner + core::Vector3{3e-5, 0, 0}));
  EXPECT_TRUE(test::store_is_sound(s.geometric, s.faces));
  EXPECT_TRUE(test::store_is_sound(s.polygon, s.faces));
  EXPECT_TRUE(test::same_shape(s.geometric, s.polygon));
}

TEST(AttachCurveEnd, SplitsASharedEdgeInBothFaces) {
  test::OperandStores s = box_stores();
  const Point3 p{4, 10, 10};
  const Vertex vp(p);
  const Vertex vg(p);
  const EndPointLocation r =
      locate_end_point(s.polygon, s.geometric, kTop, vp, vg, test::plane({4, 0, 0}, {0, 1, 0}, {0, 0, 1}), false);
  ASSERT_EQ(r.tag, EndPointTag::Exact);
  ASSERT_EQ(r.place, EdgePlace::Inside);
  const void* old_cell = s.geometric[kTop][r.loop_index].wire.edges[r.edge_index].identity();
  EndReplacementMaps maps;
  ASSERT_TRUE(attach_curve_end(s.polygon, s.geometric, s.vertex_faces, kTop, r, vp, vg, maps));
  EXPECT_EQ(loops_touching(s.geometric, vg), 4u);
  EXPECT_EQ(loops_touching(s.polygon, vp), 4u);
  // Both faces of the edge hold the two halves, each loop still closed; the
  // face using the edge reversed holds them in reverse order, inverted.
  std::size_t faces_split = 0;
  for (std::size_t f = 0; f < s.geometric.size(); ++f) {
    const auto& edges = s.geometric[f][0].wire.edges;
    for (const auto& e : edges) EXPECT_NE(e.identity(), old_cell);
    for (std::size_t k = 0; k < edges.size(); ++k) {
      if (edges[k].back().same(vg)) {
        ++faces_split;
        EXPECT_TRUE(edges[(k + 1) % edges.size()].front().same(vg));
        EXPECT_EQ(edges[k].orientation, edges[(k + 1) % edges.size()].orientation);
      }
    }
  }
  EXPECT_EQ(faces_split, 2u);
  EXPECT_TRUE(test::store_is_sound(s.geometric, s.faces));
  EXPECT_TRUE(test::store_is_sound(s.polygon, s.faces));
  EXPECT_TRUE(test::same_shape(s.geometric, s.polygon));
}

// The crossing search stops within 1e-6 of the edge's curve; the split
// vertex must still be where both halves end (a vertex 5e-8 off its edges'
// ends left a small face's loop open for the exact integrals).
// A curve that ends inside a face is walked out and back by the face's
// loop: splitting it splits both uses, and the loop runs out to the split
// vertex, on to the curve's end and back the same way.
TEST(ReplaceEdge, SplitsBothWaysOfALoopThatWalksTheEdgeOutAndBack) {
  test::OperandStores s = box_stores();
  auto& loop = s.polygon[kTop].front();
  const Vertex corner = loop.wire.edges.front().front();
  const Point3 c = corner.point();
  const Point3 inside = c + (Point3{5, 5, 10} - c) * 0.5;
  const Point3 middle = c + (inside - c) * 0.5;
  const Vertex end(inside);
  const PolygonEdge slit = PolygonEdge::make(corner, end, PolylineCurve{{c, middle, inside}});
  loop.wire.edges.insert(loop.wire.edges.begin(), {slit, slit.inverse()});
  const std::size_t before = loop.wire.edges.size();
  const Vertex split(middle);
  const PolygonEdge head = PolygonEdge::make(corner, split, PolylineCurve{{c, middle}});
  const PolygonEdge tail = PolygonEdge::make(split, end, PolylineCurve{{middle, inside}});
  replace_edge(s.polygon, s.vertex_faces, slit.identity(), head, tail);
  const auto& edges = loop.wire.edges;
  ASSERT_EQ(edges.size(), before + 2);
  EXPECT_TRUE(std::none_of(edges.begin(), edges.end(), [&](const PolygonEdge& e) { return e.identity() == slit.identity(); }));
  const std::vector<const Vertex*> walk{&edges[0].back(), &edges[1].back(), &edges[2].back(), &edges[3].back()};
  EXPECT_TRUE(walk[0]->same(split));
  EXPECT_TRUE(walk[1]->same(end));
  EXPECT_TRUE(walk[2]->same(split));
  EXPECT_TRUE(walk[3]->same(corner));
  for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_TRUE(edges[k].back().same(edges[(k + 1) % edges.size()].front()));
}

TEST(AttachCurveEnd, SplitVertexIsWhereBothHalvesEnd) {
  test::OperandStores s = box_stores();
  const Point3 p{4, 10, 10};
  const Vertex vp(p);
  const Vertex vg(p);
  EndPointLocation r =
      locate_end_point(s.polygon, s.geometric, kTop, vp, vg, test::plane({4, 0, 0}, {0, 1, 0}, {0, 0, 1}), false);
  ASSERT_EQ(r.tag, EndPointTag::Exact);
  ASSERT_TRUE(r.exact_point);
  r.exact_point = *r.exact_point + core::Vector3{0, 4e-7, -3e-7};
  EndReplacementMaps maps;
  ASSERT_TRUE(attach_curve_end(s.polygon, s.geometric, s.vertex_faces, kTop, r, vp, vg, maps));
  EXPECT_EQ(vg.point(), p);
  std::size_t ends = 0;
  for (const auto& loops : s.geometric) {
    for (const auto& loop : loops) {
      for (const auto& e : loop.wire.edges) {
        const auto [t0, t1] = boolean_curve_range(e.curve());
        for (const auto& [vertex, t] : {std::pair{e.vertices[0], t0}, {e.vertices[1], t1}}) {
          if (!vertex.same(vg)) continue;
          ++ends;
          EXPECT_EQ(boolean_curve_point(e.curve(), t), vg.point());
        }
      }
    }
  }
  EXPECT_EQ(ends, 4u);
}

TEST(AttachCurveEnd, LaterEndsReachEveryFaceOfANewVertex) {
  // Split the edge y = 10, z = 10 at x = 4, move the new vertex by a second
  // end there, then split the half towards x = 0 at x = 2: every step
  // must reach both faces of the edge (top and y = 10), though the vertices
  // involved did not exist when the stores were built.
  test::OperandStores s = box_stores();
  const auto cross_at = [](double x) { return test::plane({x, 0, 0}, {0, 1, 0}, {0, 0, 1}); };
  const auto attach_at = [&](Point3 p, std::size_t face, EndPointTag tag) {
    const Vertex vp(p);
    const Vertex vg(p);
    const EndPointLocation r = locate_end_point(s.polygon, s.geometric, face, vp, vg, cross_at(p.x), false);
    EXPECT_EQ(r.tag, tag);
    EndReplacementMaps maps;
    EXPECT_TRUE(attach_curve_end(s.polygon, s.geometric, s.vertex_faces, face, r, vp, vg, maps));
    return std::pair{vp, vg};
  };
  constexpr std::size_t kBack = 3;
  const auto [vp1, vg1] = attach_at({4, 10, 10}, kTop, EndPointTag::Exact);
  const auto [vp2, vg2] = attach_at({4, 10, 10}, kBack, EndPointTag::Located);
  EXPECT_EQ(loops_touching(s.geometric, vg1), 0u);
  EXPECT_EQ(loops_touching(s.polygon, vp1), 0u);
  EXPECT_EQ(loops_touching(s.geometric, vg2), 4u);
  EXPECT_EQ(loops_touching(s.polygon, vp2), 4u);
  const auto [vp3, vg3] = attach_at({2, 10, 10}, kTop, EndPointTag::Exact);
  EXPECT_EQ(loops_touching(s.geometric, vg3), 4u);
  EXPECT_EQ(loops_touching(s.polygon, vp3), 4u);
  EXPECT_EQ(loops_touching(s.geometric, vg2), 4u);
  EXPECT_EQ(s.geometric[kTop][0].wire.edges.size(), 6u);
  EXPECT_EQ(s.geometric[kBack][0].wire.edges.size(), 6u);
  EXPECT_TRUE(test::store_is_sound(s.geometric, s.faces));
  EXPECT_TRUE(test::store_is_sound(s.polygon, s.faces));
  EXPECT_TRUE(test::same_shape(s.geometric, s.polygon));
}

// A loop that the bit filter lets through but that does not hold the old
// vertex keeps its bits: widening such loops as well filled the bits of a
// face with hundreds of loops until the filter let nearly all of them
// through.
TEST(SubstituteVertex, WidensOnlyTheLoopsHoldingTheVertex) {
  test::OperandStores s = box_stores();
  const Vertex old_vertex = s.geometric[kTop][0].wire.edges[0].front();
  const auto old_bits = vertex_reach_bits(old_vertex);
  std::vector<Vertex> made;
  const auto apart = [&](const std::array<std::uint64_t, 2>& bits) {
    return (bits[0] & ~old_bits[0]) != 0 || (bits[1] & ~old_bits[1]) != 0;
  };
  while (made.empty() || !apart(vertex_reach_bits(made.back()))) made.emplace_back(Point3{5, 5, 10});
  const Vertex new_vertex = made.back();
  const auto new_bits = vertex_reach_bits(new_vertex);

  // A square inside the top face with its own vertices and the old vertex's
  // bits only.
  GeometricLoop stranger{test::geometric_loop(test::vertices_at({{4, 4, 10}, {6, 4, 10}, {6, 6, 10}, {4, 6, 10}})),
                         LoopStatus::Unknown};
  stranger.reach = empty_reach();
  stranger.reach.bounded = false;
  stranger.reach.vertex_bits = old_bits;
  s.geometric[kTop].push_back(stranger);

  EdgeReplacementMap<BooleanCurve> map;
  substitute_vertex(s.geometric, s.vertex_faces, old_vertex, new_vertex, map);
  EXPECT_EQ(s.geometric[kTop].back().reach.vertex_bits, old_bits);
  EXPECT_EQ(loops_touching(s.geometric, old_vertex), 0u);
  EXPECT_EQ(loops_touching(s.geometric, new_vertex), 6u);
  for (const auto& loops : s.geometric) {
    for (const auto& loop : loops) {
      const bool holds = std::any_of(loop.wire.edges.begin(), loop.wire.edges.end(), [&](const GeometricEdge& e) {
        return e.vertices[0].same(new_vertex) || e.vertices[1].same(new_vertex);
      });
      if (holds) {
        EXPECT_TRUE(reach_may_hold(loop.reach, new_bits));
      }
    }
  }
}

TEST(AttachCurveEnd, Refusals) {
  struct Case {
    const char* name;
    EndPointTag tag;
    double polyline_parameter;
    Point3 vertex;
    bool polygon_changed;
  };
  const Case cases[] = {
      {"within 1e-6 of the polyline's front", EndPointTag::Exact, 0.5e-7, {5e-7, 0, 10}, false},
      {"not on the polyline", EndPointTag::Exact, 0.5, {5, 0.1, 10}, false},
      {"no exact point", EndPointTag::Located, 0.5, {5, 0, 10}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::OperandStores s = box_stores();
    // The top face's edge from (0, 0, 10) to (10, 0, 10).
    std::size_t edge = 0;
    const auto& edges = s.polygon[kTop][0].wire.edges;
    for (; edge < edges.size(); ++edge) {
      const auto pts = edges[edge].curve().points;
      if (pts.front() == Point3{0, 0, 10} && pts.back() == Point3{10, 0, 10}) break;
    }
    ASSERT_LT(edge, edges.size());
    EndPointLocation r;
    r.tag = c.tag;
    r.place = EdgePlace::Inside;
    r.edge_index = edge;
    r.polyline_parameter = c.polyline_parameter;
    if (c.tag == EndPointTag::Exact) r.exact_point = c.vertex;
    r.exact_parameter = c.polyline_parameter;
    const Vertex vp(c.vertex);
    const Vertex vg(c.vertex);
    EndReplacementMaps maps;
    EXPECT_FALSE(attach_curve_end(s.polygon, s.geometric, s.vertex_faces, kTop, r, vp, vg, maps));
    EXPECT_EQ(loops_touching(s.polygon, vp) != 0, c.polygon_changed);
    EXPECT_EQ(loops_touching(s.geometric, vg), 0u);
  }
}

}  // namespace
}  // namespace lv::boolean
