/*
 * Moves and copies geometry and checks what happens to everything attached to it: relations,
 * dimension labels, links to the model and the fields of each entity kind. A motion in place keeps
 * a relation if all it refers to has moved and the motion leaves its meaning intact; the ids of
 * removed relations are listed in one note. Copies receive fresh versions of the relations that
 * lie wholly within the selection, while the sources keep theirs. Most tests run JSON edits, but
 * the one on entity kinds calls transform_entity directly with a PlaneTransform.
 */
#include "core/part/sketch/edit/transform.hpp"

#include <gtest/gtest.h>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"
#include "core/part/sketch/edit/transform_edits.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;
using DK = DimensionKind;

// The three relations differ in reach: k1 joins the two lines, k2 concerns l1 alone, and k3 ties
// l1 to the origin, which no edit moves.
Sketch2 two_joined_lines() {
  return {{line("l1", {0, 0}, {10, 0}), line("l2", {10, 0}, {10, 10})},
          {constraint("k1", CK::Coincident, {"l1.end", "l2.start"}), constraint("k2", CK::Horizontal, {"l1"}),
           constraint("k3", CK::Coincident, {"l1.start", "origin"})},
          {}};
}

TEST(TransformEntities, InPlaceKeepsRelationsAmongMovedEntitiesOnly) {
  // l2 stays behind, so k1 would no longer hold and goes along with k3.
  auto r = run_ok(two_joined_lines(), R"([{"edit": "move", "entities": ["l1"], "by": [0, 5]}])");
  expect_near(get<LineEntity>(r.entities, "l1").start, {0, 5});
  EXPECT_EQ(constraint_ids(r.constraints), (std::vector<std::string>{"k2"}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{"relations to geometry that did not move were removed: k1, k3"}));
  r = run_ok(two_joined_lines(), R"([{"edit": "move", "entities": ["l1", "l2"], "by": [0, 5]}])");
  // With both lines moving together k1 survives. k3 is lost either way, as the origin cannot be
  // selected.
  EXPECT_EQ(constraint_ids(r.constraints), (std::vector<std::string>{"k1", "k2"}));

  // Which kinds survive which motion.
  struct Case {
    const char* edit;
    std::vector<std::string> kept;
  };
  // The set mixes relations that depend on the sketch axes (k1, d3), on lengths (d1, d3), on
  // relative direction alone (k2, d2) and on absolute position (k3 and the unnamed fix).
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), line("l2", {0, 5}, {10, 5}), point("p1", {1, 1})},
                  {constraint("k1", CK::Horizontal, {"l1"}), constraint("k2", CK::Parallel, {"l1", "l2"}),
                   constraint("k3", CK::Fix, {"p1"}), constraint("", CK::Fix, {"l1.start"})},
                  {dimension("d1", DK::Distance, {"l1", "l2"}, 5), dimension("d2", DK::Angle, {"l1", "l2"}, 0),
                   dimension("d3", DK::VerticalDistance, {"l1.start", "l2.start"}, 5)}};
  // A move breaks just the fixes. Turning by 30 also breaks Horizontal and the vertical distance,
  // while parallelism, distance and angle hold. Scaling by 2 keeps directions and angles but turns
  // the distance of 5 into 10; d1 and d3 are dropped, not given a new value.
  const Case cases[] = {
      {R"([{"edit": "move", "entities": ["l1", "l2", "p1"], "by": [3, 4]}])", {"k1", "k2", "d1", "d2", "d3"}},
      {R"([{"edit": "rotate", "entities": ["l1", "l2", "p1"], "center": [0, 0], "angle": 30}])", {"k2", "d1", "d2"}},
      {R"([{"edit": "scale", "entities": ["l1", "l2", "p1"], "center": [0, 0], "factor": 2}])", {"k1", "k2", "d2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const auto out = run_ok(s, c.edit);
    std::vector<std::string> kept = constraint_ids(out.constraints);
    // Dimension ids follow the constraint ids, matching the order in the table. Every dimension of
    // this sketch has an id, so the optional can be dereferenced.
    for (const auto& d : out.dimensions) kept.push_back(*d.id);
    EXPECT_EQ(kept, c.kept);
  }
  // The unnamed fix goes without a trace.
  EXPECT_EQ(run_ok(s, cases[0].edit).notes,
            (std::vector<std::string>{"relations to geometry that did not move were removed: k3"}));
  // With no id to list, there is no note at all, not one with an empty list.
  const Sketch2 only_unnamed{{point("p1", {1, 1})}, {constraint("", CK::Fix, {"p1"})}};
  EXPECT_TRUE(run_ok(only_unnamed, R"([{"edit": "move", "entities": ["p1"], "by": [1, 0]}])").notes.empty());
}

TEST(TransformEntities, LabelsFollowKeptDimensions) {
  auto d1 = dimension("d1", DK::Length, {"l1"}, 10);
  // d1 depends on the moved line alone, so its label shifts with it by (1, 1), from (5, 2) to (6,
  // 3). d2 also refers to l2, which stays, and is removed together with its label.
  d1.label = Vec2{5, 2};
  auto d2 = dimension("d2", DK::Distance, {"l1", "l2"}, 5);
  d2.label = Vec2{5, 3};
  const Sketch2 s{{line("l1", {0, 0}, {10, 0}), line("l2", {0, 5}, {10, 5})}, {}, {d1, d2}};
  const auto r = run_ok(s, R"([{"edit": "move", "entities": ["l1"], "by": [1, 1]}])");
  ASSERT_EQ(r.dimensions.size(), 1u);
  EXPECT_EQ(r.dimensions[0].label, (Vec2{6, 3}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{"relations to geometry that did not move were removed: d2"}));
}

TEST(TransformEntities, CopiesTakeTheRelationsAmongThem) {
  // Nothing is taken from the sources here, so the tie to the origin that the copies lack causes
  // no note.
  const auto r = run_ok(two_joined_lines(), R"([{"edit": "move", "entities": ["l1", "l2"], "by": [0, 20], "copy": true}])");
  EXPECT_EQ(ids_of(r.entities), (std::vector<std::string>{"l1", "l2", "l3", "l4"}));
  EXPECT_EQ(r.created, (std::vector<std::string>{"l3", "l4"}));
  expect_near(get<LineEntity>(r.entities, "l1").start, {0, 0});
  expect_near(get<LineEntity>(r.entities, "l4").end, {10, 30});
  // The sources keep theirs; the coincidence to the origin is not copied.
  EXPECT_EQ(r.constraints.size(), 5u);
  // Indices 0 to 2 hold the source relations, so the copied ones follow from index 3 with new ids
  // and with their references changed to the copies.
  EXPECT_EQ(r.constraints[3], constraint("k4", CK::Coincident, {"l3.end", "l4.start"}));
  EXPECT_EQ(r.constraints[4], constraint("k5", CK::Horizontal, {"l3"}));
  EXPECT_TRUE(r.notes.empty());

  // Each pattern instance relates only to itself.
  const auto p = run_ok(two_joined_lines(),
                        R"([{"edit": "linear_pattern", "entities": ["l1", "l2"], "direction": [0, 1], "count": 3,
                             "spacing": 20}])");
  EXPECT_EQ(ids_of(p.entities), (std::vector<std::string>{"l1", "l2", "l3", "l4", "l5", "l6"}));
  EXPECT_TRUE(find_constraint(p.constraints, CK::Coincident, {"l3.end", "l4.start"}));
  EXPECT_TRUE(find_constraint(p.constraints, CK::Coincident, {"l5.end", "l6.start"}));
  // The three originals plus two copied instances with k1 and k2 each: 7.
  EXPECT_EQ(p.constraints.size(), 3u + 2u * 2u);

  // Relations without references are copied once per instance, not once
  // per relation copied before (which would double them each time).
  Sketch2 refless = two_joined_lines();
  // A relation that refers to nothing has no reference outside the selection, so it counts as
  // belonging to any selection.
  refless.constraints.push_back(constraint("k9", CK::Horizontal, {}));
  const auto q = run_ok(refless, R"([{"edit": "linear_pattern", "entities": ["l1"], "direction": [0, 1], "count": 40,
                                      "spacing": 1}])");
  // l1 alone is selected, so k1 and k3 reach outside and are not copied. Each of the 39 copies
  // takes k2 and k9: 4 + 78 = 82.
  EXPECT_EQ(q.constraints.size(), 4u + 39u * 2u);
}

