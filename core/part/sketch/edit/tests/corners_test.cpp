/*
 * Checks how a corner is found and how fillets and chamfers cut it. find_corner is called directly
 * on a context, while the edits go in as JSON through run_ok or run_error, so reading, applying
 * and cleaning up are tested together. Most cases start from right_angle, whose two legs of length
 * 10 make the expected points easy to work out by hand. Error texts and notes are compared word
 * for word, so a change of wording shows up here.
 */
#include "core/part/sketch/edit/corners.hpp"

#include <gtest/gtest.h>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;
using DK = DimensionKind;

// l1 along x to the corner (10, 0), l2 up from it.
Sketch2 right_angle(bool construction_l1 = false) {
  // The ids matter to the tests below: with k2 and d6 as the largest numbers in use, new
  // constraints start at k3 and new dimensions at d7.
  return {{line("l1", {0, 0}, {10, 0}, construction_l1), line("l2", {10, 0}, {10, 10})},
          {constraint("k1", CK::Coincident, {"l1.end", "l2.start"}), constraint("k2", CK::Horizontal, {"l1"})},
          {dimension("d5", DK::Length, {"l1"}, 10), dimension("d6", DK::Length, {"l2"}, 10)}};
}

TEST(FindCorner, LinesAndArcsMeetingEndToEnd) {
  // The spline starts at the corner as well, to show that it does not count towards the two curves
  // that must meet there.
  SplineEntity spline;
  spline.id = "s1";
  spline.points = {{10, 0}, {12, 3}};
  auto ctx = make_edit_context({line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 10}),
                                line("l3", {10, 0}, {20, 5}, true), circle("c1", {5, 0}, 5), spline,
                                EllipseEntity{"e1", {14, 0}, {18, 0}, 2}},
                               {}, {});
  // Five entities start or end at (10, 0), yet the corner is just l1 and l2: the construction line
  // l3, the circle and the spline do not spoil the pair.
  const auto corner = find_corner(ctx, "l1.end");
  ASSERT_TRUE(corner.has_value()) << corner.error();
  EXPECT_EQ(corner->point, (Vec2{10, 0}));
  EXPECT_EQ(corner->a.id, "l1");
  EXPECT_EQ(corner->a.end, "end");
  EXPECT_EQ(std::get<LineCurve>(corner->a.curve).start, (Vec2{10, 0}));  // reversed, away from the corner
  EXPECT_EQ(corner->b.id, "l2");
  EXPECT_EQ(corner->b.end, "start");
  // The second curve also runs away from the corner; l2 starts there already, so it keeps its
  // direction.
  EXPECT_EQ(std::get<LineCurve>(corner->b.curve).end, (Vec2{10, 10}));

  struct Case {
    const char* corner;
    const char* message;
  };
  // The first three refs have the wrong form, l9 does not exist, and at l1.start only l1 itself
  // has an end. The circle passes through (0, 0) too, but it starts at (10, 0).
  const Case cases[] = {
      {"l1", "corner must be an end point ref such as 'l1.end'"},
      {"l1.center", "corner must be the start or end of a line or arc"},
      {"l1.end.x", "corner must be the start or end of a line or arc"},
      {"l9.end", "unknown sketch entity 'l9'"},
      {"l1.start", "1 lines/arcs meet at 'l1.start'; a fillet or chamfer needs exactly two"},
      // The circle starts at the corner too, but only the lines count.
      {"c1.start", "3 lines/arcs meet at 'c1.start'; a fillet or chamfer needs exactly two"},
  };
  for (const auto& c : cases) {
    const auto r = find_corner(ctx, c.corner);
    ASSERT_FALSE(r.has_value()) << c.corner;
    EXPECT_EQ(r.error(), c.message);
  }
  // A third real line, this time arriving with its end, makes the corner ambiguous where the
  // construction line l3 did not.
  ctx.entities.push_back(line("l4", {10, 10}, {10, 0}));
  EXPECT_EQ(find_corner(ctx, "l1.end").error(), "3 lines/arcs meet at 'l1.end'; a fillet or chamfer needs exactly two");
  // A circle of radius 5 around the origin starts at (5, 0), exactly where l1 begins. Two curves
  // do meet there, so the refusal is about the type of the named one.
  const auto named_circle = make_edit_context({circle("c1", {0, 0}, 5), line("l1", {5, 0}, {9, 0})}, {}, {});
  EXPECT_EQ(find_corner(named_circle, "c1.start").error(), "'c1' is not a line or arc");
}

