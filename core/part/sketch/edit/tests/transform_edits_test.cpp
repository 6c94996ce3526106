/*
 * Runs moves, rotations, scalings, patterns and mirrors as JSON edits on small sketches and checks
 * where the geometry lands, which requests are refused and how mirrored copies are tied to their
 * sources. Two tables carry most of the cases: one pairs an edit with the expected points, the
 * other with the expected message. Separate tests pin the size limits, one on the instances of a
 * pattern and one on the entities and relations of the whole sketch, each at the last accepted
 * value and beyond it.
 */
#include "core/part/sketch/edit/transform_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using CK = ConstraintKind;

// The points of the point entities after the edit, in entity order.
std::vector<Vec2> points_after(const Sketch2& s, std::string_view edit) {
  std::vector<Vec2> out;
  for (const auto& e : run_ok(s, edit).entities)
    if (const auto* p = std::get_if<PointEntity>(&e)) out.push_back(p->at);
  return out;
}

// The size check must come first: it leaves this helper on a mismatch, so the loop cannot index
// past the end of expected. The tolerance absorbs the rounding of sines and cosines in the rotated
// cases.
void expect_points(const std::vector<Vec2>& got, const std::vector<Vec2>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    expect_near(got[i], expected[i], 1e-9);
  }
}

// Counts include the source, so a count of 4 adds three copies and a count of 1 adds none. Without
// "copy", a motion changes the source itself.
TEST(TransformEdits, MotionsAndPatternsPlaceTheCopies) {
  // The point lies off the centres used below, so each motion shows. Rotating by 90 about (10, 0)
  // turns the offset (10, 0) into (0, 10), giving (10, 10). Scaling by 2 about (1, 1) doubles the
  // offset (19, -1) to (38, -2), giving (39, -1).
  const Sketch2 s{{point("p1", {20, 0})}};
  struct Case {
    const char* edit;
    std::vector<Vec2> points;
  };
  // Directions give the heading alone: [2, 0] with spacing 10 still steps by 10. In a grid the
  // first direction runs fastest. A circular pattern over a full turn divides by the count, 360 /
  // 4 = 90, so that the last copy does not land on the source; -360 does the same clockwise. A
  // smaller angle is spread from end to end and divides by count - 1: 90 / 3 = 30, which puts the
  // second point at height 20 * sin 30 = 10.
  const Case cases[] = {
      {R"([{"edit": "move", "entities": ["p1"], "by": [1, -2]}])", {{21, -2}}},
      {R"([{"edit": "move", "entities": ["p1"], "by": [1, -2], "copy": true}])", {{20, 0}, {21, -2}}},
      {R"([{"edit": "rotate", "entities": ["p1"], "center": [10, 0], "angle": 90}])", {{10, 10}}},
      {R"([{"edit": "scale", "entities": ["p1"], "center": [1, 1], "factor": 2}])", {{39, -1}}},
      {R"([{"edit": "linear_pattern", "entities": ["p1"], "direction": [2, 0], "count": 4, "spacing": 10}])",
       {{20, 0}, {30, 0}, {40, 0}, {50, 0}}},
      // A second row along +y for a direction along +x, at the first spacing.
      {R"([{"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 2, "spacing": 5,
            "count2": 3}])",
       {{20, 0}, {25, 0}, {20, 5}, {25, 5}, {20, 10}, {25, 10}}},
      {R"([{"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 2, "spacing": 5,
            "direction2": [0, -2], "count2": 2, "spacing2": 3}])",
       {{20, 0}, {25, 0}, {20, -3}, {25, -3}}},
      // count2 of 1 ignores even a zero second direction.
      {R"([{"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 1, "spacing": 5,
            "direction2": [0, 0], "count2": 1}])",
       {{20, 0}}},
      {R"([{"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 2, "spacing": 0}])",
       {{20, 0}, {20, 0}}},
      {R"([{"edit": "circular_pattern", "entities": ["p1"], "center": [0, 0], "count": 4}])",
       {{20, 0}, {0, 20}, {-20, 0}, {0, -20}}},
      {R"([{"edit": "circular_pattern", "entities": ["p1"], "center": [0, 0], "count": 4, "angle": 90}])",
       {{20, 0}, {20 * std::cos(M_PI / 6), 10}, {10, 20 * std::cos(M_PI / 6)}, {0, 20}}},
      {R"([{"edit": "circular_pattern", "entities": ["p1"], "center": [0, 0], "count": 4, "angle": -360}])",
       {{20, 0}, {0, -20}, {-20, 0}, {0, 20}}},
      {R"([{"edit": "circular_pattern", "entities": ["p1"], "center": [0, 0], "count": 1}])", {{20, 0}}},
  };
  for (const auto& c : cases) {
    // All cases fail on the same line, so the edit text in the trace tells which one it was.
    SCOPED_TRACE(c.edit);
    expect_points(points_after(s, c.edit), c.points);
  }
}

