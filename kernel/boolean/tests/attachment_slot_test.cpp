#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/attachment_slot.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// Two triangles of the plane z = 0 touching at V = (0, 0): loop 0 opens
// from -45 to 0 degrees about V (outgoing towards (2, -2), incoming from
// (2, 0)), loop 1 from 135 to 180 degrees.
struct BowTie {
  geometry::Surface surface = test::plane({-10, -10, 0}, {20, 0, 0}, {0, 20, 0});
  std::vector<Vertex> v = test::vertices_at({{0, 0, 0}, {2, -2, 0}, {2, 0, 0}, {-2, 2, 0}, {-2, 0, 0}});
  GeometricFaceLoops loops{{test::geometric_loop({v[0], v[1], v[2]}), LoopStatus::Unknown},
                           {test::geometric_loop({v[0], v[3], v[4]}), LoopStatus::Unknown}};
};

TEST(AttachmentSlot, CornerContainingTheNewEdge) {
  struct Case {
    const char* name;
    Point3 far;
    std::optional<AttachmentSlot> slot;
  };
  const double d20 = 20.0 * std::numbers::pi / 180.0;
  const double d170 = 170.0 * std::numbers::pi / 180.0;
  const Case cases[] = {
      {"-20 degrees", {4 * std::cos(-d20), 4 * std::sin(-d20), 0}, AttachmentSlot{0, 0}},
      {"170 degrees", {4 * std::cos(d170), 4 * std::sin(d170), 0}, AttachmentSlot{1, 0}},
      // Along loop 1's outgoing edge: theta1 = 0 there.
      {"along an outgoing edge", {-4, 4, 0}, AttachmentSlot{1, 0}},
      // Along loop 0's incoming edge: theta1 = theta2, in no opening
      // (strict), yet it runs along loop 0's edge: loop 0, not the first
      // edge in scan order (loop 1's would bridge the loops).
      {"along an incoming edge", {4, 0, 0}, AttachmentSlot{0, 0}},
      {"a hair outside loop 0's incoming edge", {4, 1e-12, 0}, AttachmentSlot{0, 0}},
      // In no corner: the nearer opening, loop 1's 45 degrees away (loop
      // 0's is 90).
      {"in no corner", {0, 4, 0}, AttachmentSlot{1, 0}},
      {"in no corner, nearer loop 0", {4 * std::cos(d20 * 2), 4 * std::sin(d20 * 2), 0}, AttachmentSlot{0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BowTie f;
    const Vertex far(c.far);
    // Leaving V (the start of e) and arriving at V (its end) read the same
    // direction from V.
    EXPECT_EQ(find_attachment_slot(f.loops, f.surface, test::line_edge(f.v[0], far), f.v[0], false), c.slot);
    EXPECT_EQ(find_attachment_slot(f.loops, f.surface, test::line_edge(far, f.v[0]), f.v[0], true), c.slot);
    const AttachmentChoice choice =
        choose_attachment_slot(f.loops, f.surface, test::line_edge(f.v[0], far), f.v[0], false);
    EXPECT_EQ(choice.slot, c.slot);
    EXPECT_EQ(choice.first, first_edge_starting_at(f.loops, f.v[0]));
  }
}

// With the loops in the other order, an edge along loop 0's incoming edge
// (now loop 1's) still goes into that loop, not after the first edge in
// scan order (loop 0's now), which would bridge the two loops.
TEST(AttachmentSlot, EdgeAlongACornersEdgeGoesIntoThatCorner) {
  BowTie f;
  std::swap(f.loops[0], f.loops[1]);
  for (const Point3 far : {Point3{4, 0, 0}, Point3{4, 1e-12, 0}, Point3{4, -1e-12, 0}}) {
    SCOPED_TRACE(testing::Message() << far.y);
    const AttachmentChoice choice =
        choose_attachment_slot(f.loops, f.surface, test::line_edge(f.v[0], Vertex(far)), f.v[0], false);
    EXPECT_EQ(choice.slot, (AttachmentSlot{1, 0}));
    EXPECT_EQ(choice.first, (AttachmentSlot{0, 0}));
  }
}

TEST(AttachmentSlot, NoSlotCases) {
  BowTie f;
  // One loop edge starting at the vertex: no slot, even though it would be
  // the answer.
  const Vertex far(Point3{1, -3, 0});
  EXPECT_EQ(find_attachment_slot(f.loops, f.surface, test::line_edge(f.v[1], far), f.v[1], false), std::nullopt);
  // The choice still names that edge as the first one starting there, and
  // none where no edge starts.
  for (const Vertex& x : {f.v[1], f.v[2], f.v[4], far}) {
    const AttachmentChoice choice =
        choose_attachment_slot(f.loops, f.surface, test::line_edge(x, Vertex(Point3{7, 7, 0})), x, false);
    EXPECT_EQ(choice.slot, std::nullopt);
    EXPECT_EQ(choice.first, first_edge_starting_at(f.loops, x));
  }
  // No loop edge starts at the vertex.
  EXPECT_EQ(find_attachment_slot(f.loops, f.surface, test::line_edge(far, Vertex(Point3{5, 5, 0})), far, false),
            std::nullopt);
  // A new edge whose curve has no length has no direction.
  const GeometricEdge flat =
      GeometricEdge::make(f.v[0], far, BooleanCurve(geometry::Curve{geometry::Line{{0, 0, 0}, {0, 0, 0}}}));
  EXPECT_EQ(find_attachment_slot(f.loops, f.surface, flat, f.v[0], false), std::nullopt);
}

TEST(EdgeEndDirection, ChordOverAThousandthOfTheRange) {
  const GeometricEdge e = test::line_edge(Vertex(Point3{0, 0, 0}), Vertex(Point3{2, 0, 0}));
  struct Case {
    bool orientation;
    bool at_end;
    Vector3 direction;
  };
  for (const Case c : {Case{true, false, {0.002, 0, 0}}, Case{true, true, {-0.002, 0, 0}},
                       Case{false, false, {-0.002, 0, 0}}, Case{false, true, {0.002, 0, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.orientation << c.at_end);
    const auto d = edge_end_direction(e.curve_cell, c.orientation, c.at_end);
    ASSERT_TRUE(d);
    test::expect_near(core::to_point(*d), core::to_point(c.direction), 1e-15);
  }
}

}  // namespace
}  // namespace lv::boolean
