/*
 * Checks how stored entities become geometry: entity_curve for single curves, slot_outline for the
 * edges of slots, and closed_entity_loops for whatever bounds an area by itself. Results have
 * three outcomes that the tests keep apart: a value, an error text for bad dimensions, and an
 * empty result for entities the question does not apply to. Arcs are stored as points, so much of
 * the checking is about how angles and radii are derived from them.
 */
#include "core/part/sketch/entity_curve.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lv::part {
namespace {

using lv::core::kPi;

// The marker for success lets one table hold accepted and rejected inputs. It does not tell a
// curve from an empty optional.
std::string curve_error(const SketchEntity& e) {
  const auto r = entity_curve(e);
  return r ? std::string("<ok>") : r.error();
}

TEST(EntityCurve, ArcSweepRunsCounterClockwise) {
  struct Case {
    Vec2 end;
    double sweep;
  };
  // The start lies in direction 0, and the sweep is the counter-clockwise angle from there to the
  // end. An end 1e-10 radians behind the start gives 2 pi - 1e-10, not a small negative sweep.
  // Equal directions give a full turn, not zero.
  const Case cases[] = {
      {{0, 5}, kPi / 2},        // quarter turn
      {{20, 0}, 2 * kPi},       // same direction as start: full circle
      {{10, 1e-9}, 1e-10},      // a hair counter-clockwise: tiny
      {{10, -1e-9}, 2 * kPi},   // a hair clockwise: nearly a full turn
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.end.x << "," << c.end.y);
    const auto r = entity_curve(ArcEntity{"a", {0, 0}, {10, 0}, c.end});
    ASSERT_TRUE(r.has_value());
    const auto& arc = std::get<ArcCurve>(**r);
    EXPECT_NEAR(arc.sweep, c.sweep, 1e-9);
    EXPECT_EQ(arc.radius, 10.0);  // the end point's distance does not count
  }
}

TEST(EntityCurve, NonCurveKindsGiveNothing) {
  for (const SketchEntity& e : {SketchEntity{PointEntity{"p"}}, SketchEntity{SlotEntity{"s"}},
                                SketchEntity{ArcSlotEntity{"a"}}, SketchEntity{TextEntity{"t"}}}) {
    const auto r = entity_curve(e);
    // A point, slot or text is no failure: the call succeeds and the optional inside is empty.
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
  }
}

TEST(EntityCurve, EllipseChecksAndAxes) {
  struct Case {
    Vec2 major;
    double minor;
    std::string message;
  };
  // NaN is false in every comparison, so the check has to ask for minor > 0; asking for minor <= 0
  // would let it pass. The second row has two bad radii and fixes which one is reported.
  const Case cases[] = {
      {{0, 0}, 1, "ellipse major radius must be > 0"},
      {{0, 0}, -1, "ellipse major radius must be > 0"},  // major first
      {{4, 0}, 0, "ellipse minor radius must be > 0 (got 0)"},
      {{4, 0}, -2.5, "ellipse minor radius must be > 0 (got -2.5)"},
      {{4, 0}, 1e-7, "<ok>"},
      {{4, 0}, NAN, "ellipse minor radius must be > 0 (got NaN)"},
  };
  for (const auto& c : cases) EXPECT_EQ(curve_error(EllipseEntity{"e", {0, 0}, c.major, c.minor}), c.message);

  // Minor larger than major is accepted; the minor axis is the major turned +90 degrees.
  const auto r = entity_curve(EllipseEntity{"e", {1, 1}, {1, 3}, 5});
  ASSERT_TRUE(r.has_value());
  // The entity's major value is a point: (1, 3) minus the centre (1, 1) is the vector (0, 2).
  // Turned by +90 degrees and given length 5, it yields the minor axis (-5, 0).
  const auto& e = std::get<EllipseCurve>(**r);
  EXPECT_NEAR(e.major.y, 2.0, 1e-15);
  EXPECT_NEAR(e.minor.x, -5.0, 1e-15);
  EXPECT_EQ(e.sweep, 2 * kPi);
}

TEST(EntityCurve, EllipticalArcUsesParametricAngles) {
  // Ellipse a = 4, b = 2: the point (0, 1) is off the ellipse but lies at
  // eccentric angle pi/2; (-4, 0) at pi.
  const auto r = entity_curve(EllipticalArcEntity{"e", {0, 0}, {4, 0}, 2, {0, 1}, {-4, 0}});
  ASSERT_TRUE(r.has_value());
  // The angles come from coordinates divided by the semi-axes: (0, 1) becomes (0, 0.5), at pi / 2,
  // and (-4, 0) becomes (-1, 0), at pi. The sweep is the difference.
  const auto& e = std::get<EllipseCurve>(**r);
  EXPECT_NEAR(e.start_angle, kPi / 2, 1e-15);
  EXPECT_NEAR(e.sweep, kPi / 2, 1e-15);
}

TEST(EntityCurve, ConicIsRationalQuadratic) {
  // Both limits are excluded. The weight is rho / (1 - rho), which divides by zero at 1 and drops
  // the control point at 0. At 0.5 it is 1, and the curve is a parabola.
  for (double rho : {0.0, 1.0, static_cast<double>(NAN), -0.5}) {
    const std::string msg = curve_error(ConicEntity{"c", {0, 0}, {2, 0}, {1, 1}, rho});
    EXPECT_TRUE(msg.starts_with("conic rho must be between 0 and 1 (got ")) << msg;
  }
  const auto r = entity_curve(ConicEntity{"c", {0, 0}, {2, 0}, {1, 1}, 0.75});
  ASSERT_TRUE(r.has_value());
  const auto& chain = std::get<BezierChain>(**r);
  ASSERT_EQ(chain.segments.size(), 1u);
  EXPECT_EQ(chain.segments[0][1], (Homog{3, 3, 3}));  // w = rho / (1 - rho) = 3
  const auto parabola = entity_curve(ConicEntity{"c", {0, 0}, {2, 0}, {1, 1}, 0.5});
  EXPECT_EQ(std::get<BezierChain>(**parabola).segments[0][1].w, 1.0);
}

