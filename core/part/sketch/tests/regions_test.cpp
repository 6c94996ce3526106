/*
 * Checks how separate sketch entities are joined into closed loops, and how those that enclose
 * nothing are reported by name. The tests cover ends that nearly meet, curves split where another
 * one ends on them, inner dividers that leave only the outer outline, and degenerate input that is
 * refused. One test compares the approximate build with the exact one, which keeps cubic steps.
 * The last draws star polygons in random order and direction and compares the signed area.
 */
#include "core/part/sketch/regions.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::part {
namespace {

// Lists segment ends only, so the start of a closed loop comes last. A circle loop makes std::get
// throw, which fails the test.
std::vector<Vec2> loop_points(const ProfileLoop& loop) {
  const auto& path = std::get<PathLoop>(loop);
  std::vector<Vec2> pts;
  for (const auto& s : path.segments) pts.push_back(segment_end(s));
  return pts;
}

// The jitter shifts one line end at three of the four corners and leaves gaps of that size. The
// corner at (0, h) meets exactly.
std::vector<SketchEntity> rectangle(double w, double h, double jitter = 0.0) {
  return {LineEntity{"l1", {0, 0}, {w, 0}}, LineEntity{"l2", {w + jitter, 0}, {w, h}},
          LineEntity{"l3", {w, h + jitter}, {0, h}}, LineEntity{"l4", {0, h}, {0, jitter}}};
}

TEST(Regions, RectangleOfFourLinesIsOneCounterClockwiseLoop) {
  // The extent of 60 x 30 is about 67, which gives a merge tolerance of about 6.7e-5, so gaps of
  // 1e-6 close.
  for (double jitter : {0.0, 1e-6}) {
    SCOPED_TRACE(jitter);
    const auto r = build_sketch_regions(rectangle(60, 30, jitter), false);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->loops.size(), 1u);
    EXPECT_TRUE(r->open_segments.empty());
    const auto& path = std::get<PathLoop>(r->loops[0]);
    EXPECT_EQ(path.start, (Vec2{60, 0}));
    // Merged corners show no jitter: each has the coordinates of the line end listed first, such
    // as (60, 0) from l1 and not (60 + 1e-6, 0) from l2.
    EXPECT_EQ(loop_points(r->loops[0]), (std::vector<Vec2>{{60, 30}, {0, 30}, {0, 0}, {60, 0}}));
  }
}

TEST(Regions, DividersAndDanglingChains) {
  // A line across the rectangle adds nothing and is not open.
  auto divided = rectangle(60, 30);
  divided.push_back(LineEntity{"d", {20, 0}, {20, 30}});
  auto r = build_sketch_regions(divided, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->loops.size(), 1u);
  EXPECT_TRUE(r->open_segments.empty());
  // The divider ends on the bottom and top sides at x = 20 and cuts each in two, so four segments
  // become six.
  EXPECT_EQ(loop_points(r->loops[0]).size(), 6u);  // the split sides

  // Two lines hanging into it from the top: both open, in edge order.
  auto hanging = rectangle(60, 30);
  // The lower end at (30, 10) touches nothing, so this line and the one above it cannot be part of
  // a loop.
  hanging.push_back(LineEntity{"free", {30, 10}, {30, 20}});
  hanging.push_back(LineEntity{"attached", {30, 20}, {30, 30}});
  r = build_sketch_regions(hanging, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->loops.size(), 1u);
  EXPECT_EQ(r->open_segments, (std::vector<std::string>{"free", "attached"}));

  // Crossing lines without shared ends: no loop, both open.
  r = build_sketch_regions({LineEntity{"a", {0, 0}, {10, 10}}, LineEntity{"b", {0, 10}, {10, 0}}}, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->loops.empty());
  EXPECT_EQ(r->open_segments, (std::vector<std::string>{"a", "b"}));
}

TEST(Regions, GableGivesTheHouseOutline) {
  auto house = rectangle(60, 30);
  house.push_back(LineEntity{"g1", {10, 30}, {30, 50}});
  house.push_back(LineEntity{"g2", {30, 50}, {50, 30}});
  const auto r = build_sketch_regions(house, false);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->loops.size(), 1u);
  const auto pts = loop_points(r->loops[0]);
  // The feet at x = 10 and x = 50 cut the rectangle's top side, and the piece between them lies
  // inside the house and drops out. That leaves four corners, two feet and the ridge.
  EXPECT_EQ(pts.size(), 7u);
  EXPECT_NE(std::find(pts.begin(), pts.end(), Vec2{30, 50}), pts.end());
  EXPECT_TRUE(r->open_segments.empty());
}

