#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/loop_box_index.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PolygonLoop loop_through_points(const std::vector<Point3>& points) {
  PolygonWire wire = test::polygon_loop(test::vertices_at(points));
  const LoopReach reach = wire_reach(wire);
  return {std::move(wire), LoopStatus::Unknown, reach};
}

std::vector<Point3> square_corners(Point3 o, Vector3 u, Vector3 v) { return {o, o + u, o + u + v, o + v}; }

// A plate face with a grid of small square holes round its outer boundary,
// and the loops the index must always answer or never: one without a reach,
// one with a point not finite, one on a wall across the plate.
PolygonFaceLoops holed_plate_loops() {
  PolygonFaceLoops loops;
  loops.push_back(loop_through_points(square_corners({0, 0, 10}, {100, 0, 0}, {0, 40, 0})));
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 4; ++j) {
      loops.push_back(loop_through_points(square_corners({5.0 + 10 * i, 5.0 + 10 * j, 10}, {1, 0, 0}, {0, 1, 0})));
    }
  }
  PolygonLoop unbounded = loop_through_points(square_corners({42, 22, 10}, {1, 0, 0}, {0, 1, 0}));
  unbounded.reach = LoopReach{};
  loops.insert(loops.begin() + 7, std::move(unbounded));
  loops.push_back(loop_through_points({{60, 1, 10}, {61, 1, 10}, {kNaN, 2, 10}}));
  loops.push_back(loop_through_points(square_corners({50, 20, 10}, {0, 2, 0}, {0, 0, 2})));
  return loops;
}

// Points on and about every loop: its vertices, its edge midpoints, both
// moved by a little less and a little more than the passes' distances, in
// and across the plate.
std::vector<Point3> probes_about(const PolygonFaceLoops& loops) {
  std::vector<Point3> out;
  const Vector3 steps[] = {{0, 0, 0}, {9e-5, 0, 0}, {0, -1.1e-4, 0}, {0, 0, 9e-7}, {1.2e-6, 0, 0}, {-3e-3, 0, 0}};
  for (const auto& loop : loops) {
    for (const auto& e : loop.wire.edges) {
      const Point3 a = e.vertices[0].point();
      const Point3 b = e.vertices[1].point();
      for (const Point3 p : {a, a + (b - a) * 0.5, a + (b - a) * 0.25}) {
        for (const Vector3& d : steps) out.push_back(p + d);
      }
    }
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(-5, 105);
  std::uniform_real_distribution<double> y(-5, 45);
  for (int i = 0; i < 500; ++i) out.push_back({x(rng), y(rng), 10});
  return out;
}

// Each probe gets the walk's answer from the index's candidates in both
// passes, and a loop the index leaves out accepts the probe in neither.
void expect_index_answers_as_walk(LoopBoxIndex& index, const PolygonFaceLoops& loops) {
  for (const Point3& p : probes_about(loops)) {
    if (!core::all_finite(p)) continue;
    SCOPED_TRACE(testing::Message() << "p = (" << p.x << ", " << p.y << ", " << p.z << ")");
    const auto candidates = index.candidates(loops, 0, p, kEndMatchDistance);
    ASSERT_TRUE(candidates);
    const std::vector<std::uint32_t> named(candidates->begin(), candidates->end());
    ASSERT_TRUE(std::is_sorted(named.begin(), named.end()));
    const auto ends = match_polyline_ends(loops, p);
    const auto indexed_ends = match_polyline_ends(loops, named, p, kEndMatchDistance);
    ASSERT_EQ(ends.has_value(), indexed_ends.has_value());
    if (ends) {
      EXPECT_EQ(ends->loop, indexed_ends->loop);
      EXPECT_EQ(ends->edge, indexed_ends->edge);
      EXPECT_EQ(ends->place, indexed_ends->place);
    }
    const auto segments = match_polyline_segments(loops, p);
    const auto indexed_segments = match_polyline_segments(loops, named, p);
    ASSERT_EQ(segments.has_value(), indexed_segments.has_value());
    if (segments) {
      EXPECT_EQ(segments->loop, indexed_segments->loop);
      EXPECT_EQ(segments->edge, indexed_segments->edge);
      EXPECT_EQ(segments->place, indexed_segments->place);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(segments->parameter),
                std::bit_cast<std::uint64_t>(indexed_segments->parameter));
    }
    for (std::uint32_t l = 0; l < loops.size(); ++l) {
      if (std::binary_search(named.begin(), named.end(), l)) continue;
      const std::uint32_t one[] = {l};
      ASSERT_FALSE(match_polyline_ends(loops, one, p, kEndMatchDistance)) << "loop " << l;
      ASSERT_FALSE(match_polyline_segments(loops, one, p)) << "loop " << l;
    }
  }
}

