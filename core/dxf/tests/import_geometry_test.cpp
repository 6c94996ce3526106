/*
 * Checks welding of end points, translation of shapes, entity ids and text truncation. Welding is
 * tested with small cases of known result, with random point sets compared against the slow
 * reference weld_by_pairs(), and with a crowded input far too large for that reference. The random
 * comparison allows no rounding difference, so the order of arithmetic in the reference matters.
 */
#include "core/dxf/import_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "core/part/sketch/curve.hpp"

namespace lv::dxf {
namespace {

using part::Vec2;

// The pairwise rule by brute force: union of every pair within the
// tolerance, then the same targets.
std::vector<Vec2> weld_by_pairs(const std::vector<WeldPoint>& pts, double tol) {
  const std::size_t n = pts.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // tol > 0 is false for NaN as well, so a zero, negative or NaN tolerance joins nothing. The
      // comparison includes the tolerance itself.
      if (tol > 0 && std::hypot(pts[i].x - pts[j].x, pts[i].y - pts[j].y) <= tol) {
        const std::size_t a = find(i), b = find(j);
        // Linking the larger root under the smaller keeps each group's root at its lowest point
        // number.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::vector<Vec2> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find(i);
    double sx = 0, sy = 0;
    std::size_t count = 0;
    std::size_t pinned = n;
    for (std::size_t j = 0; j < n; ++j) {
      if (find(j) != r) continue;
      sx += pts[j].x;
      sy += pts[j].y;
      ++count;
      if (pts[j].pinned && pinned == n) pinned = j;
    }
    // A pinned point gives its own coordinates to the group, otherwise the mean does: x of 0,
    // 0.008 and 0.016 gives 0.024 / 3 = 0.008. The sum runs in index order and is multiplied by
    // the reciprocal; another order or a division can differ in the last bit and fail the exact
    // comparison.
    out[i] = pinned < n ? Vec2{pts[pinned].x, pts[pinned].y} : Vec2{sx * (1.0 / count), sy * (1.0 / count)};
  }
  return out;
}

TEST(DxfWeld, WorkedCases) {
  struct Case {
    std::string name;
    std::vector<WeldPoint> points;
    double tol;
    std::vector<Vec2> expected;
  };
  // In the transitive case the outer points are 0.016 apart, beyond the tolerance, and join only
  // through the middle one. 0.5 is exact in binary, so that case tests the limit without rounding.
  // At the cell border, 0.0099 and 0.0101 fall in different cells of a grid with 0.01 spacing
  // although they are 0.0002 apart.
  const Case cases[] = {
      {"two free ends meet halfway", {{0, 0}, {0.005, 0}}, 0.01, {{0.0025, 0}, {0.0025, 0}}},
      {"a line end moves onto an arc end", {{0.005, 0}, {0, 0, true}}, 0.01, {{0, 0}, {0, 0}}},
      {"joins are transitive", {{0, 0}, {0.008, 0}, {0.016, 0}}, 0.01, {{0.008, 0}, {0.008, 0}, {0.008, 0}}},
      {"exactly the tolerance apart", {{0, 0}, {0.5, 0}}, 0.5, {{0.25, 0}, {0.25, 0}}},
      {"across a cell border", {{0.0099, 0}, {0.0101, 0}}, 0.01, {{0.01, 0}, {0.01, 0}}},
      {"two pinned: the lower number wins", {{1, 1}, {1.001, 1, true}, {1.002, 1, true}}, 0.01,
       {{1.001, 1}, {1.001, 1}, {1.001, 1}}},
      {"zero tolerance", {{0, 0}, {0, 0}}, 0.0, {{0, 0}, {0, 0}}},
      {"negative tolerance", {{0, 0}, {0.1, 0}}, -1.0, {{0, 0}, {0.1, 0}}},
      {"NaN tolerance", {{0, 0}, {0.1, 0}}, NAN, {{0, 0}, {0.1, 0}}},
      {"too far apart", {{0, 0}, {0.02, 0}}, 0.01, {{0, 0}, {0.02, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = weld_points(c.points, c.tol);
    ASSERT_EQ(w.size(), c.expected.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      EXPECT_NEAR(w[i].x, c.expected[i].x, 1e-15) << i;
      EXPECT_NEAR(w[i].y, c.expected[i].y, 1e-15) << i;
    }
  }
  // Points that are not finite stay alone and keep their coordinates.
  const auto odd = weld_points({{NAN, 0}, {NAN, 0}, {INFINITY, 1}, {INFINITY, 1}, {1, 1}}, 10);
  // NaN compares unequal to itself, so these two need isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(odd[0].x) && std::isnan(odd[1].x));
  EXPECT_EQ(odd[2], (Vec2{INFINITY, 1}));
  EXPECT_EQ(odd[4], (Vec2{1, 1}));
}

TEST(DxfWeld, MatchesThePairwiseRule) {
  // Clusters, chains, duplicates, grid-aligned rows and huge coordinates,
  // against the brute-force rule, exactly.
  const std::uint64_t seed = 20240611;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const double tol = trial % 7 == 0 ? 1e-9 : 0.001 * (1 + trial % 5);
    std::vector<WeldPoint> pts;
    const int n = 50 + trial * 7;
    for (int i = 0; i < n; ++i) {
      const int kind = static_cast<int>(rng() % 6);
      WeldPoint p;
      // While the list is empty, the first two kinds fall through to the last branch, as there is
      // no earlier point to start from.
      if (kind == 0 && !pts.empty()) {
        p = pts[rng() % pts.size()];  // a duplicate
      } else if (kind == 1 && !pts.empty()) {
        const WeldPoint& q = pts[rng() % pts.size()];
        const double a = unit(rng) * 6.283185307179586;
        // Between 0.5 and 1.5 tolerances from q, so some pairs join and others just miss.
        const double r = tol * (0.5 + unit(rng));  // near the tolerance
        p = {q.x + r * std::cos(a), q.y + r * std::sin(a)};
      } else if (kind == 2) {
        p = {std::floor(unit(rng) * 20) * tol, 0.0};  // a row at exactly the tolerance
      } else if (kind == 3) {
        // Doubles near 1e12 are about 0.00012 apart, so with a tolerance of 1e-9 the offsets round
        // away and these points coincide.
        p = {1e12 + unit(rng) * tol * 30, -1e12 + unit(rng) * tol * 30};
      } else {
        p = {unit(rng) * tol * 40, unit(rng) * tol * 40};
      }
      // Set after the branches, so a duplicate need not share the flag of its source.
      p.pinned = rng() % 5 == 0;
      pts.push_back(p);
    }
    const auto fast = weld_points(pts, tol);
    const auto slow = weld_by_pairs(pts, tol);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i], slow[i]) << i;
    }
  }
}

TEST(DxfWeld, CrowdedPointsStayNearLinear) {
  // 200,000 ends at one point and a dense square of distinct points: one
  // group each, without comparing every pair.
  std::vector<WeldPoint> pts(200000, WeldPoint{5, 5});
  // Rows of 300 points in steps of 0.000001: the square is about 0.0003 wide and 0.00033 high, so
  // any two of its points lie within the tolerance of 0.001. The mean column is about 149.4, which
  // puts x near 10.00015, between the bounds below.
  for (int i = 0; i < 100000; ++i) pts.push_back({10 + (i % 300) * 1e-6, 10 + (i / 300) * 1e-6});
  const auto w = weld_points(pts, 0.001);
  EXPECT_EQ(w[0], (Vec2{5, 5}));
  EXPECT_EQ(w[199999], (Vec2{5, 5}));
  EXPECT_EQ(w[200000], w[299999]);
  EXPECT_EQ(w[200000], w[251234]);
  EXPECT_GT(w[200000].x, 10.0001);
  EXPECT_LT(w[200000].x, 10.0002);
}

TEST(DxfImportGeometry, TranslateShapes) {
  std::vector<ImportShape> shapes{
      {part::SketchCurve{part::LineCurve{{0, 0}, {1, 1}}}, false},
      {part::SketchCurve{part::ArcCurve{2, 4.712, 1.0, {1, 1}}}, true},
      {part::SketchCurve{part::EllipseCurve{0.5, 1.0, {0, 0}, {3, 0}, {0, 1}}}, false},
      {part::SketchCurve{part::BezierChain{{{{2, 4, 2}, {1, 1, 1}}}}}, false},
      {DxfPoint{1, 2}, false},
      {DxfText{std::make_shared<const std::string>("t"), 1, 1, 2, 30, 1}, false},
  };
  const auto moved = translate_dxf_shapes(shapes, 10, -5);
  EXPECT_EQ(std::get<part::LineCurve>(std::get<part::SketchCurve>(moved[0].geometry)),
            (part::LineCurve{{10, -5}, {11, -4}}));
  const auto& arc = std::get<part::ArcCurve>(std::get<part::SketchCurve>(moved[1].geometry));
  EXPECT_EQ(arc.center, (Vec2{11, -4}));
  // The start angle comes back reduced by a full turn, from 4.712 to about -1.571, which is the
  // same direction.
  EXPECT_NEAR(arc.start_angle, 4.712 - 2 * 3.141592653589793, 1e-9);
  EXPECT_EQ(arc.sweep, 1.0);
  EXPECT_EQ(arc.radius, 2.0);
  EXPECT_TRUE(moved[1].construction);
  const auto& e = std::get<part::EllipseCurve>(std::get<part::SketchCurve>(moved[2].geometry));
  EXPECT_EQ(e.center, (Vec2{10, -5}));
  // The major axis is a vector from the centre, so the move leaves it unchanged.
  EXPECT_EQ(e.major, (Vec2{3, 0}));
  const auto& chain = std::get<part::BezierChain>(std::get<part::SketchCurve>(moved[3].geometry));
  // Coordinates are stored multiplied by the weight: (2, 4, 2) is the point (1, 2), which moves to
  // (11, -3) and is stored as (22, -6, 2).
  EXPECT_EQ(chain.segments[0][0], (part::Homog{22, -6, 2}));  // (1, 2) moved, weight kept
  EXPECT_EQ(chain.segments[0][1], (part::Homog{11, -4, 1}));
  EXPECT_EQ(std::get<DxfPoint>(moved[4].geometry), (DxfPoint{11, -3}));
  const auto& t = std::get<DxfText>(moved[5].geometry);
  EXPECT_EQ(t.x, 11);
  EXPECT_EQ(t.y, -4);
  EXPECT_EQ(t.rotation, 30);
}

TEST(DxfImportGeometry, IdsAndTruncation) {
  EntityIdCounters counters;
  std::vector<std::string> ids;
  // Each prefix counts on its own, so the "a" between the "l" entries does not use up a number.
  for (const char* prefix : {"l", "l", "a", "l"}) ids.push_back(next_entity_id(counters, prefix));
  EXPECT_EQ(ids, (std::vector<std::string>{"l1", "l2", "a1", "l3"}));

  const std::string forty(40, 'x');
  EXPECT_EQ(truncate_chars(forty, 30), std::string(30, 'x'));
  EXPECT_EQ(truncate_chars("short", 30), "short");
  // Two-byte and four-byte characters are kept whole.
  EXPECT_EQ(truncate_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  // The literal is split because b is a hex digit and would extend the escape before it. The two
  // characters kept here take five bytes.
  EXPECT_EQ(truncate_chars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_chars("abc", 0), "");
}

}  // namespace
}  // namespace lv::dxf