TEST(Fillet, RoundsARightAngle) {
  // At a right angle the arc touches each leg one radius from the corner: radius 2 gives (8, 0)
  // and (10, 2), with the centre at (8, 2).
  const auto r = run_ok(right_angle(), R"([{"edit": "fillet", "corner": "l1.end", "radius": 2, "dimension": true}])");
  expect_near(get<LineEntity>(r.entities, "l1").end, {8, 0}, 1e-7);
  expect_near(get<LineEntity>(r.entities, "l2").start, {10, 2}, 1e-7);
  const auto& a = get<ArcEntity>(r.entities, "a1");
  expect_near(a.center, {8, 2}, 1e-7);
  expect_near(a.start, {8, 0}, 1e-7);
  expect_near(a.end, {10, 2}, 1e-7);
  EXPECT_FALSE(a.construction);
  // k1 is gone because it tied the two ends that were pulled apart. k2 names the line as a whole,
  // which is still horizontal, so it stays.
  const std::vector<SketchConstraint> expected = {
      constraint("k2", CK::Horizontal, {"l1"}),
      constraint("k3", CK::Coincident, {"l1.end", "a1.start"}),
      constraint("k4", CK::Coincident, {"l2.start", "a1.end"}),
      constraint("k5", CK::Tangent, {"l1", "a1"}),
      constraint("k6", CK::Tangent, {"l2", "a1"}),
  };
  EXPECT_EQ(r.constraints, expected);
  ASSERT_EQ(r.dimensions.size(), 1u);
  // The lengths of 10 no longer hold once each leg is cut to 8, so d5 and d6 go. The radius still
  // becomes d7, since the numbers of removed dimensions are not used again.
  EXPECT_EQ(r.dimensions[0], dimension("d7", DK::Radius, {"a1"}, 2));
  EXPECT_EQ(r.notes, (std::vector<std::string>{"fillet: removed k1", "fillet: removed d5", "fillet: removed d6"}));

  // In a sketch without dimensions the radius is d1.
  Sketch2 bare = right_angle();
  // Without dimensions there is nothing to remove but k1, which the single note below confirms.
  bare.dimensions.clear();
  const auto first = run_ok(bare, R"([{"edit": "fillet", "corner": "l1.end", "radius": 2, "dimension": true}])");
  ASSERT_EQ(first.dimensions.size(), 1u);
  EXPECT_EQ(first.dimensions[0], dimension("d1", DK::Radius, {"a1"}, 2));
  EXPECT_EQ(first.notes, (std::vector<std::string>{"fillet: removed k1"}));

  // Named from the other side the arc is the same.
  const auto other = run_ok(right_angle(), R"([{"edit": "fillet", "corner": "l2.start", "radius": 2}])");
  // Around (8, 2) the way from (8, 0) to (10, 2) is counterclockwise, so the arc starts on l1
  // whichever side is named, and l2.start is tied to a1.end.
  const auto& b = get<ArcEntity>(other.entities, "a1");
  expect_near(b.start, {8, 0}, 1e-7);
  expect_near(b.end, {10, 2}, 1e-7);
  EXPECT_TRUE(find_constraint(other.constraints, CK::Coincident, {"l2.start", "a1.end"}));
  EXPECT_TRUE(find_constraint(other.constraints, CK::Coincident, {"l1.end", "a1.start"}));
  // The named entity's construction flag passes to the arc.
  const auto construction = run_ok(right_angle(true), R"([{"edit": "fillet", "corner": "l1.end", "radius": 2}])");
  EXPECT_TRUE(get<ArcEntity>(construction.entities, "a1").construction);
}

TEST(Fillet, LineAndArc) {
  // A line running into a quarter arc at (10, 0), the arc leaving downward.
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), arc("a1", {20, 0}, {10, 0}, {20, -10})}};
  // The existing arc is a1, so the fillet becomes a2. The corner is named from the arc's side
  // here.
  const auto r = run_ok(s, R"([{"edit": "fillet", "corner": "a1.start", "radius": 1}])");
  const auto& f = get<ArcEntity>(r.entities, "a2");
  // Tangent to both: one radius below the line, one radius off the arc's
  // circle, on the inner side of the corner.
  EXPECT_NEAR(f.center.y, -1.0, 1e-6);
  // 10 for the arc's own radius plus 1 for the fillet, as the two circles touch from outside. With
  // y = -1 this puts the centre at x = 20 - sqrt(120), about 9.05, which is where l1 must end.
  EXPECT_NEAR(dist(f.center, {20, 0}), 11.0, 1e-6);
  expect_near(get<LineEntity>(r.entities, "l1").end, {f.center.x, 0}, 1e-6);
  // The arc is shortened along its own circle: its new start is still 10 from (20, 0).
  EXPECT_NEAR(dist(get<ArcEntity>(r.entities, "a1").start, {20, 0}), 10.0, 1e-6);
  EXPECT_NEAR(dist(f.start, f.center), 1.0, 1e-6);
  EXPECT_NEAR(dist(f.end, f.center), 1.0, 1e-6);
}

