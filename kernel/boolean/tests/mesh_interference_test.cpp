#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/boolean/polyline_construction.hpp"
#include "kernel/boolean/ray_direction.hpp"
#include "kernel/core/split_mix.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

bool same_bits(Point3 a, Point3 b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

TEST(SegmentTrianglePoint, Cases) {
  const Point3 p0{0, 0, 0};
  const Point3 p1{2, 0, 0};
  const Point3 p2{0, 2, 0};
  const auto x = segment_triangle_point({0.5, 0.5, -1}, {0.5, 0.5, 1}, p0, p1, p2);
  ASSERT_TRUE(x);
  EXPECT_EQ(*x, (Point3{0.5, 0.5, 0}));
  // Outside the triangle, on one side of it, and a degenerate triangle.
  EXPECT_FALSE(segment_triangle_point({3, 3, -1}, {3, 3, 1}, p0, p1, p2));
  EXPECT_FALSE(segment_triangle_point({0.5, 0.5, 1}, {0.5, 0.5, 2}, p0, p1, p2));
  EXPECT_FALSE(segment_triangle_point({0.5, 0.5, -1}, {0.5, 0.5, 1}, p0, p1, {4, 0, 0}));
  // A segment lying in the triangle's plane: both heights compute to 0.
  EXPECT_FALSE(segment_triangle_point({0.1, 0.1, 0}, {1, 0.5, 0}, p0, p1, p2));
}

// A small, thin triangle (|n| 2e-6, its side along x 5e-4 long): a margin
// fixed in the units of (X - corner) . side, 1e-12 mm^3, reached 1e-3 mm
// beyond that side, and a ray's inside test against such a mesh triangle
// counted crossings several tolerances outside it. The margin is a length:
// a crossing beyond the side by 1e-4 or 1e-8 is none at any scale, one on
// the side or beyond it by its rounding is found, in both triangles beside
// the side (the mirror image across it) alike.
TEST(SegmentTrianglePoint, SideMarginIsALengthOnThinTriangles) {
  struct Case {
    double beyond;  // mm below the side y = 0, at every scale
    bool found;
  };
  const Case cases[] = {{1e-3 * 0.3, false}, {1e-4, false}, {1e-8, false}, {1e-13, true}, {0.0, true}};
  for (const double scale : {1.0, 4.0, 1e3}) {
    for (const double shift : {0.0, 37.0}) {
      const Vector3 at{shift, -shift, 0.5 * shift};
      const Point3 p0 = Point3{0, 0, 0} + at;
      const Point3 p1 = Point3{5e-4 * scale, 0, 0} + at;
      const Point3 p2 = Point3{1e-4 * scale, 4e-3 * scale, 0} + at;
      const Point3 mirror = Point3{3e-4 * scale, -4e-3 * scale, 0} + at;
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << scale << " shift " << shift << " beyond " << c.beyond);
        const Point3 x = Point3{2.5e-4 * scale, -c.beyond, 0} + at;
        const Point3 p = x + Vector3{0, 0, -1e-3 * scale};
        const Point3 q = x + Vector3{0, 0, 1e-3 * scale};
        EXPECT_EQ(segment_triangle_point(p, q, p0, p1, p2).has_value(), c.found);
        // Beyond the side of the first triangle is inside its mirror image.
        EXPECT_TRUE(segment_triangle_point(p, q, p1, p0, mirror).has_value());
      }
    }
  }
}

// A long segment leaving the plane at a sine of 2e-8 from an end that
// stands within the height threshold of it (6e-11 at the reach 61): that
// end is the crossing, on whichever side of the plane its rounding put it,
// as the threshold takes it for on the plane either way. Interpolated
// from the heights, an end 1e-11 on one side of the plane gave a crossing
// 5e-4 along the segment, on the other side the end itself: a mesh column
// through a box's corner that a cylinder's side leaves at such a sine (a
// pair moved far from the origin, its corners rounded a few 1e-12 off each
// other's planes) began its crossing 4 to 11 tolerances from the corner,
// inside the side, and the side's loop stayed open. An end beyond the
// triangle's sides by up to four bands (1e-10 at the reach 51) is the
// crossing too where the heights' point lies inside them; farther beside
// (1e-6), that point; none where that point lies beyond as well; an end
// off the plane by more than the threshold keeps the interpolation.
TEST(SegmentTrianglePoint, EndWithinTheHeightThresholdIsTheCrossing) {
  const Point3 p0{0, 0, 0};
  const Point3 p1{100, 0, 0};
  const Point3 p2{0, 100, 0};
  const struct {
    Point3 end;                    // the segment's first end; the second 50 along x, 1e-6 up
    std::optional<double> along;  // where the crossing lies from it along x
  } cases[] = {{{10, 10, 1e-11}, 0.0},
               {{10, 10, -1e-11}, 0.0},
               {{10, 10, 0.0}, 0.0},
               {{10, 10, -5e-11}, 0.0},
               {{10, 10, -1e-9}, 50.0 * 1e-9 / (1e-9 + 1e-6)},
               {{-1e-10, 10, -1e-11}, 0.0},
               {{-1e-6, 10, -1e-11}, 50.0 * 1e-11 / (1e-11 + 1e-6)},
               {{-1e-3, 10, -1e-11}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first end at " << c.end.x << ", " << c.end.z);
    const Point3 q = c.end + Vector3{50, 0, 1e-6 - c.end.z};
    for (const bool reversed : {false, true}) {
      const auto x = reversed ? segment_triangle_point(q, c.end, p0, p1, p2) : segment_triangle_point(c.end, q, p0, p1, p2);
      ASSERT_EQ(x.has_value(), c.along.has_value());
      if (x) {
        EXPECT_NEAR(x->x - c.end.x, *c.along, 1e-12);
      }
    }
  }
}

// Two triangles of a mesh beside their shared side y = 0, the second
// tilted off the first's plane by 1e-4, and a segment from an end within
// the height threshold of both planes (1e-11 below them), 1.5e-10 on one
// side of the shared side (two bands at the reach 71), across it to 1e-6
// above both planes 50 away: both triangles name that end, bit for bit,
// whichever of them holds it. The one the end stood beside took the
// heights' point, 5e-4 from it, and the meshes' crossing had two points
// there for one: a box's upright
// edge from a flush corner 1.9e-9 from a rim vertex of a cylinder's side
// crossed the columns on either side of that vertex at the corner and
// 6.9e-3 up the edge, and the box's other face along that edge crossed
// the side along a stub that long. The same far from the origin.
TEST(SegmentTrianglePoint, TrianglesBesideASharedSideNameTheSameEnd) {
  constexpr double kTilt = 1e-4;
  for (const double shift : {0.0, 500.0}) {
    const Vector3 at{shift, -0.6 * shift, 0.8 * shift};
    const Point3 a = Point3{0, 0, 0} + at;
    const Point3 b = Point3{100, 0, 0} + at;
    const Point3 first_apex = Point3{30, 100, 0} + at;
    const Point3 second_apex = Point3{30, -100, 100 * kTilt} + at;
    for (const double side : {1.5e-10, -1.5e-10}) {
      const Point3 end = Point3{50, side, -1e-11} + at;
      const double y = side > 0 ? -50.0 : 50.0;
      const Point3 far = Point3{50, y, std::max(0.0, -kTilt * y) + 1e-6} + at;
      for (const bool reversed : {false, true}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift << " end " << side << " reversed " << reversed);
        const Point3 p = reversed ? far : end;
        const Point3 q = reversed ? end : far;
        const auto first = segment_triangle_point(p, q, a, b, first_apex);
        const auto second = segment_triangle_point(p, q, b, a, second_apex);
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        EXPECT_TRUE(same_bits(*first, end));
        EXPECT_TRUE(same_bits(*second, end));
      }
    }
  }
}