TEST(TransformEntity, KindsUnderTheMotions) {
  // Mirror about the y axis.
  const PlaneTransform mirror{-1, 0, 0, 1, 0, 0};
  // The transform negates x. The arc's ends swap roles, because a reflection would otherwise
  // reverse its direction of travel.
  const auto a = std::get<ArcEntity>(transform_entity(arc("a1", {0, 0}, {5, 0}, {0, 5}), mirror));
  EXPECT_EQ(a.start, (Vec2{0, 5}));  // the image of the old end
  EXPECT_EQ(a.end, (Vec2{-5, 0}));
  TextEntity t;
  t.id = "t1";
  t.angle = 30;
  t.height = 2;
  t.align = TextAlign::Left;
  const auto tm = std::get<TextEntity>(transform_entity(t, mirror));
  // Text that ran to the right of its anchor has to run to the left of the mirrored one, so the
  // alignment flips.
  EXPECT_EQ(tm.align, TextAlign::Right);
  EXPECT_EQ(tm.angle, 30.0);

  struct Angle {
    double before, turn, after;
  };
  // Angles are brought into the range above -180 up to and including 180: 170 + 20 = 190 becomes
  // -170, and -90 - 90 becomes 180, not -180. The comparison is exact, so 45.1 may carry no
  // rounding residue.
  const Angle angles[] = {{170, 20, -170}, {90, 90, 180}, {-90, -90, 180}, {0, 0, 0}, {10, -10, 0}, {45, 0.1, 45.1}};
  for (const auto& c : angles) {
    t.angle = c.before;
    const auto turned = std::get<TextEntity>(transform_entity(t, rotation_about({3, 4}, c.turn)));
    EXPECT_EQ(turned.angle, c.after) << c.before << " + " << c.turn;
    if (c.after == 0.0) {
      // Negative zero compares equal to 0.0, so the sign needs a check of its own.
      EXPECT_FALSE(std::signbit(turned.angle));
    }
  }

  const PlaneTransform twice{2, 0, 0, 2, 0, 0};
  EXPECT_EQ(std::get<CircleEntity>(transform_entity(circle("c1", {1, 1}, 3), twice)).radius, 6.0);
  SplineEntity s;
  s.kind = SplineKind::Control;
  s.points = {{0, 0}, {1, 1}, {2, 0}};
  s.knots = std::vector<double>{0, 0, 0, 1, 1, 1};
  s.weights = std::vector<double>{1, 2, 1};
  s.degree = 2;
  s.start_tangent = Vec2{1, 0};
  s.projected = ProjectedRef{{0, 0, 0}, std::nullopt};
  // Points and the start tangent are lengths in the plane and double. Knots and weights describe
  // the parametrisation and must stay as they are. The link to the model is dropped, since the
  // transformed curve no longer lies where the model puts it.
  const auto ss = std::get<SplineEntity>(transform_entity(s, twice));
  EXPECT_EQ(ss.points[1], (Vec2{2, 2}));
  EXPECT_EQ(ss.knots, s.knots);
  EXPECT_EQ(ss.weights, s.weights);
  EXPECT_EQ(ss.start_tangent, (Vec2{2, 0}));
  EXPECT_FALSE(ss.projected.has_value());
  const auto slot = std::get<ArcSlotEntity>(transform_entity(ArcSlotEntity{"as1", {0, 0}, {5, 0}, {0, 5}, 1}, mirror));
  // Arc slots swap their ends under a mirror just as arcs do; the width is a length, which a
  // mirror keeps.
  EXPECT_EQ(slot.start, (Vec2{0, 5}));
  EXPECT_EQ(slot.width, 1.0);
}

