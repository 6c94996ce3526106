#include "kernel/fillet/boundary_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::line_curve;
using test::line_edge;
using test::plane_patch;

TEST(BoundaryQueries, EdgeFaceMapOfABox) {
  const FilletShell box = test::engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const EdgeFaceMap map = edge_face_map(box);
  EXPECT_EQ(map.size(), 12u);
  for (const auto& [edge, faces] : map) {
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_LT(faces[0], faces[1]);
  }
}

// The index's faces of the edge, ascending and each once.
std::vector<std::size_t> indexed_faces(const EdgeFaceIndex& index, EdgeId id) {
  std::vector<std::size_t> faces;
  index.for_each_face(id, [&](std::size_t f) { faces.push_back(f); });
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

// After a refresh the index answers what a scan of the shell does, for the
// shell's edges and for edges it no longer holds.
void expect_index_agrees(EdgeFaceIndex& index, const FilletShell& shell, const std::vector<EdgeId>& gone) {
  index.refresh(shell);
  for (const auto& [id, faces] : edge_face_map(shell)) EXPECT_EQ(indexed_faces(index, id), faces);
  for (const EdgeId id : gone) EXPECT_TRUE(indexed_faces(index, id).empty());
}

// A run's index through the changes a run makes: a face rewritten over a new
// surface cell (one edge of its wire replaced), the old face put back (a copy
// of it, sharing its cell), a face dropped from the end, and one face
// rewritten again and again (its old entries left stale as the table grows).
TEST(BoundaryQueries, EdgeFaceIndexFollowsTheShell) {
  FilletShell shell = test::engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10}));
  EdgeFaceIndex index;
  expect_index_agrees(index, shell, {});

  const FilletFace before = shell.faces[0];
  std::vector<FilletWire> wires = before.boundaries;
  const FilletEdge old_edge = wires[0].edges[0];
  const FilletEdge new_edge = FilletEdge::make(old_edge.vertices[0], old_edge.vertices[1], old_edge.curve());
  wires[0].edges[0] = old_edge.orientation ? new_edge : new_edge.inverse();
  shell.faces[0] = FilletFace(wires, before.surface(), 0, before.orientation);
  expect_index_agrees(index, shell, {});
  EXPECT_EQ(indexed_faces(index, new_edge.identity()), std::vector<std::size_t>{0});
  EXPECT_EQ(indexed_faces(index, old_edge.identity()).size(), 1u);

  shell.faces[0] = before;
  expect_index_agrees(index, shell, {new_edge.identity()});

  const FilletFace last = shell.faces.back();
  shell.faces.pop_back();
  expect_index_agrees(index, shell, {});
  shell.faces.push_back(last);
  expect_index_agrees(index, shell, {new_edge.identity()});

  for (int k = 0; k < 200; ++k) {
    const FilletFace& face = shell.faces[1];
    shell.faces[1] = FilletFace(face.boundaries, face.surface(), 0, face.orientation);
    index.refresh(shell);
  }
  expect_index_agrees(index, shell, {new_edge.identity()});
}

TEST(BoundaryQueries, NeighboursInAWire) {
  const FilletEdge a = line_edge({0, 0, 0}, {1, 0, 0});
  const FilletEdge b = line_edge({1, 0, 0}, {1, 1, 0});
  const FilletEdge c = line_edge({1, 1, 0}, {0, 0, 0});
  const NurbsSurface plane = plane_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const FilletFace triangle({FilletWire{{a, b, c}}}, plane);
  const auto around_a = adjacent_edges_in_face(triangle, a.identity());
  ASSERT_TRUE(around_a.has_value());
  EXPECT_EQ(around_a->previous.identity(), c.identity());
  EXPECT_EQ(around_a->next.identity(), b.identity());
  // A reversed face walks backwards with every edge inverted.
  const FilletFace flipped({FilletWire{{a, b, c}}}, plane, 0, false);
  const auto around_b = adjacent_edges_in_face(flipped, b.identity());
  EXPECT_EQ(around_b->previous.identity(), c.identity());
  EXPECT_FALSE(around_b->previous.orientation);
  EXPECT_EQ(around_b->next.identity(), a.identity());
  EXPECT_FALSE(find_edge_in_boundary(flipped, b.identity())->orientation);
  // One edge: itself both ways; two edges: the other one both ways.
  const FilletFace one({FilletWire{{a}}}, plane);
  EXPECT_EQ(adjacent_edges_in_face(one, a.identity())->previous.identity(), a.identity());
  const FilletFace two({FilletWire{{a, b}}}, plane);
  const auto around = adjacent_edges_in_face(two, a.identity());
  EXPECT_EQ(around->previous.identity(), b.identity());
  EXPECT_EQ(around->next.identity(), b.identity());
  EXPECT_FALSE(adjacent_edges_in_face(two, c.identity()).has_value());
}