TEST(TransformEdits, Refusals) {
  // Beside p1, the entities serve the mirror cases: c1 is an axis of the wrong kind, l9 a usable
  // axis and l0 a line whose ends coincide.
  const Sketch2 s{{point("p1", {20, 0}), circle("c1", {0, 0}, 2), line("l9", {0, 0}, {0, 5}),
                   line("l0", {1, 1}, {1, 1})}};
  struct Case {
    const char* edit;
    const char* message;
  };
  // The instance limit applies to the product of both counts: 667 * 3 = 2001 is the smallest
  // excess with three rows, since 666 * 3 = 1998 would fit. A count2 of 4294967295, the largest
  // unsigned 32-bit value, must end in the same refusal and not slip through the arithmetic. A
  // zero direction2 is an error here because count2 is 2; with a count2 of 1 it is ignored.
  const Case cases[] = {
      {R"({"edit": "scale", "entities": ["p1"], "center": [0, 0], "factor": 0})", "scale factor must be > 0 (got 0)"},
      {R"({"edit": "scale", "entities": ["p1"], "center": [0, 0], "factor": -2})", "scale factor must be > 0 (got -2)"},
      {R"({"edit": "linear_pattern", "entities": ["p1"], "direction": [0, 0], "count": 2, "spacing": 1})",
       "pattern direction must be non-zero"},
      {R"({"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 0, "spacing": 1})",
       "count must be 1 to 1000"},
      {R"({"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 2, "spacing": 1,
           "direction2": [0, 0], "count2": 2})",
       "direction2 must be non-zero"},
      {R"({"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 1000, "spacing": 1, "count2": 3})",
       "a sketch pattern is limited to 2000 instances"},
      {R"({"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 667, "spacing": 1, "count2": 3})",
       "a sketch pattern is limited to 2000 instances"},
      {R"({"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 2, "spacing": 1,
           "count2": 4294967295})",
       "a sketch pattern is limited to 2000 instances"},
      {R"({"edit": "circular_pattern", "entities": ["p1"], "center": [0, 0], "count": 0})", "count must be 1 to 1000"},
      {R"({"edit": "circular_pattern", "entities": ["p1"], "center": [0, 0], "count": 1001})", "count must be 1 to 1000"},
      {R"({"edit": "mirror", "entities": ["p1"], "axis": "c1"})", "the mirror axis must be a line ('c1' is a circle)"},
      {R"({"edit": "mirror", "entities": ["p1"], "axis": "zz"})", "unknown sketch entity 'zz'"},
      {R"({"edit": "mirror", "entities": ["p1"], "axis": "l0"})", "the mirror axis has zero length"},
      {R"({"edit": "mirror", "entities": ["l9"], "axis": "l9"})", "the mirror axis cannot be mirrored"},
      {R"({"edit": "mirror", "entities": ["p1", "zz"], "axis": "l9"})", "unknown sketch entity 'zz'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    // The table holds bare edit objects. The brackets make each a list of one, which is why the
    // index in the message is 0.
    EXPECT_EQ(run_error(s, std::string("[") + c.edit + "]"), std::string("edits[0]: ") + c.message);
  }
}

TEST(TransformEdits, PatternsUpTo2000Instances) {
  const Sketch2 s{{point("p1", {0, 0})}};
  const auto r = run_ok(s, R"([{"edit": "linear_pattern", "entities": ["p1"], "direction": [1, 0], "count": 1000,
                                "spacing": 1, "count2": 2}])");
  EXPECT_EQ(r.entities.size(), 2000u);
  // 1000 * 2 instances are exactly the limit. The first is the source, which is not reported as
  // created.
  EXPECT_EQ(r.created.size(), 1999u);
}