double largest_coordinate(std::initializer_list<Point3> points) {
  double r = 0.0;
  for (const Point3& x : points) r = std::max({r, std::abs(x.x), std::abs(x.y), std::abs(x.z)});
  return r;
}

// The crossing as segment_triangle_point states it, written out plainly:
// the reference for the pair test and for the whole sweep below. An end
// within the height threshold of the plane is the crossing where it lies
// inside the sides, or where the heights' point does and the end lies
// inside with four times the threshold's reach term in the margin;
// elsewhere the heights interpolate it. Each side test's margin is
// |side|_1 times 1e-12, plus 1e-14 times the largest
// coordinate of the points tested (the segment's ends and the triangle's corners, or
// (the pair test) both triangles' corners, given as `largest`), plus, where
// an end lies within the height threshold of the plane, 1e-12 times the
// threshold's reach.
std::optional<Point3> plain_crossing(Point3 p, Point3 q, Point3 p0, Point3 p1, Point3 p2,
                                     std::optional<double> largest = std::nullopt) {
  const double r = largest ? *largest : largest_coordinate({p, q, p0, p1, p2});
  const core::Vector3 n = core::cross(p1 - p0, p0 - p2);
  if (std::abs(n.x) <= 1e-6 && std::abs(n.y) <= 1e-6 && std::abs(n.z) <= 1e-6) return std::nullopt;
  const double hp = core::dot(p - p0, n);
  const double hq = core::dot(q - p0, n);
  const double reach =
      std::fmax(std::fmax(core::distance(p, p0), core::distance(q, p0)), std::numeric_limits<double>::min());
  const double s = -1e-12 * core::magnitude(n) * reach;
  if ((s <= hp) == (s <= hq)) return std::nullopt;
  const bool p_on = std::abs(hp) <= -s;
  const bool q_on = std::abs(hq) <= -s;
  const double band = p_on || q_on ? reach : 0.0;
  const auto inside = [&](Point3 x, double spans) {
    for (const auto& [corner, side] : {std::pair{p2, core::cross(p0 - p2, n)},
                                       std::pair{p1, core::cross(p2 - p1, n)}, std::pair{p0, core::cross(p1 - p0, n)}}) {
      const double margin =
          (1e-12 + 1e-14 * r + 1e-12 * spans) * (std::abs(side.x) + std::abs(side.y) + std::abs(side.z));
      const double e = core::dot(x - corner, side) + margin;
      if (std::isnan(e) || std::signbit(e)) return false;
    }
    return true;
  };
  const double t = std::clamp(hp / (hp - hq), 0.0, 1.0);
  const Point3 x = p + (q - p) * t;
  if (p_on || q_on) {
    const Point3 on = p_on ? p : q;
    if (inside(on, band)) return on;
    if (!inside(x, band)) return std::nullopt;
    return inside(on, 4.0 * band) ? on : x;
  }
  if (!inside(x, band)) return std::nullopt;
  return x;
}

// Seeded points in [0, 1) for the random cases below.
struct SplitMix {
  explicit SplitMix(std::uint64_t seed) : bits(seed) {}
  double next() { return bits.uniform(0.0, 1.0); }
  core::SplitMix64 bits;
};

TEST(SegmentTrianglePoint, MatchesThePlainFormulaBitwise) {
  // Random triangles and segments, some segments ending on the triangle's
  // plane (heights about the threshold), some crossing it near an edge or
  // a corner (the side margins), some triangles nearly degenerate.
  constexpr std::uint64_t kSeed = 55;
  SplitMix rng{kSeed};
  const auto point = [&] { return Point3{rng.next(), rng.next(), rng.next()}; };
  int found = 0;
  for (int k = 0; k < 20000; ++k) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << " case " << k);
    const Point3 p0 = point();
    const Point3 p1 = point();
    Point3 p2 = point();
    if (k % 7 == 0) p2 = p0 + (p1 - p0) * 0.5 + core::Vector3{1e-7, 0, 0} * rng.next();
    const auto on_plane = [&](double a, double b) { return p0 + (p1 - p0) * a + (p2 - p0) * b; };
    Point3 p = point();
    Point3 q = point();
    switch (k % 5) {
      case 1:
        p = on_plane(rng.next(), rng.next());
        break;
      case 4: {
        // P below the plane by about the height threshold, which scales
        // with the farther of P and Q from p0; Q above it.
        const core::Vector3 up = core::normalize(core::cross(p1 - p0, p0 - p2));
        q = on_plane(rng.next(), rng.next()) + up * (0.5 + rng.next());
        p = on_plane(0.3 * rng.next(), 0.3 * rng.next());
        p = p - up * (1e-12 * (0.5 + 1.5 * rng.next()) * core::distance(q, p0));
        break;
      }
      case 2: {
        // Through a point on an edge (or just beyond it).
        const Point3 x = on_plane(rng.next(), 0.0) + core::Vector3{1e-13, -1e-13, 1e-13} * (rng.next() - 0.5);
        q = x + (x - p);
        break;
      }
      case 3:
        q = p0 + (p0 - p);
        break;
      default:
        break;
    }
    const auto got = segment_triangle_point(p, q, p0, p1, p2);
    const auto expected = plain_crossing(p, q, p0, p1, p2);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (got) {
      EXPECT_TRUE(same_bits(*got, *expected));
      ++found;
    }
  }
  EXPECT_GT(found, 3000);
}

TEST(InterferenceSegments, CrossingTriangles) {
  // A horizontal triangle and a vertical one through it.
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  const auto b = test::triangles_mesh({{1, -1, -1}, {1, 3, -1}, {1, 1, 2}}, {{0, 1, 2}});
  const auto s = interference_segments(a, b);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].first.x, 1.0, 1e-12);
  EXPECT_NEAR(s[0].second.x, 1.0, 1e-12);
  // B's section at z = 0 spans y in [-1/3, 7/3], A's at x = 1 y in [0, 3].
  EXPECT_NEAR(std::min(s[0].first.y, s[0].second.y), 0.0, 1e-12);
  EXPECT_NEAR(std::max(s[0].first.y, s[0].second.y), 7.0 / 3.0, 1e-12);
}

TEST(InterferenceSegments, NoSegmentCases) {
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  // Coplanar overlapping triangles.
  const auto coplanar = test::triangles_mesh({{1, 1, 0}, {5, 1, 0}, {1, 5, 0}}, {{0, 1, 2}});
  EXPECT_TRUE(interference_segments(a, coplanar).empty());
  // A first mesh without positions.
  EXPECT_TRUE(interference_segments(mesh::IndexedMesh{}, a).empty());
  // Apart.
  const auto far = test::triangles_mesh({{10, 10, -1}, {11, 10, 1}, {10, 11, 1}}, {{0, 1, 2}});
  EXPECT_TRUE(interference_segments(a, far).empty());
}