TEST(Fillet, Refusals) {
  // The two lines run on in the same direction, so there is no angle to round or bevel.
  const Sketch2 collinear{{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {20, 0})}};
  struct Case {
    Sketch2 sketch;
    const char* edit;
    const char* message;
  };
  // Radius 10 would use up both legs of length 10 completely, and 20 reaches past the end of l1,
  // which gives a different message. Chamfer distances follow the same limit: a cut of 10 on
  // either leg leaves no line behind. An angle of 90 would run parallel to l2 and never meet it.
  const Case cases[] = {
      {right_angle(), R"({"edit": "fillet", "corner": "l1.end", "radius": 10})",
       "radius 10 is too large for the selected corner"},
      {right_angle(), R"({"edit": "fillet", "corner": "l1.end", "radius": 20})", "radius 20 is too large for 'l1'"},
      {right_angle(), R"({"edit": "fillet", "corner": "l1.end", "radius": -1})", "fillet radius must be > 0 (got -1)"},
      {right_angle(), R"({"edit": "fillet", "corner": "l1.end", "radius": 0})", "fillet radius must be > 0 (got 0)"},
      {collinear, R"({"edit": "fillet", "corner": "l1.end", "radius": 1})",
       "the two entities are tangent at the corner; nothing to round"},
      {collinear, R"({"edit": "chamfer", "corner": "l1.end", "distance": 1})", "the lines are parallel at the corner"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 2, "angle": 90})",
       "the chamfer angle does not fit this corner"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 2, "angle": -5})",
       "the chamfer angle does not fit this corner"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 2, "angle": 45, "distance2": 1})",
       "give distance2 or angle, not both"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 2, "distance2": -1})",
       "chamfer distance2 must be > 0"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 0})", "chamfer distance must be > 0 (got 0)"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 10})",
       "the chamfer is longer than a selected line"},
      {right_angle(), R"({"edit": "chamfer", "corner": "l1.end", "distance": 1, "distance2": 10})",
       "the chamfer is longer than a selected line"},
      {Sketch2{{line("l1", {0, 0}, {10, 0}), arc("a1", {20, 0}, {10, 0}, {20, -10})}},
       R"({"edit": "chamfer", "corner": "l1.end", "distance": 1})", "a sketch chamfer needs two lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    // The list holds one edit, so its fault is reported under index 0.
    EXPECT_EQ(run_error(c.sketch, std::string("[") + c.edit + "]"), std::string("edits[0]: ") + c.message);
  }
}

TEST(Chamfer, BevelsARightAngle) {
  // The angle is measured at l1, so the cut on l2 is 2 * tan(45°) = 2.
  auto r = run_ok(right_angle(), R"([{"edit": "chamfer", "corner": "l1.end", "distance": 2, "angle": 45}])");
  expect_near(get<LineEntity>(r.entities, "l1").end, {8, 0}, 1e-12);
  expect_near(get<LineEntity>(r.entities, "l2").start, {10, 2}, 1e-12);  // d2 = 2
  const auto& l3 = get<LineEntity>(r.entities, "l3");
  expect_near(l3.start, {8, 0}, 1e-12);
  expect_near(l3.end, {10, 2}, 1e-12);
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l1.end", "l3.start"}));
  EXPECT_TRUE(find_constraint(r.constraints, CK::Coincident, {"l2.start", "l3.end"}));
  // k2 and the two new coincidences. Unlike a fillet, a chamfer adds no tangency.
  EXPECT_EQ(r.constraints.size(), 3u);
  EXPECT_TRUE(r.dimensions.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"chamfer: removed k1", "chamfer: removed d5", "chamfer: removed d6"}));

  // distance applies to the line named in corner and distance2 to the other one, so l2 now starts
  // 3 above the corner.
  r = run_ok(right_angle(), R"([{"edit": "chamfer", "corner": "l1.end", "distance": 2, "distance2": 3}])");
  expect_near(get<LineEntity>(r.entities, "l2").start, {10, 3}, 1e-12);
  r = run_ok(right_angle(), R"([{"edit": "chamfer", "corner": "l1.end", "distance": 2, "angle": 30}])");
  // 2 * tan(30°) is about 1.155; the angle is given in degrees in the edit and in radians here.
  expect_near(get<LineEntity>(r.entities, "l2").start, {10, 2 * std::tan(M_PI / 6)}, 1e-12);
}

}  // namespace
}  // namespace lv::part
