#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/insert_curve.hpp"
#include "kernel/boolean/loop_box_index.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

constexpr std::size_t kBoxTop = 5;

// A random intersection record on the box's top face z = 10 with the face of
// B it comes from: a chord between two sides of the top face (its ends at
// earlier chord ends or corners, or inside a side), or a circle inside it.
struct Planned {
  IntersectionCurveRecord record;
  test::HandFace face;
};

class Planner {
 public:
  explicit Planner(unsigned seed) : rng_(seed) {}

  Planned next() {
    if (uniform(0, 1) < 0.25) return circle();
    return chord();
  }

 private:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

  // A point of side s (0: y = 0, 1: x = 10, 2: y = 10, 3: x = 0): a known
  // vertex of that side half the time, else a new point inside it.
  Point3 on_side(int s) {
    std::vector<Point3> known;
    for (const Point3& p : vertices_) {
      if (side_of(p, s)) known.push_back(p);
    }
    if (!known.empty() && uniform(0, 1) < 0.5) {
      return known[std::uniform_int_distribution<std::size_t>(0, known.size() - 1)(rng_)];
    }
    const double t = uniform(0.5, 9.5);
    const Point3 p = s == 0 ? Point3{t, 0, 10} : s == 1 ? Point3{10, t, 10} : s == 2 ? Point3{t, 10, 10} : Point3{0, t, 10};
    vertices_.push_back(p);
    return p;
  }

  static bool side_of(Point3 p, int s) {
    return s == 0 ? p.y == 0 : s == 1 ? p.x == 10 : s == 2 ? p.y == 10 : p.x == 0;
  }

  Planned chord() {
    // Ends on no common side (a chord along a side would run along an
    // existing edge: a single-face curve, not this kind).
    Point3 a;
    Point3 b;
    do {
      const int s0 = std::uniform_int_distribution<int>(0, 3)(rng_);
      const int s1 = (s0 + std::uniform_int_distribution<int>(1, 3)(rng_)) % 4;
      a = on_side(s0);
      b = on_side(s1);
    } while (std::any_of(sides_.begin(), sides_.end(), [&](int s) { return side_of(a, s) && side_of(b, s); }) ||
             core::distance(a, b) < 1.0);
    std::vector<Point3> p;
    for (int i = 0; i <= 3; ++i) p.push_back(a + (b - a) * (i / 3.0));
    const Vector3 d = core::normalize(b - a);
    const Point3 o = a - d * 5.0 - Vector3{0, 0, 5};
    const Vector3 u = d * (core::distance(a, b) + 10.0);
    const Vector3 w{0, 0, 10};
    // B on a random side of the wall.
    const bool flip = uniform(0, 1) < 0.5;
    test::HandFace face{flip ? test::plane(o, w, u) : test::plane(o, u, w), true, {{o, o + u, o + u + w, o + w}}};
    return {IntersectionCurveRecord{IntersectionCurve{top_, face.surface, PolylineCurve{p}}, p, 0, 0}, face};
  }

  Planned circle() {
    const Point3 c{uniform(3, 7), uniform(3, 7), 10};
    const double r = uniform(0.5, 1.5);
    std::vector<Point3> p = test::circle_points(c, r, 24);
    if (uniform(0, 1) < 0.5) std::reverse(p.begin(), p.end());
    std::vector<Point3> low;
    std::vector<Point3> high;
    for (int i = 0; i < 8; ++i) {
      const double t = 2 * std::numbers::pi * i / 8;
      low.push_back(c + Vector3{r * std::cos(t), r * std::sin(t), -5});
      high.push_back(c + Vector3{r * std::cos(-t), r * std::sin(-t), 5});
    }
    test::HandFace face{test::cylinder(c - Vector3{0, 0, 5}, {0, 0, 1}, r, 10), true, {low, high}};
    return {IntersectionCurveRecord{IntersectionCurve{top_, face.surface, PolylineCurve{p}}, p, 0, 0}, face};
  }

  std::mt19937 rng_;
  geometry::Surface top_ = test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}))[kBoxTop].surface();
  static constexpr std::array<int, 4> sides_{0, 1, 2, 3};
  std::vector<Point3> vertices_{{0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
};

// Random insertions of chords (ends on vertices and inside edges) and
// circles: after each success every loop of both operands is closed, every
// edge of the box's stores is used once in each direction, each operand's
// two stores keep one shape and the same statuses, and every loop still
// lies within the reach its searches are filtered by.
TEST(InsertIntersectionCurve, RandomInsertionsKeepTheStoresSound) {
  constexpr unsigned kSeeds = 100;
  constexpr std::size_t kCurves = 7;
  std::size_t inserted = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Planner planner(seed);
    std::vector<Planned> plan;
    std::vector<test::HandFace> faces;
    for (std::size_t i = 0; i < kCurves; ++i) {
      plan.push_back(planner.next());
      faces.push_back(plan.back().face);
    }
    test::Operand a(test::OperandStores(test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}))));
    test::Operand b(test::HandOperand{faces});
    for (std::size_t i = 0; i < plan.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "curve " << i);
      ASSERT_TRUE(test::insert(plan[i].record, a, kBoxTop, b, i));
      ++inserted;
      ASSERT_TRUE(test::store_is_sound(a.geometric, a.faces));
      ASSERT_TRUE(test::store_is_sound(a.polygon, a.faces));
      ASSERT_TRUE(test::same_shape(a.geometric, a.polygon));
      for (const auto& loops : b.geometric) ASSERT_TRUE(test::all_closed(loops));
      ASSERT_TRUE(test::same_shape(b.geometric, b.polygon));
      ASSERT_TRUE(test::reaches_hold(a.geometric));
      ASSERT_TRUE(test::reaches_hold(a.polygon));
      ASSERT_TRUE(test::reaches_hold(b.geometric));
      ASSERT_TRUE(test::reaches_hold(b.polygon));
    }
  }
  EXPECT_EQ(inserted, kSeeds * kCurves);
}