TEST(InterferenceSegments, TouchingBoxesPass) {
  // The second triangle's box starts exactly where the first's ends (x = 4):
  // the box test passes, the exact test finds the touching corner twice.
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  const auto b = test::triangles_mesh({{4, 0, -1}, {4, 0, 1}, {6, 0, 0}}, {{0, 1, 2}});
  const auto s = interference_segments(a, b);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].first, s[0].second);
}

TEST(InterferenceSegments, QuadsAndFansTakePart) {
  mesh::IndexedMesh a;
  a.positions = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  a.quads.push_back({mesh::StandardVertex{0, {}, {}}, {1, {}, {}}, {2, {}, {}}, {3, {}, {}}});
  const auto b = test::triangles_mesh({{2, -1, -1}, {2, 5, -1}, {2, 2, 3}}, {{0, 1, 2}});
  const auto polylines = construct_polylines(interference_segments(a, b));
  ASSERT_EQ(polylines.size(), 1u);
  for (const Point3& p : polylines[0]) EXPECT_NEAR(p.x, 2.0, 1e-12);
}

TEST(InterferenceSegments, BadCornerIsAFault) {
  const auto a = test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 7}});
  const auto b = test::triangles_mesh({{1, -1, -1}, {1, 3, -1}, {1, 1, 2}}, {{0, 1, 2}});
  EXPECT_NE(test::fault_text([&] { (void)interference_segments(a, b); }), "no fault");
}

// Two families of n long slivers, one along x at y = 0.5 i and one along y
// at x = 0.5 j, each tilted about its own long axis (z = 0.3 (y - y_i) and
// z = 0.4 (x - x_j)): every sliver of one crosses every sliver of the other
// at (x_j, y_i), n^2 segments from 2n triangles, as the meshes of surfaces
// that nearly coincide cross all over. Up to 16 segments for each triangle
// every way finds them all; beyond, each way is a fault.
TEST(InterferenceSegments, SegmentsBeyondSixteenPerTriangleAreAFault) {
  const auto families = [](std::uint32_t n) {
    constexpr double kWidth = 0.05;
    std::vector<Point3> along_x;
    std::vector<Point3> along_y;
    std::vector<std::array<std::uint32_t, 3>> pieces;
    for (std::uint32_t k = 0; k < n; ++k) {
      const double at = 0.5 * k;
      along_x.insert(along_x.end(), {{-100, at - kWidth, -0.3 * kWidth}, {-100, at + kWidth, 0.3 * kWidth}, {100, at, 0}});
      along_y.insert(along_y.end(), {{at - kWidth, -100, -0.4 * kWidth}, {at + kWidth, -100, 0.4 * kWidth}, {at, 100, 0}});
      pieces.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    return std::pair{test::triangles_mesh(along_x, pieces), test::triangles_mesh(along_y, pieces)};
  };
  {
    const auto [a, b] = families(20);
    const SweepSide first = sweep_side(a);
    const SecondSide second = second_side(b);
    EXPECT_EQ(interference_segments(a, b).size(), 400u);
    EXPECT_EQ(interference_segments_by_sweep(first, second).size(), 400u);
    EXPECT_EQ(interference_segments_by_pairs(first, second).size(), 400u);
  }
  {
    const auto [a, b] = families(40);
    const SweepSide first = sweep_side(a);
    const SecondSide second = second_side(b);
    constexpr const char* kText = "the meshes' crossing found more segments than their triangles allow";
    EXPECT_EQ(test::fault_text([&] { (void)interference_segments(a, b); }), kText);
    EXPECT_EQ(test::fault_text([&] { (void)interference_segments_by_sweep(first, second); }), kText);
    EXPECT_EQ(test::fault_text([&] { (void)interference_segments_by_pairs(first, second); }), kText);
  }
}

// The sweep as a whole: every triangle's events sorted together and walked
// from the first, the active lists kept by moving the last entry into a
// removed one's place. The sweep side's shortcuts (events sorted once,
// merged, a start at a kept point of the first mesh's active list, a stop
// after the second mesh's last event) must give these segments in this
// order.
std::vector<Segment> whole_sweep(const mesh::IndexedMesh& a, const mesh::IndexedMesh& b) {
  const core::Vector3 axis = ray_direction(a.positions.front(), 0);
  auto events = mesh::triangle_sweep_events(a, b, axis);
  mesh::sort_sweep_events(events);
  const std::array<const mesh::IndexedMesh*, 2> m{&a, &b};
  const auto corners = [&](int k, std::uint32_t t) {
    const auto& tri = m[k]->triangles[t];
    return std::array<Point3, 3>{mesh::corner_position(*m[k], tri[0]), mesh::corner_position(*m[k], tri[1]),
                                 mesh::corner_position(*m[k], tri[2])};
  };
  const auto box = [](const std::array<Point3, 3>& p) {
    TriangleBox b{p[0], p[0], 0.0};
    for (const Point3& x : p) {
      b.min = {std::min(b.min.x, x.x), std::min(b.min.y, x.y), std::min(b.min.z, x.z)};
      b.max = {std::max(b.max.x, x.x), std::max(b.max.y, x.y), std::max(b.max.z, x.z)};
    }
    b.diagonal = core::magnitude(b.max - b.min);
    return b;
  };
  std::vector<Segment> out;
  const auto test_pair = [&](std::uint32_t i, std::uint32_t j) {
    const auto ta = corners(0, i);
    const auto tb = corners(1, j);
    const TriangleBox ba = box(ta);
    const TriangleBox bb = box(tb);
    const double slack = 1e-12 * std::max(ba.diagonal, bb.diagonal);
    if (bb.min.x > ba.max.x + slack || ba.min.x > bb.max.x + slack || bb.min.y > ba.max.y + slack ||
        ba.min.y > bb.max.y + slack || bb.min.z > ba.max.z + slack || ba.min.z > bb.max.z + slack) {
      return;
    }
    std::vector<Point3> found;
    const double r = largest_coordinate({ta[0], ta[1], ta[2], tb[0], tb[1], tb[2]});
    for (int e = 0; e < 3; ++e) {
      if (auto x = plain_crossing(ta[e], ta[(e + 1) % 3], tb[0], tb[1], tb[2], r)) found.push_back(*x);
    }
    for (int e = 0; e < 3; ++e) {
      if (auto x = plain_crossing(tb[e], tb[(e + 1) % 3], ta[0], ta[1], ta[2], r)) found.push_back(*x);
    }
    if (found.size() < 2) return;
    Point3 p = found[0];
    Point3 q = found[1];
    for (std::size_t k = 2; k < found.size(); ++k) {
      const double pq = core::distance2(p, q);
      if (core::distance2(p, found[k]) > pq) {
        q = found[k];
      } else if (core::distance2(q, found[k]) > pq) {
        p = found[k];
      }
    }
    out.emplace_back(p, q);
  };
  std::array<std::vector<std::uint32_t>, 2> active;
  for (const mesh::SweepEvent& ev : events) {
    auto& mine = active[ev.mesh];
    if (!ev.end) {
      mine.push_back(ev.triangle);
      for (const std::uint32_t u : active[1 - ev.mesh]) {
        if (ev.mesh == 0) {
          test_pair(ev.triangle, u);
        } else {
          test_pair(u, ev.triangle);
        }
      }
      continue;
    }
    const auto at = std::find(mine.begin(), mine.end(), ev.triangle);
    *at = mine.back();
    mine.pop_back();
  }
  return out;
}

// A sheet of (n + 1)^2 points waving about z = 0, two triangles per cell.
mesh::IndexedMesh wavy_sheet(int n) {
  std::vector<Point3> sheet;
  std::vector<std::array<std::uint32_t, 3>> cells;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) sheet.push_back({i * 1.0, j * 1.0, 0.2 * std::sin(0.37 * i) * std::cos(0.23 * j)});
  }
  const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(i * (n + 1) + j); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      cells.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      cells.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return test::triangles_mesh(sheet, cells);
}

