#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/three_plane_ends.hpp"

namespace lv::boolean {
namespace three_plane_ends_test {

using core::Point3;
using core::Vector3;
using topology::Vertex;

constexpr double kTau = 6e-5;
constexpr double kReach = 4 * kTau;

IntersectionCurveRecord record(const geometry::Surface& a, const geometry::Surface& b, std::vector<Point3> points) {
  return {IntersectionCurve{a, b, PolylineCurve{points}}, points, 0, 0};
}

// A side x = 0 of the first operand, the second's side turned from it by
// `angle` about the line x = 0, y = 3, and the second's floor z = 0: the
// three planes meet at (0, 3, 0). The curve of the two sides comes down to
// the floor with its end `off` along y, the crossing of the side and the
// floor comes to the turned side with its end `off_floor` along y.
struct Corner {
  std::vector<BooleanFace> faces_a;
  std::vector<BooleanFace> faces_b;
  std::vector<std::pair<std::size_t, std::size_t>> pairs{{0, 0}, {0, 1}};
  std::vector<std::vector<IntersectionCurveRecord>> records;

  Corner(double angle, double off, double off_floor) {
    const geometry::Surface side = test::plane({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const geometry::Surface turned =
        test::plane({0, 3, 0}, {-std::sin(angle), std::cos(angle), 0}, {0, 0, 1});
    const geometry::Surface floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    faces_a.emplace_back(std::vector<GeometricWire>{}, side, true);
    faces_b.emplace_back(std::vector<GeometricWire>{}, turned, true);
    faces_b.emplace_back(std::vector<GeometricWire>{}, floor, true);
    records.push_back({record(side, turned, {{0, 3, 10}, {0, 3 + off, 0}})});
    records.push_back({record(side, floor, {{0, -5, 0}, {0, 3 + off_floor, 0}})});
  }

  Point3 twin_end() const { return records[0][0].curve.leader.points.back(); }
  Point3 floor_end() const { return records[1][0].curve.leader.points.back(); }
};

// Where the sides cross at 1e-7 rad the two ends, 9e-5 apart (farther than
// the tolerance), become the point where the three planes meet, leader and
// coarse polyline alike; the far ends stay.
TEST(ThreePlaneEnds, EndsAtASmallAngleMeetWhereThePlanesDo) {
  Corner c(1e-7, 5e-5, -4e-5);
  share_three_plane_ends(c.records, c.pairs, c.faces_a, c.faces_b, kReach);
  EXPECT_EQ(c.twin_end(), c.floor_end());
  test::expect_near(c.twin_end(), {0, 3, 0}, 1e-12);
  EXPECT_EQ(c.records[0][0].polyline.back(), c.twin_end());
  EXPECT_EQ(c.records[1][0].polyline.back(), c.floor_end());
  EXPECT_EQ(c.records[0][0].curve.leader.points.front(), (Point3{0, 3, 10}));
  EXPECT_EQ(c.records[1][0].curve.leader.points.front(), (Point3{0, -5, 0}));
}

// Sides 1e-11 rad apart: the rounding of where they cross (the
// coordinates' over the angle) moves the ends along y by some 1e-4, and
// ends 5e-4 apart, beyond four tolerances, still stand for one point.
TEST(ThreePlaneEnds, EndsFartherThanTheReachWithinTheRoundingMeet) {
  Corner c(1e-11, 3e-4, -2e-4);
  share_three_plane_ends(c.records, c.pairs, c.faces_a, c.faces_b, kReach);
  EXPECT_EQ(c.twin_end(), c.floor_end());
  test::expect_near(c.twin_end(), {0, 3, 0}, 2e-4);
  EXPECT_EQ(c.twin_end().x, 0.0);
  EXPECT_EQ(c.twin_end().z, 0.0);
}

// Sides 1e-7 rad apart, the turned side bounded by a square one of whose
// corners lies `height` off its plane (as a turned copy's corners lie a few
// units in the last place off its faces' planes): the crossing of the side
// and the floor ends where it reaches the turned side's edge, placed no
// better than that height over the sine (5e-4 for 5e-11), and ends 4e-4
// apart, beyond the reach and the coordinates' rounding over the angle,
// stand for one point. With the corners on the plane they stay apart.
TEST(ThreePlaneEnds, EndsWithinTheFacesSpreadOverTheSineMeet) {
  constexpr double kAngle = 1e-7;
  for (const double height : {0.0, 5e-11}) {
    SCOPED_TRACE(height);
    Corner c(kAngle, 0.0, -4e-4);
    const Vector3 along{-std::sin(kAngle), std::cos(kAngle), 0};
    const Vector3 normal{std::cos(kAngle), std::sin(kAngle), 0};
    const Point3 o{0, 3, 0};
    c.faces_b[0].boundaries.push_back(test::geometric_loop({Vertex(o + along * -8.0), Vertex(o + along * 2.0),
                                                            Vertex(o + along * 2.0 + Vector3{0, 0, 10}),
                                                            Vertex(o + along * -8.0 + Vector3{0, 0, 10} + normal * height)}));
    share_three_plane_ends(c.records, c.pairs, c.faces_a, c.faces_b, kReach);
    if (height == 0.0) {
      EXPECT_EQ(c.twin_end(), (Point3{0, 3, 0}));
      EXPECT_EQ(c.floor_end(), (Point3{0, 3 - 4e-4, 0}));
    } else {
      EXPECT_EQ(c.twin_end(), c.floor_end());
      test::expect_near(c.twin_end(), {0, 3, 0}, 1e-12);
    }
  }
}

// Sides at a larger angle, or ends beyond the reach, are left as they are.
TEST(ThreePlaneEnds, OtherEndsStay) {
  const struct {
    const char* name;
    double angle;
    double off;
  } cases[] = {{"sides at 0.1 rad", 0.1, 5e-5}, {"ends beyond the reach", 1e-7, 3 * kReach}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Corner c(k.angle, k.off, -4e-5);
    share_three_plane_ends(c.records, c.pairs, c.faces_a, c.faces_b, kReach);
    EXPECT_EQ(c.twin_end(), (Point3{0, 3 + k.off, 0}));
    EXPECT_EQ(c.floor_end(), (Point3{0, 3 - 4e-5, 0}));
  }
}

// A cap's curve along its own rim, where the rim leaves the other body's
// side, ends as far off as the rim creeps away from the side (its reach);
// the sides' crossings, of a pair sharing the side, end well placed. Pairs:
// (side, cap), (side, other side) with two records, and (other face, other
// side), which shares no face with the first and whose end lies nearest.
// The unsure end moves onto the nearest well placed end of a pair sharing
// one face within its reach, leader and coarse polyline; the sure ends and
// everything beyond the reach stay.
TEST(UnsureEnds, AnEndPlacedLooselyTakesTheNearestWellPlacedEnd) {
  const geometry::Surface side = test::plane({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const geometry::Surface cap = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const Point3 loose{0, 3 + 5e-4, 0};
  const Point3 well{0, 3, 0};
  const Point3 farther{0, 3 + 2e-3, 0};
  const struct {
    const char* name;
    double reach;
    Point3 first;   // the ends of the sides' crossings
    Point3 second;
    Point3 expected;
  } cases[] = {
      {"within the reach", 1e-2, well, farther, well},
      {"the nearer of two", 1e-2, farther, well, well},
      {"beyond the reach", 1e-4, well, farther, loose},
      {"placed well itself", 0.0, well, farther, loose},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<std::pair<std::size_t, std::size_t>> pairs{{0, 0}, {0, 1}, {1, 2}};
    std::vector<std::vector<IntersectionCurveRecord>> records(3);
    records[0].push_back(record(side, cap, {{0, -5, 0}, loose}));
    records[0][0].back_reach = k.reach;
    records[1].push_back(record(side, side, {{0, 3, 10}, k.first}));
    records[1].push_back(record(side, side, {{0, 4, 10}, k.second}));
    records[2].push_back(record(side, side, {{0, 9, 10}, {0, 3 + 4e-4, 0}}));
    share_unsure_ends(records, pairs);
    EXPECT_EQ(records[0][0].curve.leader.points.back(), k.expected);
    EXPECT_EQ(records[0][0].polyline.back(), k.expected);
    EXPECT_EQ(records[0][0].curve.leader.points.front(), (Point3{0, -5, 0}));
    EXPECT_EQ(records[1][0].curve.leader.points.back(), k.first);
    EXPECT_EQ(records[1][1].curve.leader.points.back(), k.second);
    EXPECT_EQ(records[2][0].curve.leader.points.back(), (Point3{0, 3 + 4e-4, 0}));
  }
}

// An unsure end never stands for another: two loosely placed ends of pairs
// sharing a face, 1e-4 apart, both stay.
TEST(UnsureEnds, UnsureEndsDoNotMoveOntoEachOther) {
  const geometry::Surface side = test::plane({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const geometry::Surface cap = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const std::vector<std::pair<std::size_t, std::size_t>> pairs{{0, 0}, {0, 1}};
  std::vector<std::vector<IntersectionCurveRecord>> records(2);
  records[0].push_back(record(side, cap, {{0, 3, 0}, {0, -5, 0}}));
  records[0][0].front_reach = 1e-2;
  records[1].push_back(record(side, cap, {{0, 3 + 1e-4, 0}, {0, 9, 0}}));
  records[1][0].front_reach = 1e-2;
  share_unsure_ends(records, pairs);
  EXPECT_EQ(records[0][0].curve.leader.points.front(), (Point3{0, 3, 0}));
  EXPECT_EQ(records[1][0].curve.leader.points.front(), (Point3{0, 3 + 1e-4, 0}));
}

}  // namespace three_plane_ends_test
}  // namespace lv::boolean
