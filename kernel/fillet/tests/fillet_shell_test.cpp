/*
 * Checks how edges and wires behave once orientation comes into play, using straight edges whose
 * curves are built from their vertices' own points. One test reverses a single edge, the next
 * walks a face whose sense is reversed, and the last passes engine wires to the topology's generic
 * boundary checks. Vertex identity ties them together: edges connect by sharing a Vertex, not by
 * having equal coordinates.
 */
#include "kernel/fillet/fillet_shell.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/topology/wire_checks.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using topology::TopologyError;
using topology::Vertex;

FilletEdge edge(const Vertex& a, const Vertex& b) {
  return FilletEdge::make(a, b, test::line_curve(a.point(), b.point()));
}

TEST(FilletShellForm, EdgesNeedTwoVerticesAndReadTheirCurveAsTheyRun) {
  const Vertex a({0, 0, 0});
  const Vertex b({2, 0, 0});
  EXPECT_EQ(test::fault_text([&] { (void)edge(a, a); }), "Edge::new: front and back vertices must differ");
  const FilletEdge e = edge(a, b);
  const FilletEdge r = e.inverse();
  EXPECT_TRUE(r.same(e));
  EXPECT_EQ(r.identity(), e.identity());
  EXPECT_TRUE(r.front().same(b));
  // The inverse runs from x = 2 to x = 0, so a quarter of the way along is 2 - 0.25 * 2 = 1.5; the
  // forward edge gives 0.5.
  test::expect_near(fillet_curve_subs(r.oriented_curve(), 0.25), {1.5, 0, 0}, 1e-15);
  test::expect_near(fillet_curve_subs(e.oriented_curve(), 0.25), {0.5, 0, 0}, 1e-15);
}

TEST(FilletShellForm, BoundaryWalksFollowTheFacesSense) {
  std::vector<Vertex> v;
  for (const Point3 p : {Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{1, 1, 0}}) v.emplace_back(p);
  FilletWire w;
  for (std::size_t i = 0; i < 3; ++i) w.edges.push_back(edge(v[i], v[(i + 1) % 3]));
  // The final false reverses the face's sense; the empty second wire must still get a walk, one
  // that ends at once.
  FilletFace face({w, FilletWire{}}, test::plane_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 0, false);
  auto walks = face_boundary_walks(face);
  ASSERT_EQ(walks.size(), 2u);
  std::vector<FilletEdge> seen;
  while (auto e = walks[0].next()) seen.push_back(*e);
  ASSERT_EQ(seen.size(), 3u);
  // Backwards, every edge reversed: the triangle walked the other way round.
  EXPECT_TRUE(seen[0].same(w.edges[2]) && !seen[0].orientation);
  // Edge 2 was built from v[2] to v[0], so reversed it starts at v[0].
  EXPECT_TRUE(seen[0].front().same(v[0]));
  EXPECT_TRUE(seen[0].back().same(v[2]));
  EXPECT_TRUE(seen[2].same(w.edges[0]));
  EXPECT_FALSE(walks[1].next());
}

TEST(FilletShellForm, EngineWiresRunTheTopologysBoundaryChecks) {
  std::vector<Vertex> v;
  // All six points lie on one line, so the loops below are flat and only shared vertices decide
  // each result.
  for (int i = 0; i < 6; ++i) v.emplace_back(Point3{static_cast<double>(i), 0, 0});
  const auto wire = [&](std::initializer_list<std::pair<int, int>> ends) {
    FilletWire w;
    for (const auto& [a, b] : ends) w.edges.push_back(edge(v[a], v[b]));
    return w;
  };
  struct Case {
    std::vector<FilletWire> wires;
    std::optional<TopologyError> error;
  };
  // The second open case does return from 3 to 0 but breaks between 1 and 2. The non-simple wire
  // is continuous and closed, yet passes vertex 1 twice. In the last case each loop is sound
  // alone, but both use vertex 2.
  const Case cases[] = {
      {{wire({{0, 1}, {1, 2}, {2, 0}})}, std::nullopt},
      {{wire({{0, 1}, {1, 2}, {2, 0}}), wire({{3, 4}, {4, 5}, {5, 3}})}, std::nullopt},
      {{FilletWire{}}, TopologyError::EmptyWire},
      {{wire({{0, 1}, {1, 2}})}, TopologyError::NotClosedWire},
      {{wire({{0, 1}, {2, 3}, {3, 0}})}, TopologyError::NotClosedWire},
      {{wire({{0, 1}, {1, 2}, {2, 1}, {1, 0}})}, TopologyError::NotSimpleWire},
      {{wire({{0, 1}, {1, 2}, {2, 0}}), wire({{2, 4}, {4, 5}, {5, 2}})}, TopologyError::NotDisjointWires},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const auto r = topology::check_boundary_wires(std::span<const FilletWire>(cases[i].wires));
    if (cases[i].error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *cases[i].error);
    } else {
      EXPECT_TRUE(r);
    }
  }
  const FilletWire open = wire({{0, 1}, {1, 2}});
  EXPECT_TRUE(topology::wire_is_continuous(open.edges));
  EXPECT_FALSE(topology::wire_is_closed(open.edges));
  // Vertices 0, 1 and 2: an open walk includes the last edge's far end.
  EXPECT_EQ(topology::wire_vertex_walk(open.edges).size(), 3u);
}

}  // namespace
}  // namespace lv::fillet
