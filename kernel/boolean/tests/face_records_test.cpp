/*
 * Tests the step from kernel faces to the loop stores that boolean operations read. Faces are
 * converted to BooleanFaces, from which a geometric store is built, while meshes of the same faces
 * give a polygon store; both are indexed by face, then loop, then edge. The store tests compare
 * cells by identity as well as by value, because neighbouring faces must go on sharing their edges
 * and vertices. The remaining tests cover what is read from the loops: points at a location, the
 * reach that rules loops out early, and a walk over distinct edges.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/loops_store.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

struct Counts {
  std::size_t edges = 0;
  std::size_t vertices = 0;
};

// Counts cells by identity, not uses or coordinates. An edge used by two faces counts once, while
// two vertex cells at one point would count as two.
template <class Store>
Counts distinct(const Store& store) {
  std::set<const void*> edges;
  std::set<const void*> vertices;
  for (const auto& loops : store) {
    for (const auto& loop : loops) {
      for (const auto& e : loop.wire.edges) {
        edges.insert(e.identity());
        vertices.insert(e.vertices[0].identity());
        vertices.insert(e.vertices[1].identity());
      }
    }
  }
  return {edges.size(), vertices.size()};
}

// Every edge cell is used exactly once in each direction over the store,
// directions taken with each face's orientation (a reversed face walks its
// stored wires backwards).
template <class Store>
bool each_edge_once_each_way(const Store& store, const std::vector<bool>& orientations) {
  // The first number counts uses whose orientation equals their face's, the second the others. The
  // orientations must therefore stand in the store's face order, and a shorter list makes at()
  // throw. A store without edges passes, so the callers check sizes or counts as well.
  std::map<const void*, std::pair<int, int>> uses;
  for (std::size_t f = 0; f < store.size(); ++f) {
    for (const auto& loop : store[f]) {
      for (const auto& e : loop.wire.edges) {
        (e.orientation == orientations.at(f) ? uses[e.identity()].first : uses[e.identity()].second)++;
      }
    }
  }
  for (const auto& [cell, n] : uses) {
    if (n.first != 1 || n.second != 1) return false;
  }
  return true;
}

std::vector<bool> orientations_of(const std::vector<topology::Face>& faces) {
  std::vector<bool> out;
  for (const auto& f : faces) out.push_back(f.orientation);
  return out;
}

TEST(BooleanFaces, BoxKeepsItsSharing) {
  const auto box = modeling::make_box({0, 0, 0}, {10, 10, 10});
  ASSERT_TRUE(box);
  const auto faces = test::faces_of(*box);
  const std::vector<BooleanFace> converted = boolean_faces(faces);
  ASSERT_EQ(converted.size(), 6u);
  const GeometricStore store = build_geometric_store(converted);
  // Six faces of four edges make 24 uses. Conversion that made new cells for each face separately
  // would give 24 edges here instead of 12.
  EXPECT_EQ(distinct(store).edges, 12u);
  EXPECT_EQ(distinct(store).vertices, 8u);
  EXPECT_TRUE(each_edge_once_each_way(store, orientations_of(faces)));
  for (std::size_t i = 0; i < faces.size(); ++i) {
    EXPECT_NE(converted[i].identity(), faces[i].identity());
    EXPECT_EQ(converted[i].orientation, faces[i].orientation);
    EXPECT_EQ(converted[i].id, 0u);
    // Sizes are asserted, not just expected, before the loops index both sides with the same
    // subscript.
    ASSERT_EQ(store[i].size(), faces[i].boundaries.size());
    for (std::size_t w = 0; w < faces[i].boundaries.size(); ++w) {
      const auto& kernel_edges = faces[i].boundaries[w].edges;
      const auto& edges = store[i][w].wire.edges;
      EXPECT_EQ(store[i][w].status, LoopStatus::Unknown);
      ASSERT_EQ(edges.size(), kernel_edges.size());
      for (std::size_t k = 0; k < edges.size(); ++k) {
        // New vertex cells with the same points, the kernel orientation, and
        // the stored store sharing the BooleanFace's cells.
        EXPECT_FALSE(edges[k].vertices[0].same(kernel_edges[k].vertices[0]));
        // The points are compared exactly, with no tolerance: conversion has to carry the
        // coordinates over unchanged.
        EXPECT_EQ(edges[k].vertices[0].point(), kernel_edges[k].vertices[0].point());
        EXPECT_EQ(edges[k].orientation, kernel_edges[k].orientation);
        EXPECT_TRUE(edges[k].same(converted[i].boundaries[w].edges[k]));
      }
    }
  }
}

TEST(LoopsStores, PolygonStoreHasTheGeometricShape) {
  for (const bool cylinder : {false, true}) {
    SCOPED_TRACE(cylinder ? "cylinder" : "box");
    const auto body = cylinder ? modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 8)
                               : modeling::make_box({0, 0, 0}, {10, 10, 10});
    ASSERT_TRUE(body);
    const auto faces = test::faces_of(*body);
    const GeometricStore geometric = build_geometric_store(boolean_faces(faces));
    const auto meshes = test::meshed(faces, 0.01);
    const PolygonStore polygon = build_polygon_store(meshes);
    ASSERT_EQ(polygon.size(), geometric.size());
    for (std::size_t f = 0; f < polygon.size(); ++f) {
      ASSERT_EQ(polygon[f].size(), geometric[f].size());
      EXPECT_TRUE(test::all_closed(polygon[f]));
      for (std::size_t l = 0; l < polygon[f].size(); ++l) {
        const auto& pe = polygon[f][l].wire.edges;
        const auto& ge = geometric[f][l].wire.edges;
        ASSERT_EQ(pe.size(), ge.size());
        for (std::size_t k = 0; k < pe.size(); ++k) {
          EXPECT_EQ(pe[k].orientation, ge[k].orientation);
          EXPECT_EQ(pe[k].front().point(), ge[k].front().point());
          // Each polyline runs from the edge's first vertex to its second.
          const auto points = pe[k].curve().points;
          // A failed assertion leaves the test here, before front() and back() could be called on
          // an empty list.
          ASSERT_GE(points.size(), 2u);
          EXPECT_EQ(points.front(), pe[k].vertices[0].point());
          EXPECT_EQ(points.back(), pe[k].vertices[1].point());
        }
      }
    }
    // Edges must be shared between faces in the polygon store too. For the box that means 12
    // polylines, not one for each of the 24 uses.
    EXPECT_EQ(distinct(polygon).edges, distinct(geometric).edges);
    EXPECT_TRUE(each_edge_once_each_way(geometric, orientations_of(faces))) << "geometric";
    EXPECT_TRUE(each_edge_once_each_way(polygon, orientations_of(faces))) << "polygon";
  }
}

// Stores are matched to faces by position. If the sphere, which has no wires, were skipped, the
// triangle's loop would move to entry 0 and later lookups by face would read the wrong one.
TEST(LoopsStores, FaceWithoutWiresKeepsItsEntry) {
  std::vector<BooleanFace> faces;
  faces.emplace_back(std::vector<GeometricWire>{}, test::sphere({0, 0, 0}, 1), true);
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  faces.emplace_back(std::vector<GeometricWire>{test::geometric_loop(v)}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     false);
  const GeometricStore store = build_geometric_store(faces);
  ASSERT_EQ(store.size(), 2u);
  EXPECT_TRUE(store[0].empty());
  EXPECT_EQ(store[1].size(), 1u);
}

TEST(LoopsStores, StatusInversion) {
  // Inverting twice would also hold for a function that changes nothing, so the check of And
  // against Or below is needed too. Together they also fix Or to And.
  for (const LoopStatus s : {LoopStatus::Unknown, LoopStatus::And, LoopStatus::Or}) {
    EXPECT_EQ(inverted(inverted(s)), s);
  }
  EXPECT_EQ(inverted(LoopStatus::Unknown), LoopStatus::Unknown);
  EXPECT_EQ(inverted(LoopStatus::And), LoopStatus::Or);
}

TEST(LoopsStores, PointAtLocation) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  std::vector<BooleanFace> faces;
  faces.emplace_back(std::vector<GeometricWire>{test::geometric_loop(v)}, test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     true);
  GeometricStore store = build_geometric_store(faces);
  // A reversed use still reads the stored vertex: Front is the curve's start.
  store[0][0].wire.edges[1] = store[0][0].wire.edges[1].inverse();
  // One location is changed field by field through the test, so each check rests on what the
  // earlier ones left. Edge 1 runs from (1,0,0) to (0,1,0).
  EndPointLocation r;
  r.tag = EndPointTag::Located;
  r.edge_index = 1;
  r.place = EdgePlace::Front;
  EXPECT_EQ(point_at_location(store, 0, r), (Point3{1, 0, 0}));
  r.place = EdgePlace::Back;
  EXPECT_EQ(point_at_location(store, 0, r), (Point3{0, 1, 0}));
  r.tag = EndPointTag::Exact;
  r.place = EdgePlace::Inside;
  EXPECT_EQ(point_at_location(store, 0, r), std::nullopt);
  // Edge 1 and Front would name a real vertex, so it is the tag alone that makes the result empty.
  r.tag = EndPointTag::NotOnLoops;
  r.place = EdgePlace::Front;
  EXPECT_EQ(point_at_location(store, 0, r), std::nullopt);
  r.tag = EndPointTag::Located;
  // The triangle's edges are 0 to 2, so 3 is the first index past the end. With the tag back at
  // Located the index is used, and a bad one is a fault, not an empty result.
  r.edge_index = 3;
  EXPECT_EQ(test::fault_text([&] { (void)point_at_location(store, 0, r); }), "out of bounds access");
}

// The reach rules a loop out only where it cannot hold the vertex or come
// within the distance; a loop made without one rules nothing out.
TEST(LoopReach, RulesOutOnlyWhatTheLoopCannotHold) {
  const auto v = test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const PolygonWire square = test::polygon_loop(v);
  const LoopReach reach = wire_reach(square);
  // The two extremes: a default reach rules nothing out, an empty one rules everything out.
  const LoopReach none;
  const LoopReach nothing = empty_reach();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Point3 p;
    double distance;
    bool near;
  };
  // The corner rows show that the distance is straight-line, not per axis: 0.8e-4 along both x and
  // y is 1.13e-4 away and ruled out, while 0.7e-4 along both is 0.99e-4 and kept. A NaN in the
  // point or the distance must not rule the loop out.
  const Case cases[] = {
      {{0.5, 0.5, 0}, 1e-4, true},          {{1 + 0.99e-4, 0.5, 0}, 1e-4, true},
      {{1 + 1.01e-4, 0.5, 0}, 1e-4, false}, {{0.5, -1.01e-4, 0}, 1e-4, false},
      {{0.5, 0.5, 1.01e-4}, 1e-4, false},   {{1 + 0.8e-4, 1 + 0.8e-4, 0}, 1e-4, false},
      {{1 + 0.7e-4, 1 + 0.7e-4, 0}, 1e-4, true}, {{kNan, 0.5, 0}, 1e-4, true},
      {{3, 3, 3}, kNan, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p=(" << c.p.x << ", " << c.p.y << ", " << c.p.z << ") d=" << c.distance);
    EXPECT_EQ(reach_may_come_within(reach, c.p, c.distance), c.near);
    EXPECT_TRUE(reach_may_come_within(none, c.p, c.distance));
    EXPECT_FALSE(reach_may_come_within(nothing, c.p, c.distance));
  }
  // A point that is not finite leaves the box ruling nothing out.
  PolygonWire open = square;
  // The point (5,5,5) is far outside the unit square, so only a reach without a usable box can
  // still answer true.
  open.edges[0] = PolygonEdge::make(v[0], v[1], PolylineCurve{{{0, 0, 0}, {kInf, 0, 0}, {1, 0, 0}}});
  EXPECT_TRUE(reach_may_come_within(wire_reach(open), {5, 5, 5}, 1e-4));
  // A geometric loop has no box.
  EXPECT_TRUE(reach_may_come_within(wire_reach(test::geometric_loop(v)), {5, 5, 5}, 1e-4));

  for (const Vertex& x : v) {
    EXPECT_TRUE(reach_may_hold(reach, x));
    EXPECT_TRUE(reach_may_hold(none, x));
    EXPECT_FALSE(reach_may_hold(nothing, x));
  }
  // Other vertices are ruled out but for a few that share both bits.
  std::size_t held = 0;
  // These vertices all lie inside the square, so position cannot rule them out, only identity can.
  // Keeping them alive together stops a freed cell's address from coming back as another vertex. A
  // few chance matches are harmless, hence a limit of 20 in 200 and not zero.
  std::vector<Vertex> others;
  for (int i = 0; i < 200; ++i) others.emplace_back(Point3{0.5, 0.5, 0});
  for (const Vertex& x : others) held += reach_may_hold(reach, x) ? 1 : 0;
  EXPECT_LT(held, 20U);
  EXPECT_TRUE(reach_holds_wire(reach, square));
  EXPECT_FALSE(reach_holds_wire(empty_reach(), square));
}

TEST(DistinctEdgeWalk, EachEdgeOnceOverRuns) {
  const auto box = modeling::make_box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(box);
  const GeometricStore store = build_geometric_store(boolean_faces(test::faces_of(*box)));
  // One walk serves all the faces, since it has to remember edges met in earlier runs. A new walk
  // for each face would count 24.
  DistinctEdgeWalk walk;
  std::size_t n = 0;
  for (const auto& loops : store) {
    walk.set_run(loops);
    while (walk.next_distinct_edge()) ++n;
  }
  EXPECT_EQ(n, 12u);
}

}  // namespace
}  // namespace lv::boolean
