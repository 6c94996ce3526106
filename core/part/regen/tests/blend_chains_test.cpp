/*
 * Tests the helpers that choose and describe edges for blends, using hand-made edge records and no
 * kernel. line() and arc() build the records; the tests then cover growing a selection along
 * tangent edges, the tangent and tolerance at an edge's end, and the filters, counts and texts
 * made from a selection.
 */
#include "core/part/regen/blend_chains.hpp"
#include "kernel/core/math_constants.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

using lv::adapter::EdgeShape;
using lv::core::Point3;
using lv::core::Vector3;
using lv::part::EdgeEnd;
using lv::part::EdgeInfo;
using Ids = std::vector<std::uint32_t>;

// The points a and b must differ, or the division by n gives a NaN direction. `smooth` marks the
// edge as a seam between tangent faces.
EdgeInfo line(std::uint32_t id, Point3 a, Point3 b, bool smooth = false) {
  EdgeInfo e;
  e.edge_id = id;
  e.shape = EdgeShape::Line;
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
  e.direction = Vector3{dx / n, dy / n, dz / n};
  e.start = a;
  e.end = b;
  e.points = {a, b};
  e.smooth = smooth ? 1 : 0;
  return e;
}

// An arc in the plane z = 0 about c from angle a0 to a1 (radians).
EdgeInfo arc(std::uint32_t id, Point3 c, double r, double a0, double a1, bool with_circle_data = true) {
  EdgeInfo e;
  e.edge_id = id;
  e.shape = with_circle_data ? EdgeShape::Circle : EdgeShape::Other;
  // Without circle data the centre, radius and normal keep their defaults, and the samples alone
  // describe the arc.
  if (with_circle_data) {
    e.centre = c;
    e.radius = r;
    // The normal follows the direction of travel: an arc from pi/2 down to 0 runs clockwise and
    // gets -1.
    e.circle_normal = Vector3{0, 0, a1 > a0 ? 1.0 : -1.0};
  }
  // Gives 17 points. On a quarter arc each step turns 5.625 degrees, so the first chord is off the
  // true tangent by about 2.8 degrees, which a tangent taken from samples has to allow for.
  constexpr int kSegments = 16;
  for (int i = 0; i <= kSegments; ++i) {
    const double a = a0 + (a1 - a0) * i / kSegments;
    e.points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), c.z});
  }
  e.start = e.points.front();
  e.end = e.points.back();
  return e;
}

using lv::core::kPi;