// Whether both stores hold the same loops, edge by edge: statuses,
// orientations, vertex points and polyline points, bit for bit.
template <class C>
::testing::AssertionResult same_loops(const LoopsStore<C>& x, const LoopsStore<C>& y) {
  const auto bits = [](Point3 p) {
    return std::array{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                      std::bit_cast<std::uint64_t>(p.z)};
  };
  if (x.size() != y.size()) return ::testing::AssertionFailure() << "face counts differ";
  for (std::size_t f = 0; f < x.size(); ++f) {
    if (x[f].size() != y[f].size()) return ::testing::AssertionFailure() << "face " << f << ": loop counts differ";
    for (std::size_t l = 0; l < x[f].size(); ++l) {
      const auto& a = x[f][l];
      const auto& b = y[f][l];
      if (a.status != b.status || a.wire.edges.size() != b.wire.edges.size()) {
        return ::testing::AssertionFailure() << "face " << f << " loop " << l << " differs";
      }
      for (std::size_t k = 0; k < a.wire.edges.size(); ++k) {
        const auto& ea = a.wire.edges[k];
        const auto& eb = b.wire.edges[k];
        bool same = ea.orientation == eb.orientation &&
                    bits(ea.vertices[0].point()) == bits(eb.vertices[0].point()) &&
                    bits(ea.vertices[1].point()) == bits(eb.vertices[1].point());
        if constexpr (std::is_same_v<C, PolylineCurve>) {
          const auto pa = ea.curve().points;
          const auto pb = eb.curve().points;
          same = same && pa.size() == pb.size() &&
                 std::equal(pa.begin(), pa.end(), pb.begin(), [&](Point3 p, Point3 q) { return bits(p) == bits(q); });
        }
        if (!same) return ::testing::AssertionFailure() << "face " << f << " loop " << l << " edge " << k << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The same random insertions with every face's loops indexed from its first
// loop, and without an index: the same stores after every curve, and the
// same refusals.
TEST(InsertIntersectionCurve, LoopIndexGivesTheWalksStores) {
  constexpr unsigned kSeeds = 60;
  constexpr std::size_t kCurves = 12;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Planner planner(seed);
    std::vector<Planned> plan;
    std::vector<test::HandFace> faces;
    for (std::size_t i = 0; i < kCurves; ++i) {
      plan.push_back(planner.next());
      faces.push_back(plan.back().face);
    }
    const auto box = [] {
      return test::Operand(test::OperandStores(test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}))));
    };
    test::Operand walked_a = box();
    test::Operand walked_b(test::HandOperand{faces});
    test::Operand indexed_a = box();
    test::Operand indexed_b(test::HandOperand{faces});
    // Cells a fifth of the top face's side: its loops' boxes span several.
    LoopBoxIndex boxes_a(indexed_a.polygon.size(), 1, 0, 2.0);
    LoopBoxIndex boxes_b(indexed_b.polygon.size(), 1, 0, 2.0);
    for (std::size_t i = 0; i < plan.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "curve " << i);
      const bool walked = test::insert(plan[i].record, walked_a, kBoxTop, walked_b, i);
      const geometry::Surface s0 = indexed_a.faces[kBoxTop].surface();
      const geometry::Surface s1 = indexed_b.faces[i].surface();
      OperandLoops first = indexed_a.loops();
      OperandLoops second = indexed_b.loops();
      first.loop_boxes = &boxes_a;
      second.loop_boxes = &boxes_b;
      FacePairInsertion pair{s0, indexed_a.faces[kBoxTop].orientation, s1, indexed_b.faces[i].orientation,
                             first, second, kBoxTop, i, 0.02};
      ASSERT_EQ(insert_intersection_curve(plan[i].record, pair), walked);
      if (!walked) break;
      ASSERT_TRUE(same_loops(walked_a.polygon, indexed_a.polygon));
      ASSERT_TRUE(same_loops(walked_a.geometric, indexed_a.geometric));
      ASSERT_TRUE(same_loops(walked_b.polygon, indexed_b.polygon));
      ASSERT_TRUE(same_loops(walked_b.geometric, indexed_b.geometric));
      for (std::size_t f = 0; f < indexed_a.polygon.size(); ++f) {
        ASSERT_TRUE(boxes_a.entered_as_reaches(indexed_a.polygon[f], f)) << "face " << f;
      }
      for (std::size_t f = 0; f < indexed_b.polygon.size(); ++f) {
        ASSERT_TRUE(boxes_b.entered_as_reaches(indexed_b.polygon[f], f)) << "face " << f;
      }
    }
    // Some chord's end was looked for on the top face through its index.
    EXPECT_TRUE(boxes_a.indexed(kBoxTop));
  }
}

}  // namespace
}  // namespace lv::boolean