TEST(InterferenceSegments, SweepSideGivesTheWholeSweepInOrder) {
  // A wavy sheet of 2 x 60 x 60 triangles and small tilted strips crossing
  // it early, midway and late along the sweep, and one beyond it.
  const auto a = wavy_sheet(60);
  const SweepSide side = sweep_side(a);
  ASSERT_GT(side.checkpoints.size(), 20u);
  int crossings = 0;
  const auto compare = [&](const mesh::IndexedMesh& b) {
    const auto expected = whole_sweep(a, b);
    const auto got = interference_segments(side, b);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, expected[k].first);
      EXPECT_EQ(got[k].second, expected[k].second);
    }
    EXPECT_EQ(interference_segments(a, b).size(), expected.size());
    crossings += static_cast<int>(expected.size());
  };
  for (const Point3 c : {Point3{2.3, 3.1, 0}, Point3{30.2, 29.7, 0}, Point3{57.4, 55.9, 0}, Point3{75, 75, 0},
                         Point3{0.1, 59.8, 0}}) {
    SCOPED_TRACE(testing::Message() << "strip at " << c.x << ", " << c.y);
    std::vector<Point3> strip;
    std::vector<std::array<std::uint32_t, 3>> pieces;
    for (int k = 0; k <= 12; ++k) {
      const double t = -3.0 + 0.5 * k;
      strip.push_back({c.x + t, c.y + 0.3 * t, -1.0});
      strip.push_back({c.x + t + 0.1, c.y + 0.3 * t - 0.2, 1.0});
    }
    for (std::uint32_t k = 0; k + 3 < strip.size(); k += 2) {
      pieces.push_back({k, k + 1, k + 2});
      pieces.push_back({k + 1, k + 3, k + 2});
    }
    compare(test::triangles_mesh(strip, pieces));
  }
  EXPECT_GT(crossings, 50);
  // Long walls through the sheet (a tool far longer than the sheet is
  // thick): their triangles stay active over most of the sweep, many at a
  // time, so the sheet's triangles search them through a tree.
  crossings = 0;
  for (const Point3 c : {Point3{30.5, 30.5, 0}, Point3{4.2, 51.3, 0}}) {
    SCOPED_TRACE(testing::Message() << "wall at " << c.x << ", " << c.y);
    std::vector<Point3> wall;
    std::vector<std::array<std::uint32_t, 3>> pieces;
    const std::uint32_t around = 96;
    for (std::uint32_t k = 0; k < around; ++k) {
      const double angle = 2.0 * std::numbers::pi * k / around;
      wall.push_back({c.x + 3.0 * std::cos(angle), c.y + 3.0 * std::sin(angle), -200.0});
      wall.push_back({c.x + 3.0 * std::cos(angle), c.y + 3.0 * std::sin(angle), 200.0});
    }
    for (std::uint32_t k = 0; k < around; ++k) {
      const std::uint32_t next = (k + 1) % around;
      pieces.push_back({2 * k, 2 * next, 2 * k + 1});
      pieces.push_back({2 * next, 2 * next + 1, 2 * k + 1});
    }
    compare(test::triangles_mesh(wall, pieces));
  }
  EXPECT_GT(crossings, 100);
  // One second side swept against several first meshes, in turn and again:
  // each gives its whole sweep.
  std::vector<Point3> wall;
  std::vector<std::array<std::uint32_t, 3>> pieces;
  for (std::uint32_t k = 0; k < 48; ++k) {
    const double angle = 2.0 * std::numbers::pi * k / 48;
    wall.push_back({20.5 + 4.0 * std::cos(angle), 40.5 + 4.0 * std::sin(angle), -2.0});
    wall.push_back({20.5 + 4.0 * std::cos(angle), 40.5 + 4.0 * std::sin(angle), 2.0});
  }
  for (std::uint32_t k = 0; k < 48; ++k) {
    const std::uint32_t next = (k + 1) % 48;
    pieces.push_back({2 * k, 2 * next, 2 * k + 1});
    pieces.push_back({2 * next, 2 * next + 1, 2 * k + 1});
  }
  const auto b = test::triangles_mesh(wall, pieces);
  const SecondSide shared = second_side(b);
  const auto a2 = [&] {  // the sheet lifted by 0.5
    auto lifted = a;
    for (Point3& p : lifted.positions) p.z += 0.5;
    return lifted;
  }();
  const SweepSide side2 = sweep_side(a2);
  for (int round = 0; round < 2; ++round) {
    for (const auto& [first, mesh] : {std::pair{&side, &a}, std::pair{&side2, &a2}}) {
      const auto expected = whole_sweep(*mesh, b);
      const auto got = interference_segments(*first, shared);
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_GT(got.size(), 10u);
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].first, expected[k].first);
        EXPECT_EQ(got[k].second, expected[k].second);
      }
    }
  }
}

// Both ways of finding the segments, by sweep and by pairs, must give the
// same segments in the same order, and where the reference applies (every
// corner a number) the whole sweep's.
void expect_same_segments(const std::vector<Segment>& got, const std::vector<Segment>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].first, expected[k].first) << "segment " << k;
    EXPECT_EQ(got[k].second, expected[k].second) << "segment " << k;
  }
}

mesh::IndexedMesh triangle_soup(std::uint64_t seed, int count, double size, double spread) {
  SplitMix rng{seed};
  std::vector<Point3> points;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  for (int t = 0; t < count; ++t) {
    const Point3 c{spread * rng.next(), spread * rng.next(), spread * rng.next()};
    for (int k = 0; k < 3; ++k) {
      points.push_back({c.x + size * rng.next(), c.y + size * rng.next(), c.z + size * rng.next()});
    }
    const auto first = static_cast<std::uint32_t>(3 * t);
    triangles.push_back({first, first + 1, first + 2});
  }
  return test::triangles_mesh(points, triangles);
}

// A closed wall of `around` columns about (x, y), from z0 to z1.
mesh::IndexedMesh wall(double x, double y, double r, double z0, double z1, std::uint32_t around) {
  std::vector<Point3> points;
  std::vector<std::array<std::uint32_t, 3>> pieces;
  for (std::uint32_t k = 0; k < around; ++k) {
    const double angle = 2.0 * std::numbers::pi * k / around;
    points.push_back({x + r * std::cos(angle), y + r * std::sin(angle), z0});
    points.push_back({x + r * std::cos(angle), y + r * std::sin(angle), z1});
  }
  for (std::uint32_t k = 0; k < around; ++k) {
    const std::uint32_t next = (k + 1) % around;
    pieces.push_back({2 * k, 2 * next, 2 * k + 1});
    pieces.push_back({2 * next, 2 * next + 1, 2 * k + 1});
  }
  return test::triangles_mesh(points, pieces);
}