TEST(BlendChains, TangentChainGrowth) {
  // Two degrees in radians, too much for two lines to count as continuing each other.
  const double kink = 2.0 * kPi / 180.0;
  struct Case {
    const char* name;
    std::vector<EdgeInfo> edges;
    Ids selected;
    Ids expected;
  };
  // Some cases hinge on their geometry. The line into the arc stops after the arc because edge 8
  // leaves at a right angle. The 0.9 degree line is stored backwards, so its end and not its start
  // is at the shared vertex. In the branching case either continuation would be straight, and
  // neither is taken. The second arc beside the closed circle touches it tangentially at (5, 0)
  // and is still not added.
  const Case cases[] = {
      {"one arc of a rim of four tangent arcs grows to the closed rim",
       {arc(7, {0, 0, 0}, 5, 0, kPi / 2), arc(3, {0, 0, 0}, 5, kPi / 2, kPi),
        arc(9, {0, 0, 0}, 5, kPi, 1.5 * kPi), arc(4, {0, 0, 0}, 5, 1.5 * kPi, 2 * kPi)},
       {9},
       {3, 4, 7, 9}},
      {"sampled arcs without circle data grow too",
       {arc(1, {0, 0, 0}, 5, 0, kPi / 2, false), arc(2, {0, 0, 0}, 5, kPi / 2, kPi, false)},
       {1},
       {1, 2}},
      {"a line running into a tangent arc takes the arc",
       {line(5, {-10, 5, 0}, {0, 5, 0}), arc(2, {0, 0, 0}, 5, kPi / 2, 0), line(8, {5, 0, 0}, {5, 0, -3})},
       {5},
       {2, 5}},
      {"a 2 degree kink between lines does not continue",
       {line(1, {0, 0, 0}, {10, 0, 0}), line(2, {10, 0, 0}, {10 + 10 * std::cos(kink), 10 * std::sin(kink), 0})},
       {1},
       {1}},
      {"a 0.9 degree kink is within the two half degrees",
       {line(1, {0, 0, 0}, {10, 0, 0}),
        line(2, {20 * std::cos(0.9 * kPi / 180) + 10, 20 * std::sin(0.9 * kPi / 180), 0}, {10, 0, 0})},
       {1},
       {1, 2}},
      {"a branching vertex stops the walk",
       {line(1, {0, 0, 0}, {10, 0, 0}), line(2, {10, 0, 0}, {20, 0, 0}), line(3, {10, 0, 0}, {20, 0, 0})},
       {1},
       {1}},
      {"a closed circle never grows", {arc(1, {0, 0, 0}, 5, 0, 2 * kPi), arc(2, {10, 0, 0}, 5, kPi, 2 * kPi)}, {1}, {1}},
      {"seams never join even on the chain's vertex",
       {line(1, {0, 0, 0}, {10, 0, 0}), line(2, {10, 0, 0}, {20, 0, 0}, true)},
       {1},
       {1}},
      {"no continuation: the selection sorted", {line(4, {0, 0, 0}, {1, 0, 0}), line(2, {0, 0, 0}, {0, 1, 0})},
       {4, 2}, {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the order as well: the result is sorted by id, whatever the order of the selection
    // or of the walk.
    EXPECT_EQ(lv::part::extend_tangent_chain(c.selected, c.edges), c.expected);
  }
}

TEST(BlendChains, EndTangents) {
  // A line: exact direction, reversed at the end.
  const auto l = line(1, {0, 0, 0}, {0, 0, 4});
  // Each tangent points from its end into the edge, so this line gives +z at the start and -z at
  // the end. Two edges that continue each other therefore have opposite tangents at their shared
  // vertex.
  const auto ls = lv::part::edge_end_tangent(l, EdgeEnd::Start);
  const auto le = lv::part::edge_end_tangent(l, EdgeEnd::End);
  ASSERT_TRUE(ls && le);
  EXPECT_EQ(ls->direction.z, 1.0);
  EXPECT_EQ(le->direction.z, -1.0);
  EXPECT_EQ(ls->tolerance, lv::part::kEndTangentTolerance);

  // A curve polyline turning 90 degrees at its first inner sample.
  EdgeInfo curve;
  curve.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  const auto cs = lv::part::edge_end_tangent(curve, EdgeEnd::Start);
  ASSERT_TRUE(cs.has_value());
  EXPECT_EQ(cs->direction.x, 1.0);
  // The direction of a sampled curve comes from its first chord, and the tolerance grows by three
  // quarters of the turn at the next sample: 90 degrees here adds 67.5.
  EXPECT_NEAR(cs->tolerance, lv::part::kEndTangentTolerance + 0.75 * kPi / 2, 1e-15);

  // Degenerate samples give none.
  EdgeInfo one;
  // A single point has no direction.
  one.points = {{1, 1, 1}};
  EXPECT_FALSE(lv::part::edge_end_tangent(one, EdgeEnd::End).has_value());
  EdgeInfo repeated;
  // The chord at the start has no length. The third point differs, but it is not used as a
  // substitute.
  repeated.points = {{1, 1, 1}, {1, 1, 1}, {2, 1, 1}};
  EXPECT_FALSE(lv::part::edge_end_tangent(repeated, EdgeEnd::Start).has_value());
}

TEST(BlendChains, SelectionTextsAndCounts) {
  // Edge 1 is sharp; 4 and 6 are smooth.
  const std::vector<EdgeInfo> edges{line(1, {0, 0, 0}, {1, 0, 0}), line(4, {0, 0, 0}, {0, 0, 1}, true),
                                    line(6, {0, 0, 0}, {0, 1, 0}, true)};
  EXPECT_EQ(lv::part::explain_selection_failure(Ids{4}, edges, "filleted", "nothing matched"),
            "the edge selector matched only tangent-continuous edges [4] (e.g. cylinder seams), which cannot be "
            "filleted");
  // An empty selection has no sharp edge in it either, so it gets the same text with an empty
  // list.
  EXPECT_EQ(lv::part::explain_selection_failure(Ids{}, edges, "chamfered", "x"),
            "the edge selector matched only tangent-continuous edges [] (e.g. cylinder seams), which cannot be "
            "chamfered");
  // One sharp edge, or one id that no edge has, is enough to keep the caller's own text.
  EXPECT_EQ(lv::part::explain_selection_failure(Ids{4, 1}, edges, "filleted", "kept"), "kept");
  EXPECT_EQ(lv::part::explain_selection_failure(Ids{4, 99}, edges, "filleted", "kept"), "kept");

  // Keeps the order of the selection, not of the edges, and drops the sharp edge 1 and the unknown
  // 99.
  EXPECT_EQ(lv::part::smooth_selected_ids(Ids{6, 1, 99, 4}, edges), (Ids{6, 4}));
  // No selection at all is accepted and gives an empty list.
  EXPECT_TRUE(lv::part::smooth_selected_ids(std::nullopt, edges).empty());
  EXPECT_EQ(lv::part::count_smooth_edges(Ids{1, 4, 6, 99}, edges), 2u);

  const auto sharp = lv::part::sharp_edges(edges);
  ASSERT_EQ(sharp.size(), 1u);
  EXPECT_EQ(sharp[0], edges[0]);

  const std::vector<std::string> warnings{"corner A", "corner B"};
  // The profile note comes first, and each warning gets its own "warning:" label.
  EXPECT_EQ(lv::part::blend_note_suffix(true, warnings),
            "; curvature-continuous (G2) profile; warning: corner A; warning: corner B");
  EXPECT_EQ(lv::part::blend_note_suffix(false, {}), "");
}

}  // namespace