TEST(TransformEntities, RefusalsAndMends) {
  LineEntity projected{"l1", {0, 0}, {10, 0}};
  projected.projected = ProjectedRef{{0, 0, 0}, std::string("b1")};
  const Sketch2 s{{projected, line("l2", {0, 0}, {0, 10})}};
  // l2 is free to move and comes first, yet the projected l1 makes the whole edit fail.
  EXPECT_EQ(run_error(s, R"([{"edit": "move", "entities": ["l2", "l1"], "by": [1, 0]}])"),
            "edits[0]: 'l1' is projected from the model and cannot be moved");
  EXPECT_EQ(run_error(s, R"([{"edit": "move", "entities": ["l2", "l9"], "by": [1, 0]}])"),
            "edits[0]: unknown sketch entity 'l9'");
  // A count of 1 would create nothing anyway, but an empty selection is still an error.
  EXPECT_EQ(run_error(s, R"([{"edit": "circular_pattern", "entities": [], "center": [0, 0], "count": 1}])"),
            "edits[0]: select entities");
  // Mirroring copies projected geometry; the copy follows nothing.
  const auto m = run_ok(s, R"([{"edit": "mirror", "entities": ["l1"], "axis": "x_axis"}])");
  EXPECT_FALSE(get<LineEntity>(m.entities, "l3").projected.has_value());

  // An entity listed twice moves once.
  const auto twice = run_ok(s, R"([{"edit": "move", "entities": ["l2", "l2"], "by": [5, 0]}])");
  // Moving once per listing would put the start at (10, 0).
  EXPECT_EQ(get<LineEntity>(twice.entities, "l2").start, (Vec2{5, 0}));

  // Results must stay finite; the edit names the entity that would not.
  const Sketch2 c{{circle("c1", {1, 1}, 2)}};
  // The first copy, near 1e308, still fits in a double. The second needs 2e308, above the maximum
  // of about 1.8e308, so the message names c3, the id that copy would have had.
  EXPECT_EQ(run_error(c, R"([{"edit": "linear_pattern", "entities": ["c1"], "direction": [1, 0], "count": 3,
                              "spacing": 1e308}])"),
            "edits[0]: 'c3' would get a coordinate or size that is not a finite number");
  // The first scaling gives a radius of 2e300, which is still finite; the second overflows, hence
  // index 1 in the message.
  EXPECT_EQ(run_error(c, R"([{"edit": "scale", "entities": ["c1"], "center": [0, 0], "factor": 1e300},
                              {"edit": "scale", "entities": ["c1"], "center": [0, 0], "factor": 1e300}])"),
            "edits[1]: 'c1' would get a coordinate or size that is not a finite number");
}

}  // namespace
}  // namespace lv::part
