#include "kernel/geometry/planar_loops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using Loop = std::vector<Point3>;

Vector3 plane_normal(const Plane& p) { return core::cross(p.p - p.o, p.q - p.o); }

TEST(PlanarLoops, FrameFromNormal) {
  struct Case { Vector3 n; Vector3 e1; Vector3 e2; };
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      // |n.x| = |n.z|: the second rule.
      {{s, 0, s}, {-s, 0, s}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::to_debug_string(c.n));
    const auto [e1, e2] = frame_from_normal(c.n);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(e1[k], c.e1[k], 1e-15);
      EXPECT_NEAR(e2[k], c.e2[k], 1e-15);
    }
    EXPECT_NEAR(core::dot(e1, c.n), 0.0, 1e-15);
    EXPECT_NEAR(core::dot(core::cross(e1, e2), c.n), 1.0, 1e-15);
  }
}

TEST(PlanarLoops, PlaneOfTheUnitSquare) {
  const auto plane = plane_through_loops({Loop{{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}}});
  ASSERT_TRUE(plane.has_value());
  EXPECT_EQ(plane->o, (Point3{1, 1, 5}));
  EXPECT_EQ(plane->p, (Point3{0, 1, 5}));
  EXPECT_EQ(plane->q, (Point3{1, 0, 5}));

  // Clockwise the normal turns over; the loops still run counter-clockwise
  // about it and the rectangle still spans them.
  const auto cw = plane_through_loops({Loop{{0, 1, 5}, {1, 1, 5}, {1, 0, 5}, {0, 0, 5}}});
  ASSERT_TRUE(cw.has_value());
  EXPECT_EQ(plane_normal(*cw), (Vector3{0, 0, -1}));
}

TEST(PlanarLoops, PlaneOfSeveralLoopsSpansTheirBox) {
  // An outer square and a hole running the other way: Newell's sum is the
  // difference of their areas and the rectangle spans the outer loop.
  const auto plane = plane_through_loops({Loop{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}},
                                          Loop{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}});
  ASSERT_TRUE(plane.has_value());
  EXPECT_EQ(plane_normal(*plane), (Vector3{0, 0, 16}));
  EXPECT_EQ(plane->o, (Point3{4, 4, 0}));
}

TEST(PlanarLoops, NoPlaneForDegenerateLoops) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { const char* name; std::vector<Loop> loops; bool plane; };
  const Case cases[] = {
      {"corner raised 4e-6", {Loop{{0, 0, 5}, {1, 0, 5}, {1, 1, 5 + 4e-6}, {0, 1, 5}}}, false},
      {"corner raised 5e-7", {Loop{{0, 0, 5}, {1, 0, 5}, {1, 1, 5 + 5e-7}, {0, 1, 5}}}, true},
      {"collinear", {Loop{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, false},
      {"no loop", {}, false},
      {"empty loop", {Loop{}}, false},
      {"NaN point", {Loop{{0, 0, 0}, {1, 0, 0}, {1, nan, 0}, {0, 1, 0}}}, false},
      {"infinite point", {Loop{{0, 0, 0}, {inf, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plane_through_loops(c.loops).has_value(), c.plane);
  }
}

// The loops are judged at their own size below a size of 1, at the kernel's
// tolerance from there up: a square bent by a hundredth of its side is
// refused at every size, a flat one and a thin sliver (its area four times
// the floor) are kept, and collinear points are refused.
TEST(PlanarLoops, PlaneAtTheLoopsOwnSize) {
  for (const double s : {1e-4, 1e-3, 1.0, 1e3, 1e5}) {
    SCOPED_TRACE(s);
    const Point3 o{0.3 * s, 0.2 * s, 0.1 * s};
    const Loop square{o, o + Vector3{s, 0, 0}, o + Vector3{s, s, 0}, o + Vector3{0, s, 0}};
    const auto flat = plane_through_loops({square});
    ASSERT_TRUE(flat.has_value());
    const Vector3 n = plane_normal(*flat);
    EXPECT_NEAR(n.z / core::magnitude(n), 1.0, 1e-12);
    Loop bent = square;
    bent[2].z += 0.01 * s;
    EXPECT_FALSE(plane_through_loops({bent}).has_value());
    const double thin = 2e-6 * std::min(s, 1.0);
    EXPECT_TRUE(plane_through_loops({Loop{o, o + Vector3{s, 0, 0}, o + Vector3{s, thin, 0}, o + Vector3{0, thin, 0}}})
                    .has_value());
    EXPECT_FALSE(plane_through_loops({Loop{o, o + Vector3{s, s, s}, o + Vector3{2 * s, 2 * s, 2 * s}}}).has_value());
  }
  EXPECT_EQ(loops_extent(std::vector<Loop>{Loop{{0, 0, 0}, {2, -1, 0.5}}, Loop{{0, 3, 0}}}), 4.0);
  EXPECT_EQ(loops_extent(std::vector<Loop>{}), 0.0);
}

TEST(PlanarLoops, SignedArea) {
  const std::vector<Point2> ccw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Point2> cw{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_EQ(polygon_signed_area(ccw), 1.0);
  EXPECT_EQ(polygon_signed_area(cw), -1.0);
  const double empty = polygon_signed_area({});
  EXPECT_EQ(empty, 0.0);
  EXPECT_TRUE(std::signbit(empty));
  const std::vector<Point2> one{{3, 4}};
  EXPECT_EQ(polygon_signed_area(one), 0.0);
}

}  // namespace
}  // namespace lv::geometry