TEST(Regions, ClosedEntitiesComeFirstInEntityOrder) {
  std::vector<SketchEntity> e = rectangle(60, 30);
  // Placed among the rectangle's lines to show that closed entities still come first. The circle
  // also lies inside the rectangle yet stays a loop of its own, since holes are not sorted out at
  // this stage.
  e.insert(e.begin() + 2, CircleEntity{"c", {30, 15}, 5});
  e.push_back(EllipseEntity{"e", {100, 0}, {110, 0}, 4});
  e.push_back(CircleEntity{"k", {0, 0}, 0, true});  // construction, radius 0: skipped
  const auto r = build_sketch_regions(e, false);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->loops.size(), 3u);
  EXPECT_EQ(r->loops[0], (ProfileLoop{CircleLoop{{30, 15}, 5}}));
  EXPECT_EQ(std::get<PathLoop>(r->loops[1]).start, (Vec2{110, 0}));
  EXPECT_EQ(std::get<PathLoop>(r->loops[2]).start, (Vec2{60, 0}));
}

TEST(Regions, IntakeErrors) {
  // Defining points span 6 x 8: extent 10, merge tolerance 1e-5.
  const SketchEntity frame = PointEntity{"p", {6, 8}};
  struct Case {
    std::vector<SketchEntity> entities;
    std::string message;
  };
  const Case cases[] = {
      {{frame, LineEntity{"tiny", {0, 0}, {5e-6, 0}}}, "line 'tiny' has zero length"},
      {{frame, ArcEntity{"a", {0, 0}, {1, 0}, {1, 0}}}, "arc 'a' is degenerate (zero radius or start = end)"},
      {{CircleEntity{"c", {0, 0}, 0}}, "circle 'c' has zero radius"},
      {{SlotEntity{"s", {0, 0}, {1, 0}, 0}}, "slot 's': width must be > 0"},
      {{ArcSlotEntity{"as", {0, 0}, {1, 0}, {0, 1}, 0}}, "arc slot 'as': width must be > 0"},
      {{EllipticalArcEntity{"ea", {0, 0}, {0, 0}, 1, {1, 0}, {0, 1}}},
       "elliptical_arc 'ea': ellipse major radius must be > 0"},
      {{EllipseEntity{"e", {0, 0}, {2, 0}, -1}}, "ellipse minor radius must be > 0 (got -1)"},
      {{ConicEntity{"k", {0, 0}, {0, 0}, {0, 0}, 0.5}}, "conic 'k' has zero length"},
      {{SplineEntity{"sp", {{0, 0}}}}, "spline 'sp': a open fit spline needs at least 2 points"},
  };
  for (const auto& c : cases) {
    const auto r = build_sketch_regions(c.entities, false);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // Twice the threshold is accepted; below extent 1 the tolerance stays 1e-6.
  EXPECT_TRUE(build_sketch_regions({frame, LineEntity{"ok", {0, 0}, {2e-5, 0}}}, false).has_value());
  EXPECT_TRUE(build_sketch_regions({LineEntity{"ok", {0, 0}, {2e-6, 0}}}, false).has_value());
}

TEST(Regions, TJunctionsSplitArcsAndSplines) {
  // A half disc: an arc whose ends sit on a line, plus a line crossing from
  // the arc's top to the base's midpoint. The arc is cut at its apex, which
  // its flattened bounds alone would miss.
  std::vector<SketchEntity> e{LineEntity{"base", {-10, 0}, {10, 0}}, ArcEntity{"arc", {0, 0}, {10, 0}, {-10, 0}},
                              LineEntity{"mid", {0, 0}, {0, 10}}};
  const auto r = build_sketch_regions(e, false);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->loops.size(), 1u);
  EXPECT_TRUE(r->open_segments.empty());
  const auto& path = std::get<PathLoop>(r->loops[0]);
  // The base is cut at the middle: two lines, and the arc in two halves.
  std::size_t lines = 0, arcs = 0;
  // The conditional picks one of the two counters and the increment applies to it. Whatever is not
  // a line counts as an arc.
  for (const auto& s : path.segments) (std::holds_alternative<LineTo>(s) ? lines : arcs)++;
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(arcs, 2u);
  EXPECT_EQ(segment_end(path.segments.back()), path.start);
}