TEST(BoundaryQueries, EndFacesAndSelectedEdgesAtVertices) {
  const FilletShell box = test::engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const EdgeFaceMap map = edge_face_map(box);
  const EdgeId e = edge_between(box, {0, 0, 10}, {10, 0, 10});
  const auto& faces = map.at(e);
  std::optional<FilletEdge> edge = find_edge_in_boundary(box.faces[faces[0]], e);
  ASSERT_TRUE(edge.has_value());
  // At each end the third face of the corner; both differ.
  const auto at_front = end_face_at_vertex(box.faces, faces[0], faces[1], edge->front(), map);
  const auto at_back = end_face_at_vertex(box.faces, faces[0], faces[1], edge->back(), map);
  ASSERT_TRUE(at_front && at_back);
  EXPECT_NE(*at_front, *at_back);
  for (const std::size_t f : {*at_front, *at_back}) {
    EXPECT_NE(f, faces[0]);
    EXPECT_NE(f, faces[1]);
  }
  EXPECT_THROW((void)end_face_at_vertex(box.faces, 99, faces[1], edge->front(), map), core::KernelFault);

  // Counting on both faces of an edge counts it once at each end.
  const EdgeSet selected{e};
  EdgeSet counted;
  VertexCounts counts;
  for (const std::size_t f : faces) {
    for (EdgeWalk& w : face_boundary_walks(box.faces[f])) count_selected_edges_at_vertices(w, selected, counted, counts);
  }
  EXPECT_EQ(counts.size(), 2u);
  for (const auto& [v, n] : counts) EXPECT_EQ(n, 1u);
}

TEST(BoundaryQueries, ChainEdgeRadiusAndDrift) {
  const FilletEdge a = line_edge({0, 0, 0}, {1, 0, 0});
  const FilletEdge b = line_edge({1, 0, 0}, {2, 0, 0});
  const std::unordered_map<EdgeId, EdgeId> selected_of{{a.identity(), a.identity()}};
  const std::unordered_map<EdgeId, std::size_t> positions{{a.identity(), 1}};
  const std::vector<double> radii{1.0, 2.5};
  const RadiusLookup lookup{selected_of, positions, radii};
  EXPECT_EQ(chain_edge_radius(a, lookup), 2.5);
  EXPECT_EQ(chain_edge_radius(b, lookup), std::unexpected(FilletError{EdgeNotFound{}}));

  const NurbsSurface plane = plane_patch({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
  EXPECT_NEAR(curve_surface_drift(line_curve({1, 1, 0}, {5, 3, 0}), plane), 0.0, 1e-12);
  EXPECT_NEAR(curve_surface_drift(line_curve({1, 1, 0}, {5, 3, 0.5}), plane), 0.5, 1e-12);
}

TEST(EngineConversion, ABoxBothWays) {
  const auto body = modeling::make_box({0, 0, 0}, {10, 20, 30});
  const FilletShell shell = test::engine_shell(body);
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{6, 12, 8}));
  for (const FilletFace& f : shell.faces) {
    EXPECT_EQ(geometry::bspline_surface_degrees(f.surface()), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(f.id, 0u);
  }
  const api::BodyHandle back = test::body_from_engine(shell);
  ASSERT_TRUE(back);
  modeling::testing::expect_valid(back);
  modeling::testing::expect_mass(back, 6000.0, {5, 10, 15}, 1e-9);
}

TEST(EngineConversion, SharedRimsAndRefusals) {
  // The cylinder's rim edges are shared by the cap and the side faces.
  const FilletShell cylinder = test::engine_shell(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 5.0));
  const EdgeFaceMap map = edge_face_map(cylinder);
  for (const auto& [edge, faces] : map) EXPECT_EQ(faces.size(), 2u);

  // A parameter curve has no NURBS form of its own.
  const topology::Vertex p({0, 0, 0});
  const topology::Vertex q({1, 0, 0});
  const geometry::Surface plane{geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  topology::Edge odd = topology::Edge::make(
      p, q, geometry::ParameterCurve{geometry::Curve2D{geometry::Line2D{{0, 0}, {1, 0}}}, geometry::Box(plane)});
  EngineConversion conversion;
  EXPECT_FALSE(edge_to_engine(odd, conversion).has_value());
  topology::Wire wire;
  wire.edges = {odd, topology::Edge::make(q, p, geometry::Line{{1, 0, 0}, {0, 0, 0}})};
  EXPECT_FALSE(wire_to_engine(wire, conversion).has_value());
  topology::Shell shell;
  shell.faces.push_back(*topology::Face::try_new({wire}, plane));
  const auto converted = shell_to_engine(shell);
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(to_string(converted.error()), "Unsupported geometry: failed to convert shell curves or surfaces to NURBS.");
}

}  // namespace
}  // namespace lv::fillet