TEST(InterferenceSegments, PairsAndSweepGiveTheWholeSweep) {
  struct Case {
    std::string name;
    mesh::IndexedMesh first;
    mesh::IndexedMesh second;
    bool numbers_only = true;  // the whole sweep as reference
    std::size_t at_least = 10;  // segments the whole sweep finds
  };
  std::vector<Case> cases;
  const auto sheet = wavy_sheet(40);
  cases.push_back({"long wall through a sheet", sheet, wall(20.5, 20.5, 3.0, -200, 200, 96)});
  cases.push_back({"short wall through a sheet", sheet, wall(7.3, 31.2, 2.5, -1, 1, 48)});
  cases.push_back({"wall beyond the sheet", sheet, wall(70, 70, 2.5, -1, 1, 16), true, 0});
  // A corner 1e-13 above a triangle's plane, its edges running up from it:
  // both ends on one side, but the corner within the height threshold, so
  // both edges meet the triangle there.
  cases.push_back({"corner within the height threshold",
                   test::triangles_mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}),
                   test::triangles_mesh({{1, 1, 1e-13}, {2, 1, 3}, {1, 2, 3}}, {{0, 1, 2}}), true, 1});
  // The roles the other way: a large second mesh against a small first one.
  cases.push_back({"sheet through a wall", wall(11.5, 9.5, 3.0, -200, 200, 96), sheet});
  // A sheet vertex as a corner of every second triangle: events of both
  // meshes at one value, ordered by kind, mesh and index.
  {
    std::vector<Point3> spikes;
    std::vector<std::array<std::uint32_t, 3>> pieces;
    for (std::uint32_t k = 0; k < 30; ++k) {
      const Point3 v = sheet.positions[41 * (5 + k) + 7 + k];
      spikes.insert(spikes.end(), {v, {v.x + 0.7, v.y + 0.2, v.z + 1.0}, {v.x - 0.3, v.y + 0.6, v.z - 1.0}});
      pieces.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    cases.push_back({"shared corners", sheet, test::triangles_mesh(spikes, pieces)});
  }
  // Degenerate triangles (no events) in both meshes, among crossing ones.
  {
    auto first = sheet;
    first.triangles.push_back({mesh::StandardVertex{5, {}, {}}, {5, {}, {}}, {6, {}, {}}});
    first.triangles.insert(first.triangles.begin() + 700, first.triangles.back());
    auto second = wall(12.2, 27.9, 2.0, -5, 5, 24);
    const auto pinned = second.triangles[3];
    second.triangles.insert(second.triangles.begin() + 2,
                            {pinned[0], pinned[0], pinned[1]});
    cases.push_back({"degenerate triangles", first, second});
  }
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    cases.push_back({"soups, seed " + std::to_string(seed), triangle_soup(seed, 400, 2.0, 10.0),
                     triangle_soup(seed + 100, 150 * seed, 3.0, 10.0)});
  }
  // Not-a-number and infinite corners: the boxes leave NaN out, and an
  // infinite box takes part in every search.
  {
    auto first = triangle_soup(7, 300, 2.0, 10.0);
    first.positions[4] = {std::nan(""), 5, 5};
    first.positions[10] = {std::numeric_limits<double>::infinity(), 5, 5};
    auto second = triangle_soup(8, 80, 4.0, 10.0);
    second.positions[1].z = std::nan("");
    second.positions[5].y = -std::numeric_limits<double>::infinity();
    cases.push_back({"corners not finite", first, second, false, 0});
  }
  // A wall in the plane x = 20, along a column of the sheet's vertices: the
  // boxes of the sheet triangles left of it end exactly where the wall's
  // box begins, and their edges on x = 20 meet the wall's edges.
  {
    std::vector<Point3> points;
    std::vector<std::array<std::uint32_t, 3>> pieces;
    for (std::uint32_t k = 0; k <= 40; ++k) {
      points.push_back({20, 2.35 + 0.9 * k, -1});
      points.push_back({20, 2.8 + 0.9 * k, 1});
    }
    for (std::uint32_t k = 0; k + 3 < points.size(); k += 2) {
      pieces.push_back({k, k + 2, k + 1});
      pieces.push_back({k + 1, k + 2, k + 3});
    }
    cases.push_back({"wall touching a column of boxes", sheet, test::triangles_mesh(points, pieces)});
  }
  // Triangles far larger than the sheet, in a plane across it (the square
  // split along both diagonals, so each spans it whatever the sweep's axis):
  // they start before the sheet's first triangle and end after its last,
  // and the sheet's triangles meet them all after their last start.
  cases.push_back({"large triangles across the sheet", sheet,
                   test::triangles_mesh({{-1000, 10.3, -1000}, {1000, 30.3, -1000}, {1000, 30.3, 1000},
                                         {-1000, 10.3, 1000}},
                                        {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {1, 3, 0}})});
  // Long thin triangles tilted to the axes across the sheet, as a cylinder
  // side's strips run through a ball: each box holds most of the sheet, so
  // that more pairs pass the box test (128 thousand) than the sweep walks
  // events, and interference_segments leaves the pairs for the sweep.
  {
    std::vector<Point3> points;
    std::vector<std::array<std::uint32_t, 3>> pieces;
    for (std::uint32_t k = 0; k < 40; ++k) {
      const double dx = 0.02 * k;
      points.insert(points.end(), {{0.5 + dx, 0, -1}, {39.5 + dx, 40, 1}, {39.6 + dx, 40, 1}});
      pieces.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    cases.push_back({"strips whose boxes hold the sheet", sheet, test::triangles_mesh(points, pieces)});
  }
  // A side made for the second mesh's reach, or for a reach widened by a
  // far wall too, keeps in its tree only the triangles near them, and
  // must give the same segments again.
  const SecondSide far = second_side(wall(36.5, 4.5, 2.0, -1, 1, 16));
  std::size_t left_out = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SweepSide first = sweep_side(c.first);
    const SecondSide second = second_side(c.second);
    const auto by_sweep = interference_segments_by_sweep(first, second);
    const auto by_pairs = interference_segments_by_pairs(first, second);
    if (c.numbers_only) {
      const auto whole = whole_sweep(c.first, c.second);
      expect_same_segments(by_sweep, whole);
      EXPECT_GE(whole.size(), c.at_least);
    }
    expect_same_segments(by_pairs, by_sweep);
    expect_same_segments(interference_segments(first, second), by_sweep);
    SweepReach widened = reach_of(far);
    widen(widened, reach_of(second));
    for (const SweepReach& reach : {reach_of(second), widened}) {
      const SweepSide near = sweep_side(c.first, reach);
      ASSERT_EQ(near.unboxed, first.unboxed);
      ASSERT_LE(near.order.size(), first.order.size());
      left_out += first.order.size() - near.order.size();
      expect_same_segments(interference_segments_by_sweep(near, second), by_sweep);
      expect_same_segments(interference_segments_by_pairs(near, second), by_sweep);
      expect_same_segments(interference_segments(near, second), by_sweep);
    }
  }
  EXPECT_GT(left_out, 10000u);
}

