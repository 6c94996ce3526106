#include "kernel/topology/face_copy.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology {
namespace {

using core::Point3;

// Every cell a face refers to: vertex points, edge curves and the surface.
std::set<const void*> cells_of(const Face& f) {
  std::set<const void*> out{f.identity()};
  for (const Wire& w : f.boundaries) {
    for (const Edge& e : w.edges) {
      out.insert(e.identity());
      out.insert(e.vertices[0].identity());
      out.insert(e.vertices[1].identity());
    }
  }
  return out;
}

// A square with a triangular hole that touches it at vertex 0, and a stable
// id on every element. Such a face can only be assembled by hand: the wire
// checks refuse touching wires, but a copy must keep whatever it is given.
Face touching_face(testing::PolyhedronBuilder& b) {
  for (std::size_t i = 0; i < b.vertices.size(); ++i) b.vertices[i].id = 100 + i;
  Face f = b.face({0, 1, 2, 3});
  f.boundaries.push_back(b.loop({0, 5, 4}));
  for (Wire& w : f.boundaries) {
    for (Edge& e : w.edges) e.id = 7;
  }
  f.id = 9;
  f.orientation = false;
  return f;
}

TEST(FaceCopy, CopyKeepsTopologyAndSharesNoCell) {
  testing::PolyhedronBuilder b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 1, 0}, {1, 2, 0}});
  const Face source = touching_face(b);

  struct Case { const char* name; Face copy; core::Vector3 shift; };
  const Case cases[] = {
      {"copy", copy_face(source), {0, 0, 0}},
      {"translated", transformed_face(source, core::Matrix4::from_translation({0, 0, 5})), {0, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Face& copy = c.copy;
    std::set<const void*> shared;
    const auto old_cells = cells_of(source);
    for (const void* cell : cells_of(copy)) {
      if (old_cells.contains(cell)) shared.insert(cell);
    }
    EXPECT_TRUE(shared.empty());
    EXPECT_EQ(copy.id, 0u);
    EXPECT_FALSE(copy.orientation);
    ASSERT_EQ(copy.boundaries.size(), 2u);
    // The two wires still meet in one vertex.
    EXPECT_TRUE(copy.boundaries[0].edges[0].front().same(copy.boundaries[1].edges[0].front()));
    for (std::size_t w = 0; w < 2; ++w) {
      const auto& old_edges = source.boundaries[w].edges;
      const auto& new_edges = copy.boundaries[w].edges;
      ASSERT_EQ(new_edges.size(), old_edges.size());
      for (std::size_t i = 0; i < old_edges.size(); ++i) {
        EXPECT_EQ(new_edges[i].orientation, old_edges[i].orientation);
        EXPECT_EQ(new_edges[i].id, 0u);
        EXPECT_EQ(new_edges[i].front().id, old_edges[i].front().id);
        EXPECT_EQ(new_edges[i].front().point(), old_edges[i].front().point() + c.shift);
        const auto line = std::get<geometry::Line>(new_edges[i].curve());
        const auto old_line = std::get<geometry::Line>(old_edges[i].curve());
        EXPECT_EQ(line.p0, old_line.p0 + c.shift);
      }
    }
    EXPECT_EQ(std::get<geometry::Plane>(copy.surface()).o, std::get<geometry::Plane>(source.surface()).o + c.shift);
  }
}

TEST(FaceCopy, AnEdgeUsedTwiceStaysOneEdge) {
  // A seam used both ways within one wire, and by a second wire.
  testing::PolyhedronBuilder b({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  Face f = b.face({0, 1, 2});
  const Edge seam = b.edge(0, 1);
  f.boundaries = {Wire{{seam, seam.inverse()}}, Wire{{seam.inverse()}}};
  const Face copy = copy_face(f);
  const Edge& a = copy.boundaries[0].edges[0];
  const Edge& r = copy.boundaries[0].edges[1];
  const Edge& other = copy.boundaries[1].edges[0];
  EXPECT_TRUE(a.same(r));
  EXPECT_TRUE(a.same(other));
  EXPECT_FALSE(a.same(seam));
  EXPECT_TRUE(a.orientation);
  EXPECT_FALSE(r.orientation);
  EXPECT_FALSE(other.orientation);
}

TEST(FaceCopy, ScopesDecideWhatIsShared) {
  testing::PolyhedronBuilder b(testing::unit_cube_points());
  const auto faces = b.faces(testing::kCubeFaces);
  // One scope over two faces that share an edge: it stays shared.
  ElementCopy shell;
  const Face f0 = shell.face(faces[0]);
  const Face f2 = shell.face(faces[2]);
  // faces[0] is 0-2-3-1 and faces[2] is 0-1-5-4: edge 0-1 is in both.
  EXPECT_TRUE(f0.boundaries[0].edges[3].same(f2.boundaries[0].edges[0]));
  // A new scope makes new elements for the same source.
  shell.new_scope();
  const Face again = shell.face(faces[2]);
  EXPECT_FALSE(again.boundaries[0].edges[0].same(f2.boundaries[0].edges[0]));
  EXPECT_FALSE(again.boundaries[0].edges[0].front().same(f2.boundaries[0].edges[0].front()));
}

TEST(FaceCopy, SingleEdgesAndVerticesJoinTheScope) {
  testing::PolyhedronBuilder b(testing::unit_cube_points());
  b.vertices[0].id = 40;
  const Edge e01 = b.edge(0, 1);
  ElementCopy copy;
  // A vertex asked for first with another id keeps that id, and the edge
  // copied afterwards reuses it.
  const Vertex v0 = copy.vertex(b.vertices[0], 99);
  EXPECT_EQ(v0.id, 99u);
  const Edge reversed = copy.edge(e01.inverse());
  EXPECT_FALSE(reversed.orientation);
  EXPECT_TRUE(reversed.vertices[0].same(v0));
  EXPECT_EQ(reversed.id, 0u);
  const Edge forward = copy.edge(e01);
  EXPECT_TRUE(forward.same(reversed));
  EXPECT_TRUE(forward.orientation);
  EXPECT_TRUE(copy.vertex(b.vertices[0]).same(v0));
  EXPECT_FALSE(forward.same(e01));
}

TEST(FaceCopy, ProjectiveMatrixDividesByW) {
  testing::PolyhedronBuilder b({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
  core::Matrix4 m = core::Matrix4::identity();
  m.x.w = 1.0;  // w = x + 1
  const Face copy = transformed_face(b.face({0, 1, 2}), m);
  EXPECT_EQ(copy.boundaries[0].edges[0].front().point(), (Point3{0.5, 0, 0}));
  EXPECT_EQ(copy.boundaries[0].edges[1].front().point(), (Point3{2.0 / 3.0, 0, 0}));
}

}  // namespace
}  // namespace lv::topology
