/*
 * Checks how text references resolve to a shape and, for points, to a position. An id alone names
 * the whole entity, and an id with a dot and a name picks one of its points. The position is
 * looked up from the resolved result in a second call, which is given the same entity list.
 */
#include "core/part/sketch/refs.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

const std::vector<SketchEntity> kEntities{
    PointEntity{"p", {1, 2}},
    LineEntity{"l1", {0, 0}, {5, 0}},
    SplineEntity{"s", {{0, 0}, {1, 1}}},
    SplineEntity{"empty", {}},
    ArcSlotEntity{"as", {0, 0}, {3, 0}, {0, 3}, 1},
    TextEntity{"t", {7, 8}, "A", 5},
    EllipticalArcEntity{"ea", {0, 0}, {4, 0}, 2, {4, 0}, {0, 2}},
    ConicEntity{"c", {0, 0}, {2, 0}, {1, 1}, 0.5},
};

TEST(SketchRefs, ResolvesBuiltinsPointsAndWholeEntities) {
  struct Case {
    std::string ref;
    RefShape shape;
    std::optional<Vec2> position;
  };
  // Points and texts count as points by id alone. Spline s has two points, so s.p1 and s.end are
  // the same one. Lines and curves have no single position and give nullopt.
  const Case cases[] = {
      {"origin", RefShape::Point, Vec2{0, 0}},
      {"x_axis", RefShape::Line, std::nullopt},
      {"p", RefShape::Point, Vec2{1, 2}},
      {"t", RefShape::Point, Vec2{7, 8}},
      {"l1", RefShape::Line, std::nullopt},
      {"l1.end", RefShape::Point, Vec2{5, 0}},
      {"s.p1", RefShape::Point, Vec2{1, 1}},
      {"s.end", RefShape::Point, Vec2{1, 1}},
      {"s", RefShape::Curve, std::nullopt},
      {"as", RefShape::Circle, std::nullopt},
      {"ea", RefShape::Ellipse, std::nullopt},
      {"ea.major", RefShape::Point, Vec2{4, 0}},
      {"c.control", RefShape::Point, Vec2{1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    const auto r = resolve_sketch_ref(kEntities, c.ref);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->shape, c.shape);
    EXPECT_EQ(ref_point_position(kEntities, *r), c.position);
  }
}

TEST(SketchRefs, Failures) {
  struct Case {
    std::string ref;
    std::string message;
  };
  // A builtin is matched only as a whole word, so origin.center looks for an entity named origin.
  // A spline's point names depend on its point count: s.p2 is past the end, and the empty spline
  // lacks even a start.
  const Case cases[] = {
      {"nope", "unknown sketch entity 'nope'"},
      {"origin.center", "unknown sketch entity 'origin'"},
      {"l1.mid", "'l1.mid': no such point (valid for 'l1': start, end)"},
      {"s.p2", "'s.p2': no such point (valid for 's': start, end, p0, p1, ... (the spline points))"},
      {"empty.start", "'empty.start': no such point (valid for 'empty': start, end, p0, p1, ... (the spline points))"},
      {"p.at", "'p.at': no such point (valid for 'p': none (use the point id itself))"},
      {"t.start", "'t.start': no such point (valid for 't': at)"},
  };
  for (const auto& c : cases) {
    const auto r = resolve_sketch_ref(kEntities, c.ref);
    ASSERT_FALSE(r.has_value()) << c.ref;
    EXPECT_EQ(r.error(), c.message);
  }
}

}  // namespace
}  // namespace lv::part