// One pair of triangles, the second's corners placed about a side line of
// the first (just inside it, on it, or beyond it by a spread of tiny
// distances) and on both sides of its plane, far from the origin as well,
// so that the crossing points fall on the side tests' margins and their
// rounding: the pair's segment, bit for bit, as the plain crossings give it
// (both triangles' edges tried against the other).
TEST(InterferenceSegments, TrianglePairsAtTheSideLinesMatchThePlainPairBitwise) {
  constexpr std::uint64_t kSeed = 77;
  SplitMix rng{kSeed};
  int with_segment = 0;
  int without = 0;
  for (const double offset : {0.0, 1.0e3, 3.7e6}) {
    for (int k = 0; k < 10000; ++k) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << " offset " << offset << " case " << k);
      const Point3 base{offset + rng.next(), -offset + rng.next(), 0.5 * offset + rng.next()};
      const auto point = [&] { return Point3{base.x + rng.next(), base.y + rng.next(), base.z + rng.next()}; };
      const std::array<Point3, 3> a{point(), point(), point()};
      const core::Vector3 n = core::cross(a[1] - a[0], a[0] - a[2]);
      if (core::magnitude(n) < 1e-3) continue;
      const core::Vector3 up = core::normalize(n);
      // The side line from corner e to corner e + 1, and the direction
      // across it away from the triangle.
      const int e = k % 3;
      const Point3 from = a[e];
      const core::Vector3 along = a[(e + 1) % 3] - from;
      core::Vector3 out = core::normalize(core::cross(along, up));
      if (core::dot(out, a[(e + 2) % 3] - from) > 0) out = -out;
      // The second triangle mostly much smaller than the first (a small
      // triangle's edges crossing a large one's plane), sometimes larger.
      const double size = k % 2 == 0 ? 1.0 : 0.02 + 0.3 * rng.next();
      const double start = rng.next() * 1.2 - 0.1;
      std::array<Point3, 3> b;
      for (int c = 0; c < 3; ++c) {
        // Beyond by 10^-7 .. 10^-17 of the edge (spread evenly on a log
        // scale), on it, or just inside.
        const double kind = rng.next();
        const double d = kind < 0.1 ? 0.0 : std::pow(10.0, -7.0 - 10.0 * rng.next()) * (kind < 0.2 ? -1.0 : 1.0);
        const double height = (c == 0 ? 1.0 : -1.0) * (0.1 + rng.next()) * size;
        b[c] = from + along * (start + (rng.next() - 0.5) * size) + out * (d * core::magnitude(along)) + up * height;
      }
      const auto ma = test::triangles_mesh({a[0], a[1], a[2]}, {{0, 1, 2}});
      const auto mb = test::triangles_mesh({b[0], b[1], b[2]}, {{0, 1, 2}});
      for (const bool swapped : {false, true}) {
        const auto& first = swapped ? mb : ma;
        const auto& second = swapped ? ma : mb;
        const auto got = interference_segments(first, second);
        const auto expected = whole_sweep(first, second);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t s = 0; s < got.size(); ++s) {
          EXPECT_TRUE(same_bits(got[s].first, expected[s].first) && same_bits(got[s].second, expected[s].second));
        }
        (expected.empty() ? without : with_segment) += 1;
      }
    }
  }
  EXPECT_GT(with_segment, 1000);
  EXPECT_GT(without, 1000);
}

// The quarter of the side of a prism about the axis through `centre` with
// n long quads (two triangles each) between n + 1 lines along the axis at
// radius r, from the direction `from` towards `to` (unit, square to the axis
// and to each other), from -h to h along the axis.
mesh::IndexedMesh quarter_prism(Point3 centre, Vector3 axis, Vector3 from, Vector3 to, double r, double h, int n) {
  std::vector<Point3> points;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  for (int k = 0; k <= n; ++k) {
    const double a = 0.5 * std::numbers::pi * k / n;
    const Point3 rim = centre + (from * std::cos(a) + to * std::sin(a)) * r;
    points.push_back(rim - axis * h);
    points.push_back(rim + axis * h);
  }
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(n); ++k) {
    triangles.push_back({2 * k, 2 * k + 2, 2 * k + 3});
    triangles.push_back({2 * k, 2 * k + 3, 2 * k + 1});
  }
  return test::triangles_mesh(points, triangles);
}

// Two quarter prisms of one radius about axes square to each other, each
// the other's mirror image in the plane between the axes: the lines of each
// cross those of the other exactly on the mesh edges, so every crossing
// point lies on a side of the triangles on both sides. The chain of
// crossings must not lose a link at any size or place of the pair (a side
// margin fixed in length lost most links of this pair made twice as large,
// and a Boolean of two such cylinders failed).
TEST(InterferenceSegments, CrossingsOnMeshEdgesChainAtAnySize) {
  for (const double size : {1.0, 2.0, 10.0, 1000.0}) {
    for (const double shift : {0.0, 37.0}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " shift " << shift);
      const Point3 c{shift, -shift, 0.5 * shift};
      const auto a = quarter_prism(c, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, 7 * size, 14 * size, 24);
      const auto b = quarter_prism(c, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 7 * size, 14 * size, 24);
      const auto chains = construct_polylines(interference_segments(a, b));
      ASSERT_EQ(chains.size(), 1u);
      EXPECT_GE(chains[0].size(), 25u);
    }
  }
}

// A side's mesh and a planar face's crossing square to each other where
// each has a column of its own along the crossing, the side's standing
// `off` beside the plane, the side's third corners 0.147 above and 0.107
// below it: the flush ends of a box and a cylinder split both faces'
// edges there, a few ulps of the split vertices apart. The side's triangle
// that truly straddles the plane is narrow at its top, and the planar
// face's column ends stand beside it by `off`. Where the height threshold
// (1e-12 of the reach, 80 here) took the side's column for on the plane,
// that triangle crossed nothing and the planar face's top column end fell
// beyond its side margin: only the columns' ends were found, no segment,
// and the faces stayed uncut along the crossing. Either way the column is
// found whole, once the side column stands off by more than the threshold
// too.
TEST(InterferenceSegments, ColumnsAlongTheCrossingAFewUlpsApart) {
  for (const double off : {0.0, 1e-11, -1e-11, 3.7e-11, -3.7e-11, 7e-11, -7e-11, 2e-10, -2e-10}) {
    for (const double shift : {0.0, 100.0}) {
      SCOPED_TRACE(testing::Message() << "off " << off << " shift " << shift);
      const Vector3 at{shift, -shift, 0.5 * shift};
      const auto moved = [&](std::vector<Point3> points) {
        for (Point3& p : points) p = p + at;
        return points;
      };
      // The planar face on y = 0: its column at x = 0 the diagonal of two
      // quads, from the corner side at x = -320 to the far end at 60.
      const auto plane = test::triangles_mesh(
          moved({{-320, 0, 0}, {-320, 0, 80}, {0, 0, 0}, {0, 0, 80}, {60, 0, 0}, {60, 0, 80}}),
          {{3, 1, 2}, {1, 0, 2}, {3, 2, 5}, {4, 5, 2}});
      // The side, its column at y = off, a corner above and one below the
      // plane a chord's sag toward the corner side.
      const auto side = test::triangles_mesh(moved({{0, off, 0},
                                                    {0, off, 80},
                                                    {-4e-4, 0.147, 0},
                                                    {-4e-4, 0.147, 80},
                                                    {-3e-4, -0.107, 0},
                                                    {-3e-4, -0.107, 80}}),
                                             {{2, 1, 0}, {2, 3, 1}, {5, 0, 1}, {4, 0, 5}});
      for (const bool side_first : {true, false}) {
        const auto chains = construct_polylines(side_first ? interference_segments(side, plane)
                                                           : interference_segments(plane, side));
        ASSERT_EQ(chains.size(), 1u) << (side_first ? "side first" : "plane first");
        const auto [low, high] = std::minmax_element(chains[0].begin(), chains[0].end(),
                                                     [](Point3 a, Point3 b) { return a.z < b.z; });
        // The ends within the triangles' own crossing (the straddling
        // triangle meets the plane off / 0.107 of the column's height from
        // its narrow end).
        EXPECT_NEAR(low->z, at.z, 1e-6);
        EXPECT_NEAR(high->z, 80 + at.z, 1e-6);
        for (const Point3& p : chains[0]) {
          EXPECT_NEAR(p.x, at.x, 1e-6);
          EXPECT_NEAR(p.y, at.y, 1e-9);
        }
      }
    }
  }
}