TEST(EntityCurve, SlotOutlines) {
  // Straight slot: four curves, counter-clockwise, closing on itself.
  const auto slot = slot_outline(SlotEntity{"s", {0, 0}, {10, 0}, 4});
  ASSERT_TRUE(slot.has_value());
  ASSERT_EQ(slot->size(), 4u);
  // The index wraps, so the last curve is also checked against the first. The outline begins half
  // the width to the right of the slot's direction, at (0, -2), which keeps the inside on the
  // left.
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec2 end = curve_point_at((*slot)[i], 1.0), next = curve_point_at((*slot)[(i + 1) % 4], 0.0);
    EXPECT_NEAR(end.x, next.x, 1e-12);
    EXPECT_NEAR(end.y, next.y, 1e-12);
  }
  EXPECT_EQ(std::get<LineCurve>((*slot)[0]).start, (Vec2{0, -2}));

  // Coinciding centres give the slot no direction, so the outline is one circle of radius 4 / 2
  // instead of four curves.
  const auto dot_slot = slot_outline(SlotEntity{"s", {3, 3}, {3, 3}, 4});
  ASSERT_TRUE(dot_slot.has_value());
  ASSERT_EQ(dot_slot->size(), 1u);
  EXPECT_EQ(std::get<ArcCurve>((*dot_slot)[0]), (ArcCurve{2, 0, 2 * kPi, {3, 3}}));

  struct Case {
    SketchEntity entity;
    std::string message;
  };
  // A width of 10 on radius 5 would leave an inner edge of radius 0, so equality is rejected too.
  // In the next case (5, 0) and (9, 0) are different points but lie in the same direction from the
  // centre, and that counts as coinciding.
  const Case cases[] = {
      {SlotEntity{"s1", {0, 0}, {1, 0}, 0}, "slot 's1': width must be > 0"},
      {ArcSlotEntity{"a1", {0, 0}, {5, 0}, {0, 5}, -1}, "arc slot 'a1': width must be > 0"},
      {ArcSlotEntity{"a1", {0, 0}, {5, 0}, {0, 5}, 10},
       "arc slot 'a1': the centre-line radius (5) must be larger than half the width (5)"},
      {ArcSlotEntity{"a1", {0, 0}, {5, 0}, {9, 0}, 2}, "arc slot 'a1': start and end coincide"},
      {PointEntity{"p"}, "not a slot"},
  };
  for (const auto& c : cases) {
    const auto r = slot_outline(c.entity);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }

  // Within 1e-9 of a full turn the arc slot becomes a full ring.
  const double a = -1e-10;
  // The end lies just clockwise of the start, so the counter-clockwise sweep is 2 pi - 1e-10 and
  // is set to exactly 2 pi. Index 2 holds the inner edge, with radius 5 - 2 / 2 = 4.
  const auto ring = slot_outline(ArcSlotEntity{"r", {0, 0}, {5, 0}, {5 * std::cos(a), 5 * std::sin(a)}, 2});
  ASSERT_TRUE(ring.has_value());
  EXPECT_EQ(std::get<ArcCurve>((*ring)[0]).sweep, 2 * kPi);
  EXPECT_EQ(std::get<ArcCurve>((*ring)[2]).radius, 4.0);
}

TEST(EntityCurve, ClosedEntityLoops) {
  SplineEntity open_spline{"s", {{0, 0}, {1, 1}, {2, 0}}};
  SplineEntity closed_spline = open_spline;
  closed_spline.closed = true;
  struct Case {
    SketchEntity entity;
    std::size_t loops;
  };
  // Open curves are valid input and give an empty list, not an error. The two splines have the
  // same points, so the closed flag alone makes the difference.
  const Case cases[] = {
      {CircleEntity{"c", {0, 0}, 1}, 1},
      {EllipseEntity{"e", {0, 0}, {2, 0}, 1}, 1},
      {closed_spline, 1},
      {open_spline, 0},
      {SlotEntity{"s", {0, 0}, {5, 0}, 1}, 1},
      {ConicEntity{"c", {0, 0}, {2, 0}, {1, 1}, 0.5}, 0},
      {EllipticalArcEntity{"e", {0, 0}, {2, 0}, 1, {2, 0}, {0, 1}}, 0},
      {LineEntity{"l", {0, 0}, {1, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(entity_kind_word(c.entity));
    const auto r = closed_entity_loops(c.entity);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->size(), c.loops);
  }
  const auto slot = closed_entity_loops(SlotEntity{"s", {0, 0}, {5, 0}, 1});
  // The slot is one loop made of its four outline curves, not four loops.
  EXPECT_EQ((*slot)[0].size(), 4u);
  const auto text = closed_entity_loops(TextEntity{"t1", {0, 0}, "A", -1});
  // Bad dimensions must come out as an error here, since an empty list would look like an entity
  // that encloses nothing.
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "text 't1': text height must be > 0 (got -1)");
}

}  // namespace
}  // namespace lv::part