TEST(LoopBoxIndex, AnswersAsTheWalkOverEveryLoop) {
  PolygonFaceLoops loops = holed_plate_loops();
  LoopBoxIndex index(1, 1, 0);
  expect_index_answers_as_walk(index, loops);
  ASSERT_TRUE(index.indexed(0));

  // The edits the insertion makes, told to the index as it tells them: a
  // loop grown by an edge elsewhere, the last loop moved into a freed place,
  // loops appended, and one emptied of every point.
  const PolygonWire far = test::polygon_loop(test::vertices_at(square_corners({80, 30, 10}, {3, 0, 0}, {0, 3, 0})));
  for (const auto& e : far.edges) {
    loops[12].wire.edges.push_back(e);
    widen_reach(loops[12].reach, e);
  }
  index.refresh(loops, 0, 12);
  loops[3] = std::move(loops.back());
  loops.pop_back();
  index.refresh(loops, 0, 3);
  index.resize(loops, 0);
  loops.push_back(loop_through_points(square_corners({70, 15, 10}, {2, 0, 0}, {0, 2, 0})));
  loops.push_back(loop_through_points(square_corners({-3, -3, 10}, {106, 0, 0}, {0, 46, 0})));
  index.resize(loops, 0);
  loops[20].reach = empty_reach();
  index.refresh(loops, 0, 20);
  ASSERT_TRUE(index.entered_as_reaches(loops, 0));
  expect_index_answers_as_walk(index, loops);

  // A change not told of in the loop count: the face is entered afresh.
  loops.push_back(loop_through_points(square_corners({30, 30, 10}, {1, 0, 0}, {0, 1, 0})));
  expect_index_answers_as_walk(index, loops);
}

TEST(LoopBoxIndex, LeavesTheWalkToAnswerWhereItCannot) {
  const PolygonFaceLoops loops = holed_plate_loops();
  struct Case {
    const char* name;
    std::size_t min_loops;
    std::size_t walks;
    std::size_t face;
    Point3 p;
    double distance;
  };
  const Case cases[] = {
      {"few loops", 1000, 0, 0, {5, 5, 10}, kEndMatchDistance},
      {"walked less than twice", 1, 2, 0, {5, 5, 10}, kEndMatchDistance},
      {"face beyond the index", 1, 0, 1, {5, 5, 10}, kEndMatchDistance},
      {"point not a number", 1, 0, 0, {kNaN, 5, 10}, kEndMatchDistance},
      {"point at infinity", 1, 0, 0, {std::numeric_limits<double>::infinity(), 5, 10}, kEndMatchDistance},
      {"distance beyond the pad", 1, 0, 0, {5, 5, 10}, 1e-3},
      {"distance not a number", 1, 0, 0, {5, 5, 10}, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopBoxIndex index(1, c.min_loops, c.walks);
    EXPECT_FALSE(index.candidates(loops, c.face, c.p, c.distance));
    EXPECT_FALSE(index.indexed(0));
  }
  {
    // The second walk indexes the face, and its own question is answered.
    LoopBoxIndex index(1, 1, 2);
    EXPECT_FALSE(index.candidates(loops, 0, {5, 5, 10}, kEndMatchDistance));
    EXPECT_TRUE(index.candidates(loops, 0, {5, 5, 10}, kEndMatchDistance));
    EXPECT_TRUE(index.indexed(0));
  }
  // Far out and at huge coordinates the grid's clamped cells still answer.
  LoopBoxIndex index(1, 1, 0);
  for (const Point3 p : {Point3{1e300, -1e300, 10}, Point3{5, 5, 1e18}}) {
    const auto candidates = index.candidates(loops, 0, p, kEndMatchDistance);
    ASSERT_TRUE(candidates);
    EXPECT_FALSE(match_polyline_ends(loops, *candidates, p, kEndMatchDistance));
    EXPECT_FALSE(match_polyline_segments(loops, *candidates, p));
  }
}

}  // namespace
}  // namespace lv::boolean
