#include "kernel/healing/pinched_vertices.hpp"

#include <gtest/gtest.h>

#include "kernel/healing/pass_through.hpp"
#include "kernel/healing/tests/healing_shells.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::healing {
namespace {

using topology::CompressedShell;

// Two boxes of one shell that share only a corner: the second box's
// corner 0 is the first box's corner 7, (1, 1, 1).
CompressedShell boxes_sharing_a_corner() {
  CompressedShell s = testing::plane_box({0, 0, 0}, {1, 1, 1});
  const CompressedShell b = testing::plane_box({1, 1, 1}, {2, 3, 4});
  const std::uint64_t vertex_base = s.vertices.size() - 1;  // b's corners 1..7 follow a's
  const std::uint64_t edge_base = s.edges.size();
  const auto vertex = [&](std::uint64_t v) { return v == 0 ? 7 : vertex_base + v; };
  for (std::size_t v = 1; v < b.vertices.size(); ++v) s.vertices.push_back(b.vertices[v]);
  for (const auto& e : b.edges) s.edges.push_back({{vertex(e.vertices[0]), vertex(e.vertices[1])}, e.curve});
  for (auto f : b.faces) {
    for (auto& loop : f.boundaries) {
      for (auto& use : loop) use.index += edge_base;
    }
    s.faces.push_back(std::move(f));
  }
  return s;
}

TEST(SplitPinchedVertices, OneVertexForEachFanOfAClosedShell) {
  struct Case {
    const char* what;
    CompressedShell shell;
    std::size_t added;
    std::size_t groups;
  };
  CompressedShell open = boxes_sharing_a_corner();
  open.faces.pop_back();  // the second box's x0 side: its corner edges at (1, 1, 1) have one face
  Case cases[] = {
      {"two boxes sharing a corner", boxes_sharing_a_corner(), 1, 2},
      {"one box", testing::plane_box({0, 0, 0}, {1, 2, 3}), 0, 1},
      {"the same with a face missing", std::move(open), 0, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t vertices = c.shell.vertices.size();
    EXPECT_EQ(split_pinched_vertices(c.shell), c.added);
    ASSERT_EQ(c.shell.vertices.size(), vertices + c.added);
    auto faces = topology::extract_shell(std::move(c.shell));
    ASSERT_TRUE(faces.has_value());
    const auto groups = connected_face_groups(*faces);
    ASSERT_EQ(groups.size(), c.groups);
    if (c.groups == 2) {
      // Each part is a closed manifold shell of its own, in face order.
      for (const auto& group : groups) {
        EXPECT_EQ(group.size(), 6u);
        EXPECT_TRUE(topology::shell_check(group).has_value());
      }
      EXPECT_EQ(groups[0].front().surface_cell.address(), faces->front().surface_cell.address());
    }
  }
}

// The import's healing gives the shell its extra vertex: the shell it
// returns is no longer refused as not manifold, only as not connected.
TEST(SplitPinchedVertices, HealingPipelineSplitsThePinch) {
  CompressedShell s = boxes_sharing_a_corner();
  {
    auto unhealed = topology::extract_shell(CompressedShell(s));
    ASSERT_TRUE(unhealed.has_value());
    EXPECT_EQ(topology::shell_check(*unhealed).error(), topology::TopologyError::NotManifold);
  }
  const double scale = testing::shell_scale(s);
  const auto healed = split_pass_through_edges(std::move(s), scale);
  ASSERT_TRUE(healed.has_value()) << healed.error().message;
  EXPECT_EQ(topology::shell_check(healed->faces).error(), topology::TopologyError::NotConnected);
  EXPECT_EQ(connected_face_groups(healed->faces).size(), 2u);
}

}  // namespace
}  // namespace lv::healing
