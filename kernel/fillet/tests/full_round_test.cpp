#include "kernel/fillet/full_round.hpp"

#include <gtest/gtest.h>

#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet::test {
namespace {

// A unit cube whose top is a separate face (its own vertices and edges, the
// polygon given) joined to the sides by a face of no area: its first loop is
// the sides' top rim, its second the top's outline run the other way.
std::vector<topology::Face> cube_with_loose_top(const std::vector<Point3>& top_polygon) {
  const std::vector<Point3> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  auto faces = polyhedron(p, {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}});
  const topology::Face rim = faces.back();
  faces.pop_back();
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(top_polygon.size()); ++i) order.push_back(i);
  const auto top = polyhedron(top_polygon, {order}).front();
  auto gap = topology::Face::try_new({rim.boundaries[0], top.boundaries[0].inverse()},
                                     geometry::Plane{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  if (!gap) throw std::runtime_error("gap face");
  faces.push_back(*gap);
  faces.push_back(top);
  return faces;
}

TEST(FullRound, AFaceOfNoAreaIsRemovedAndItsNeighboursShareEdges) {
  struct Case {
    const char* name;
    std::vector<Point3> top;
    std::size_t faces_after;
    std::size_t top_edges;
  };
  const std::vector<Case> cases = {
      {"matching corners", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 6, 4},
      // A corner of the top inside a rim edge: that edge is split there.
      {"corner inside a rim edge", {{0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 6, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto faces = cube_with_loose_top(c.top);
    ASSERT_EQ(topology::shell_condition(faces), topology::ShellCondition::Closed);
    const auto out = full_round_pass(faces);
    ASSERT_EQ(out.size(), c.faces_after);
    EXPECT_EQ(out.back().boundaries[0].edges.size(), c.top_edges);
    EXPECT_NEAR(body_volume(checked_body(out)), 1.0, 1e-9);
    // The top now runs over the sides' own edges.
    std::size_t shared = 0;
    for (const auto& e : out.back().boundaries[0].edges) {
      for (std::size_t f = 0; f + 1 < out.size(); ++f)
        for (const auto& g : out[f].boundaries[0].edges) shared += e.same(g) ? 1 : 0;
    }
    EXPECT_EQ(shared, c.top_edges);
  }
}

TEST(FullRound, FacesThatCannotBeRepairedStay) {
  // Loops too far apart for the box test: nothing happens.
  const auto lifted = cube_with_loose_top({{0, 0, 1.01}, {1, 0, 1.01}, {1, 1, 1.01}, {0, 1, 1.01}});
  EXPECT_EQ(full_round_pass(lifted).size(), lifted.size());
  // A box has no face with two loops: returned as it came.
  const auto box = box_faces({0, 0, 0}, {3, 2, 1});
  const auto same = full_round_pass(box);
  ASSERT_EQ(same.size(), box.size());
  for (std::size_t i = 0; i < box.size(); ++i) EXPECT_TRUE(same[i].surface_cell.same_cell(box[i].surface_cell));
  // The repair itself refuses a second loop far from the first.
  const auto oriented = lifted[5].oriented_boundaries();
  EXPECT_FALSE(full_round_repair(lifted, 5, oriented[0], oriented[1], 1e-5, 1e-4).has_value());
  // Straight from the repair: the face goes, the rest stays in order.
  const auto flush = cube_with_loose_top({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
  const auto loops = flush[5].oriented_boundaries();
  const auto repaired = full_round_repair(flush, 5, loops[0], loops[1], 1e-5, 1e-4);
  ASSERT_TRUE(repaired.has_value());
  ASSERT_EQ(repaired->size(), 6u);
  EXPECT_TRUE((*repaired)[0].surface_cell.same_cell(flush[0].surface_cell));  // untouched bottom copied
  EXPECT_EQ(topology::shell_condition(*repaired), topology::ShellCondition::Closed);
}

TEST(FullRound, PointEdgeDistance) {
  const auto faces = box_faces({0, 0, 0}, {4, 2, 1});
  const auto edge = edge_between(faces, {0, 0, 0}, {4, 0, 0});
  const auto [d, t] = point_edge_distance({1.3, 0.5, 0}, edge);
  EXPECT_NEAR(d, 0.5, 1e-12);
  EXPECT_NEAR(core::distance(geometry::curve_subs(edge.curve(), t), {1.3, 0, 0}), 0.0, 1e-12);
  // Beyond the end: the end point.
  EXPECT_NEAR(point_edge_distance({-3, 0, 0}, edge).first, 3.0, 1e-12);
}

}  // namespace
}  // namespace lv::fillet::test