TEST(ConstructPolylines, WeldingAndChains) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    std::vector<std::size_t> lengths;
  };
  const Point3 a{1, 1, 1};
  const Point3 b{2, 1, 1};
  const Point3 c{3, 1, 1};
  const Case cases[] = {
      {"none", {}, {}},
      {"repeated and reversed", {{a, b}, {a, b}, {b, a}}, {2}},
      {"degenerate", {{a, a + core::Vector3{1e-6, 0, 0}}}, {}},
      // 4e-7 apart across a cell's side: the short piece goes, its ends
      // become one vertex and the chain holds.
      {"short piece across cells", {{a, {2.0000009, 1, 1}}, {{2.0000013, 1, 1}, {2.0000009, 1, 1}},
                                    {{2.0000013, 1, 1}, c}}, {3}},
      {"chain in any order", {{b, c}, {a, b}}, {3}},
      {"closed ring", {{a, b}, {b, c}, {c, a}}, {4}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto out = construct_polylines(k.segments);
    std::vector<std::size_t> lengths;
    for (const auto& p : out) lengths.push_back(p.size());
    EXPECT_EQ(lengths, k.lengths);
  }
  const auto ring = construct_polylines(std::vector<Segment>{{a, b}, {b, c}, {c, a}});
  EXPECT_EQ(ring[0].front(), ring[0].back());
}

TEST(ConstructPolylines, EndsARoundingApartAcrossACellSideAreOneVertex) {
  // A plane at an odd multiple of 1/64 lies on a side of the cells (an odd
  // multiple of 1e-6). Ends computed for one point on it an ulp or two apart
  // fell into the cells on both sides: a copy magnified 512 times had its
  // top's plane there, and the circle where it crosses a cylinder's side
  // came in 4,573 pieces. Each row: the middle point as the first segment
  // ends it and as the second begins, and the chains expected.
  const double side = 509.484375;
  const double below = std::nextafter(side, 0.0);
  struct Row {
    const char* name;
    Point3 end;
    Point3 start;
    std::vector<std::size_t> lengths;
  };
  const Row rows[] = {
      {"an ulp apart in z", {2, 1, side}, {2, 1, below}, {3}},
      {"an ulp apart in z, both ways", {2, 1, below}, {2, 1, side}, {3}},
      {"across sides in x and z", {side, 1, side}, {below, 1, below}, {3}},
      {"beyond the rounding", {2, 1, side}, {2, 1, side - 2e-9}, {2, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(grid_key(row.end), grid_key(row.start));
    const Point3 a{row.end.x - 1, row.end.y + 0.5, row.end.z};
    const Point3 c{row.end.x + 1, row.end.y + 0.5, row.end.z};
    std::vector<std::size_t> lengths;
    for (const auto& p : construct_polylines(std::vector<Segment>{{a, row.end}, {row.start, c}})) {
      lengths.push_back(p.size());
    }
    EXPECT_EQ(lengths, row.lengths);
  }
}

TEST(ConstructPolylines, TwoEndsInOneCellRepeatAPoint) {
  // 1.5e-6 apart in x (more than 1e-6) but in one 2e-6 cell.
  const Point3 p{1.0000012, 5, 5};
  const Point3 q{1.0000027, 5, 5};
  ASSERT_EQ(grid_key(p), grid_key(q));
  const auto out = construct_polylines(std::vector<Segment>{{p, q}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::vector<Point3>{p, p}));
}

TEST(ConstructPolylines, BranchPointSplitsTheChains) {
  // Three arms from one point: every arm once, every polyline through the
  // branch point's stored point, and no more than three polylines.
  const Point3 o{0, 0, 0};
  const std::vector<Segment> star{{o, {1, 0, 0}}, {o, {0, 1, 0}}, {{0, 0, 1}, o}};
  const auto out = construct_polylines(star);
  ASSERT_GE(out.size(), 2u);
  ASSERT_LE(out.size(), 3u);
  std::size_t edges = 0;
  for (const auto& p : out) {
    edges += p.size() - 1;
    EXPECT_NE(std::find(p.begin(), p.end(), o), p.end());
  }
  EXPECT_EQ(edges, 3u);
}

// The chaining written out plainly: each segment's cells looked up afresh
// (a cell joined to others by short segments, or by ends within 1e-9 of
// each other per coordinate, stands for the least of them, found by a walk
// over those segments and ends), a repeat found before the ends are
// compared, and each direction added on its own.
std::vector<std::vector<Point3>> plain_polylines(const std::vector<Segment>& segments) {
  struct Vertex {
    Point3 point;
    std::vector<std::pair<GridKey, std::uint64_t>> next;
  };
  const auto short_piece = [](const Segment& s) {
    return std::abs(s.first.x - s.second.x) <= core::kTolerance &&
           std::abs(s.first.y - s.second.y) <= core::kTolerance &&
           std::abs(s.first.z - s.second.z) <= core::kTolerance;
  };
  const auto grid_key = [&](Point3 p) {
    const GridKey start = lv::boolean::grid_key(p);
    std::set<GridKey> seen{start};
    std::vector<GridKey> todo{start};
    while (!todo.empty()) {
      const GridKey k = todo.back();
      todo.pop_back();
      for (const Segment& s : segments) {
        if (!short_piece(s)) continue;
        const GridKey x = lv::boolean::grid_key(s.first);
        const GridKey y = lv::boolean::grid_key(s.second);
        for (const auto& [from, to] : {std::pair{x, y}, std::pair{y, x}}) {
          if (from == k && seen.insert(to).second) todo.push_back(to);
        }
      }
      for (const Segment& s : segments) {
        for (const Segment& t : segments) {
          for (const Point3 x : {s.first, s.second}) {
            for (const Point3 y : {t.first, t.second}) {
              if (!(std::abs(x.x - y.x) <= 1e-9 && std::abs(x.y - y.y) <= 1e-9 && std::abs(x.z - y.z) <= 1e-9)) {
                continue;
              }
              const GridKey to = lv::boolean::grid_key(y);
              if (lv::boolean::grid_key(x) == k && seen.insert(to).second) todo.push_back(to);
            }
          }
        }
      }
    }
    return *seen.begin();
  };
  std::map<GridKey, Vertex> graph;
  const auto has_edge = [&](const GridKey& a, const GridKey& b) {
    const auto it = graph.find(a);
    return it != graph.end() &&
           std::any_of(it->second.next.begin(), it->second.next.end(), [&](const auto& n) { return n.first == b; });
  };
  const auto add = [&](Point3 a, Point3 b) {
    auto& next = graph.try_emplace(grid_key(a), Vertex{a, {}}).first->second.next;
    for (auto& [key, count] : next) {
      if (key == grid_key(b)) {
        ++count;
        return;
      }
    }
    next.emplace_back(grid_key(b), 1);
  };
  for (const auto& [p, q] : segments) {
    if (has_edge(grid_key(p), grid_key(q))) continue;
    if (std::abs(p.x - q.x) <= core::kTolerance && std::abs(p.y - q.y) <= core::kTolerance &&
        std::abs(p.z - q.z) <= core::kTolerance) {
      continue;
    }
    add(p, q);
    add(q, p);
  }
  const auto drop = [&](Vertex& v, const GridKey& n) {
    const auto it = std::find_if(v.next.begin(), v.next.end(), [&](const auto& e) { return e.first == n; });
    if (it == v.next.end()) return false;
    if (--it->second == 0) v.next.erase(it);
    return true;
  };
  const auto take = [&](const GridKey& k) -> std::optional<std::pair<GridKey, Point3>> {
    const auto it = graph.find(k);
    if (it == graph.end()) return std::nullopt;
    const GridKey n = it->second.next.front().first;
    drop(it->second, n);
    if (it->second.next.empty()) graph.erase(it);
    const auto nt = graph.find(n);
    if (nt == graph.end() || !drop(nt->second, k)) return std::nullopt;
    const Point3 point = nt->second.point;
    if (nt->second.next.empty()) graph.erase(nt);
    return std::pair{n, point};
  };
  std::vector<std::vector<Point3>> out;
  while (!graph.empty()) {
    GridKey key = graph.begin()->first;
    std::deque<Point3> chain{graph.begin()->second.point};
    while (const auto next = take(key)) {
      chain.push_back(next->second);
      key = next->first;
    }
    GridKey back = grid_key(chain.front());
    while (const auto next = take(back)) {
      chain.push_front(next->second);
      back = next->first;
    }
    out.emplace_back(chain.begin(), chain.end());
  }
  return out;
}

TEST(ConstructPolylines, SameChainsAsThePlainGraph) {
  // Segments between the corners of a small lattice, each end moved by up
  // to 3e-6 (into a neighbouring cell, or within a cell of another point,
  // whose stored point is then the first to arrive), with repeats in both
  // directions, ends in one cell and ends within 1e-6 of each other, and
  // ends an ulp apart on either side of a cell's side.
  constexpr std::uint64_t kSeed = 55;
  for (std::uint64_t round = 0; round < 40; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << " round " << round);
    SplitMix rng{kSeed + round};
    const auto corner = [&] {
      const auto pick = [&] { return std::floor(rng.next() * 3.0) * 0.5 + rng.next() * 3e-6; };
      return Point3{pick(), pick(), pick()};
    };
    std::vector<Segment> segments;
    const auto count = 5 + static_cast<int>(rng.next() * 60.0);
    for (int k = 0; k < count; ++k) {
      const double kind = rng.next();
      if (kind < 0.15 && !segments.empty()) {
        const Segment& old = segments[static_cast<std::size_t>(rng.next() * static_cast<double>(segments.size()))];
        segments.push_back(rng.next() < 0.5 ? old : Segment{old.second, old.first});
      } else if (kind < 0.25) {
        const Point3 p = corner();
        segments.push_back({p, {p.x + rng.next() * 2.5e-6, p.y, p.z}});
      } else if (kind < 0.35) {
        // 33/64 is an odd multiple of 1e-6, a side of the cells.
        Point3 p = corner();
        p.z = 33.0 / 64.0;
        Point3 q = p;
        q.z = std::nextafter(p.z, 0.0);
        if (rng.next() < 0.5) std::swap(p, q);
        segments.push_back({corner(), p});
        segments.push_back({q, corner()});
      } else {
        segments.push_back({corner(), corner()});
      }
    }
    const auto expected = plain_polylines(segments);
    const auto got = construct_polylines(segments);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[k]) << "polyline " << k;
  }
}