TEST(Regions, ExactPassKeepsCubicSteps) {
  SplineEntity top{"s", {{0, 0}, {5, 4}, {10, 0}}};
  const std::vector<SketchEntity> e{LineEntity{"base", {0, 0}, {10, 0}}, top};
  EXPECT_TRUE(has_nonconstruction_spline(e));
  const auto approx = build_sketch_regions(e, false);
  // Not const, because its loops are moved into the record below.
  auto exact = build_sketch_regions(e, true);
  ASSERT_TRUE(approx.has_value() && exact.has_value());
  ASSERT_EQ(approx->loops.size(), 1u);
  ASSERT_EQ(exact->loops.size(), 1u);
  const auto& path = std::get<PathLoop>(exact->loops[0]);
  // Three fit points make two spans, each kept as one cubic step, while the base stays a line.
  EXPECT_EQ(std::count_if(path.segments.begin(), path.segments.end(),
                          [](const PathSegment& s) { return std::holds_alternative<CubicTo>(s); }),
            2);
  for (const auto& s : std::get<PathLoop>(approx->loops[0]).segments) EXPECT_FALSE(std::holds_alternative<CubicTo>(s));
  top.construction = true;
  EXPECT_FALSE(has_nonconstruction_spline({top}));
  // path refers into exact, so it must not be read after this move.
  const auto record = move_loop_record(2, std::move(*exact));
  EXPECT_EQ(record.ready_count, 2u);
  EXPECT_EQ(record.loops.size(), 1u);
}

TEST(Regions, Messages) {
  EXPECT_EQ(unsatisfied_message(), "the sketch constraints cannot be satisfied");
  EXPECT_EQ(open_segments_warning({"a", "b"}), "open segments not used as profiles: a, b");
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

// Signed shoelace area, positive for counter-clockwise loops, so comparing it with a positive
// value also checks the direction.
double loop_area(const ProfileLoop& loop) {
  const auto poly = path_polygon(loop);
  double sum = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) sum += cross(poly[i], poly[(i + 1) % poly.size()]);
  return sum / 2;
}

// The outline does not depend on the order or direction in which its lines
// are drawn: shuffled and flipped, a star polygon is still one
// counter-clockwise loop of the polygon's area.
TEST(Regions, StarPolygonInAnyOrderAndDirection) {
  // A fixed seed gives the same polygons in every run, so a failing trial can be repeated.
  std::uint32_t seed = 20261216;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^32 as intended. With an odd factor and an odd addend the
    // lowest bit simply alternates, so the low 8 bits are dropped before callers take a remainder.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int trial = 0; trial < 20; ++trial) {
    // Gives 5 to 24 corners. Neighbours are then at most 72 degrees apart as seen from the origin,
    // so the outline cannot cross itself whatever the radii, which run from 20 to 39.98.
    const int n = 5 + static_cast<int>(next() % 20);
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      const double r = 20 + static_cast<double>(next() % 1000) / 50.0;
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    double expected = 0;
    // Summed from the corners in their original order, before any line is flipped or moved, and
    // positive because the angles increase.
    for (int k = 0; k < n; ++k) expected += cross(pts[k], pts[(k + 1) % n]) / 2;
    std::vector<SketchEntity> lines;
    for (int k = 0; k < n; ++k) {
      Vec2 a = pts[k], b = pts[(k + 1) % n];
      if (next() % 2) std::swap(a, b);
      lines.push_back(LineEntity{"l" + std::to_string(k), a, b});
    }
    // Fisher-Yates shuffle from the back: each slot swaps with a random one at or before it,
    // possibly itself.
    for (std::size_t i = lines.size(); i > 1; --i) std::swap(lines[i - 1], lines[next() % i]);
    const auto r = build_sketch_regions(lines, false);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->loops.size(), 1u) << "trial " << trial;
    EXPECT_TRUE(r->open_segments.empty());
    // The tolerance is relative and tight because straight segments lose nothing when flattened.
    EXPECT_NEAR(loop_area(r->loops[0]), expected, 1e-9 * expected);
    const auto& path = std::get<PathLoop>(r->loops[0]);
    EXPECT_EQ(segment_end(path.segments.back()), path.start);
  }
}

}  // namespace
}  // namespace lv::part