TEST(TransformEdits, PatternsOfPatternsAreBounded) {
  Sketch2 s;
  std::string ids;
  for (int i = 1; i <= 300; ++i) {
    s.entities.push_back(point("p" + std::to_string(i), {0, double(i)}));
    // Builds the inside of a JSON array, "p1", "p2" and so on, with a comma before each id but the
    // first.
    ids += (i > 1 ? ", \"p" : "\"p") + std::to_string(i) + "\"";
  }
  // 2000 copies of 300 points would pass 500,000 items: refused before copying.
  EXPECT_EQ(run_error(s, R"([{"edit": "linear_pattern", "entities": [)" + ids +
                             R"(], "direction": [1, 0], "count": 1000, "spacing": 1, "count2": 2}])"),
            "edits[0]: the sketch would grow beyond 500000 entities and relations");
  // Any other edit is stopped after it grew the sketch too far.
  Sketch2 full;
  // Empty relations fill the sketch to one item below the limit. A single projected point then
  // reaches the limit exactly and is accepted, which run_error reports as "<ok>"; two points go
  // one over. Entities and relations therefore share one count.
  full.constraints.assign(kMaxSketchItems - 1, SketchConstraint{});
  EXPECT_EQ(run_error(full, R"([{"edit": "project", "edges": [[0, 0, 0]]}])"), "<ok>");
  EXPECT_EQ(run_error(full, R"([{"edit": "project", "edges": [[0, 0, 0], [1, 0, 0]]}])"),
            "edits[0]: the sketch would grow beyond 500000 entities and relations");
}

TEST(TransformEdits, MirrorTiesCopiesToTheirSources) {
  SplineEntity s1;
  s1.id = "s1";
  s1.points = {{1, 0}, {2, 1}, {3, 0}};
  const Sketch2 s{{circle("c1", {3, 1}, 1), arc("a1", {3, 0}, {5, 0}, {3, 2}), line("l9", {0, -5}, {0, 5}), s1,
                   point("p1", {4, 4}), SlotEntity{"sl1", {1, 1}, {2, 2}, 0.5}}};
  // y_axis is a built-in reference, not an entity of this sketch. l9 is not selected and gets
  // neither copy nor relation.
  const auto r = run_ok(s, R"([{"edit": "mirror", "entities": ["c1", "a1", "s1", "p1", "sl1"], "axis": "y_axis"}])");
  EXPECT_EQ(r.created, (std::vector<std::string>{"c2", "a2", "s2", "p2", "sl2"}));
  // Each point of a source is made symmetric to its counterpart. Circles and slots also need an
  // Equal, because their points do not settle the radius or width; the arc's three points already
  // do. Spline points pair up in the same order, while the start of an arc pairs with the end of
  // its copy.
  const std::vector<SketchConstraint> expected = {
      constraint("k1", CK::Symmetric, {"c1.center", "c2.center", "y_axis"}),
      constraint("k2", CK::Equal, {"c1", "c2"}),
      constraint("k3", CK::Symmetric, {"a1.start", "a2.end", "y_axis"}),
      constraint("k4", CK::Symmetric, {"a1.end", "a2.start", "y_axis"}),
      constraint("k5", CK::Symmetric, {"a1.center", "a2.center", "y_axis"}),
      constraint("k6", CK::Symmetric, {"s1.p0", "s2.p0", "y_axis"}),
      constraint("k7", CK::Symmetric, {"s1.p1", "s2.p1", "y_axis"}),
      constraint("k8", CK::Symmetric, {"s1.p2", "s2.p2", "y_axis"}),
      constraint("k9", CK::Symmetric, {"p1", "p2", "y_axis"}),
      constraint("k10", CK::Symmetric, {"sl1.start", "sl2.start", "y_axis"}),
      constraint("k11", CK::Symmetric, {"sl1.end", "sl2.end", "y_axis"}),
      constraint("k12", CK::Equal, {"sl1", "sl2"}),
  };
  EXPECT_EQ(r.constraints, expected);
  const auto& a2 = get<ArcEntity>(r.entities, "a2");
  // A reflection reverses the sense of turning, so the ends are swapped to keep the arc
  // counter-clockwise. The copy starts at the image of the old end, (3, 2) to (-3, 2), and ends at
  // the image of the old start, (5, 0) to (-5, 0).
  EXPECT_EQ(a2.start, (Vec2{-3, 2}));
  EXPECT_EQ(a2.end, (Vec2{-5, 0}));

  // About a slanted line the copy lies at the reflection.
  const Sketch2 slanted{{line("l9", {0, 0}, {1, 1}), point("p1", {2, 0})}};
  const auto m = run_ok(slanted, R"([{"edit": "mirror", "entities": ["p1"], "axis": "l9"}])");
  // Reflection about the line y = x swaps the coordinates, so (2, 0) goes to (0, 2).
  expect_near(get<PointEntity>(m.entities, "p2").at, {0, 2}, 1e-12);
  EXPECT_EQ(m.constraints, (std::vector<SketchConstraint>{constraint("k1", CK::Symmetric, {"p1", "p2", "l9"})}));
}

}  // namespace
}  // namespace lv::part