TEST(UnfoldDoubledStretches, AStretchMetTwiceComesOutOnce) {
  // Two meshes holding a column along one line, 3e-10 apart, the one's top
  // 1.4e-6 above the other's: the chain ran up one column and down the
  // other, and the face pair kept that loop as its curve.
  const double reach = 2e-5;
  const Point3 bottom{143.8, 55.9, -172.7};
  const Point3 low_top{143.8, 55.9, 172.0654357};
  const Point3 top{143.8 + 3e-10, 55.9, 172.0654371};
  struct Row {
    const char* name;
    std::vector<Point3> chain;
    std::vector<Point3> want;
  };
  const Row rows[] = {
      {"closed, up one column and down the other", {bottom, low_top, top, bottom}, {bottom, top}},
      {"open, out and back", {bottom, top, bottom - core::Vector3{0, 0, 2e-6}},
       {top, bottom - core::Vector3{0, 0, 2e-6}}},
      {"through once", {bottom, {143.8, 55.9, 0}, top}, {bottom, {143.8, 55.9, 0}, top}},
      {"back by less than the reach", {bottom, top, top - core::Vector3{0, 0, 1e-5}},
       {bottom, top, top - core::Vector3{0, 0, 1e-5}}},
      {"a loop wider than the reach", {bottom, top, {143.8 + 1e-4, 55.9, 0}, bottom},
       {bottom, top, {143.8 + 1e-4, 55.9, 0}, bottom}},
      {"a loop within the reach, wider than a weld cell", {bottom, top, {143.8 + 5e-6, 55.9, 0}, bottom},
       {bottom, top, {143.8 + 5e-6, 55.9, 0}, bottom}},
      {"out and back within the reach", {bottom, bottom + core::Vector3{0, 0, 1e-5}, bottom},
       {bottom, bottom + core::Vector3{0, 0, 1e-5}, bottom}},
      {"a bend", {bottom, {143.8, 55.9, 0}, {150, 55.9, 0}}, {bottom, {143.8, 55.9, 0}, {150, 55.9, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto out = unfold_doubled_stretches({row.chain}, reach);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], row.want);
  }
  // The meshes' segments as the interference gives them: the columns weld
  // at the bottom, their tops joined by the short link between them.
  const auto chains = construct_polylines(std::vector<Segment>{{bottom, low_top}, {low_top, top}, {top, bottom}});
  ASSERT_EQ(chains.size(), 1u);
  ASSERT_EQ(chains[0].size(), 4u);
  const auto unfolded = unfold_doubled_stretches(chains, reach);
  ASSERT_EQ(unfolded.size(), 1u);
  ASSERT_EQ(unfolded[0].size(), 2u);
  EXPECT_LT(core::distance(unfolded[0].front(), bottom) + core::distance(unfolded[0].back(), top), 1e-12);
}

TEST(GridKey, CellsAndLimits) {
  EXPECT_EQ(grid_index(0.0), 0);
  // The cell around 0 spans (-3e-6, 1e-6).
  EXPECT_EQ(grid_index(-2.9e-6), 0);
  EXPECT_EQ(grid_index(0.9e-6), 0);
  EXPECT_EQ(grid_index(1.1e-6), 1);
  EXPECT_EQ(grid_index(-3.1e-6), -1);
  EXPECT_EQ(grid_index(std::nan("")), std::nullopt);
  EXPECT_EQ(grid_index(2e13), std::nullopt);
  EXPECT_EQ(grid_index(-2e13), std::nullopt);
  EXPECT_TRUE(grid_index(1.8e13));
  EXPECT_EQ(test::fault_text([] { (void)grid_key({0, std::nan(""), 0}); }),
            "coordinate cannot be quantised to the weld grid");
}

}  // namespace
}  // namespace lv::boolean
