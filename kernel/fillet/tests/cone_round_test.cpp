// The round along a cone's ruling against a wall through the cone's axis:
// its points in the sections across the axis and the face fitted to them.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/cone_chamfer.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using core::Vector3;

// The cone of radius 10 - x / 8 about the x axis and the wall y = 0 holding
// the ruling z = 10 - x / 8: the convex edge of the body at y < 0 inside the
// cone, or the concave edge of its complement; the same balls serve both.
BlendEdgeRecord ruling_record(bool convex, double d) {
  const topology::Vertex front(Point3{10, 0, 8.75});
  const topology::Vertex back(Point3{30, 0, 6.25});
  const BlendEdgeRecord::ConeRuling cone{{0, 0, 0}, {1, 0, 0}, 10.0, -1.0 / 8.0, {0, 0, 1}, {0, convex ? 1.0 : -1.0, 0},
                                         convex ? 1.0 : -1.0, 0, d};
  return BlendEdgeRecord{front,       back, {0, 1}, {}, core::normalize(back.point() - front.point()),
                         convex ? 1.0 : -1.0, front.point(), {}, {}, 0.0, modeling::new_edge_checked(front, back),
                         std::nullopt, std::make_shared<const BlendEdgeRecord::ConeRuling>(cone)};
}

// The balls' centres: d off the wall, d inside the cone, on the hyperbola
// (t, -d, g(t)); g's slope.
double g(double t, double d) {
  const double inner = 10.0 - t / 8.0 - d * std::sqrt(65.0) / 8.0;
  return std::sqrt(inner * inner - d * d);
}
double g_slope(double t, double d) {
  const double inner = 10.0 - t / 8.0 - d * std::sqrt(65.0) / 8.0;
  return -inner / (8.0 * g(t, d));
}

// Each point lies in its section, d from its ball's centre on the hyperbola,
// square to the hyperbola there (on the ball's circle of contact with the
// envelope), and the section's ends are the springs.
TEST(ConeRound, PointsLieOnTheBallsEnvelopeInTheirSections) {
  for (const bool convex : {true, false}) {
    for (const double d : {0.1, 1.0, 2.5}) {
      SCOPED_TRACE(testing::Message() << (convex ? "convex" : "concave") << " d=" << d);
      const BlendEdgeRecord r = ruling_record(convex, d);
      for (const double u : {12.0, 20.0, 28.0}) {
        for (int k = 0; k <= 8; ++k) {
          const double tau = k / 8.0;
          const auto p = cone_round_point(r, d, u, tau);
          ASSERT_TRUE(p.has_value());
          EXPECT_NEAR(p->point.x, u, 1e-12);
          const Point3 c = p->centre;
          EXPECT_NEAR(c.y, -d, 1e-12);
          EXPECT_NEAR(c.z, g(c.x, d), 1e-12);
          EXPECT_NEAR(core::distance(p->point, c), d, 1e-12);
          EXPECT_NEAR(core::dot(p->point - c, core::normalize(Vector3{1, 0, g_slope(c.x, d)})), 0.0, 1e-12);
        }
        const auto springs = cone_springs_at(r, d, u);
        ASSERT_TRUE(springs.has_value());
        EXPECT_NEAR(core::distance(cone_round_point(r, d, u, 0.0)->point, (*springs)[0]), 0.0, 1e-12);
        EXPECT_NEAR(core::distance(cone_round_point(r, d, u, 1.0)->point, (*springs)[1]), 0.0, 1e-12);
        // The spring on the wall, and the one on the cone.
        EXPECT_NEAR((*springs)[0].y, 0.0, 1e-12);
        EXPECT_NEAR(std::hypot((*springs)[1].y, (*springs)[1].z), 10.0 - u / 8.0, 1e-12);
      }
    }
  }
}

// The distance from p to the hyperbola of the balls' centres (a golden
// section search for its nearest point near p's section).
double to_centres(Point3 p, double d) {
  const auto sq = [&](double t) {
    const Point3 c{t, -d, g(t, d)};
    return core::magnitude2(p - c);
  };
  double a = p.x - 3.0 * d;
  double b = p.x + 3.0 * d;
  const double r = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int k = 0; k < 100; ++k) {
    const double x1 = b - r * (b - a);
    const double x2 = a + r * (b - a);
    (sq(x1) < sq(x2) ? b : a) = sq(x1) < sq(x2) ? x2 : x1;
  }
  return std::sqrt(sq((a + b) / 2.0));
}

// The face through the balls' arcs stays within a hundredth of the
// tolerance of their envelope between the arcs, its arcs' ends on the wall
// and on the cone, and points out of the material: away from the balls on
// the convex edge, towards them on the concave one.
TEST(ConeRound, FaceFollowsTheBallsEnvelope) {
  const double tol = 4e-6;
  for (const bool convex : {true, false}) {
    for (const double d : {0.1, 1.0, 2.5}) {
      SCOPED_TRACE(testing::Message() << (convex ? "convex" : "concave") << " d=" << d);
      const BlendEdgeRecord r = ruling_record(convex, d);
      const auto face = cone_round_face(r, d, 30.0 + d, 10.0 - d, tol);
      ASSERT_TRUE(face.has_value());
      const auto [us, vs] = geometry::surface_range_tuple(face->surface);
      for (int i = 0; i <= 60; ++i) {
        const double v = vs.first + (vs.second - vs.first) * (i + 0.37) / 61.0;
        for (int j = 0; j <= 8; ++j) {
          const Point3 p = geometry::surface_subs(face->surface, us.first + (us.second - us.first) * j / 8.0, v);
          EXPECT_NEAR(to_centres(p, d), d, 0.02 * tol);
          if (j == 0) {
            EXPECT_NEAR(p.y, 0.0, 0.02 * tol);
          } else if (j == 8) {
            EXPECT_NEAR(std::hypot(p.y, p.z), 10.0 - p.x / 8.0, 0.02 * tol);
          }
        }
      }
      const Point3 x = face->reference;
      EXPECT_NEAR(to_centres(x, d), d, 1e-12);
      const Point3 c{x.x, -d, g(x.x, d)};
      EXPECT_GT(core::dot(face->normal, x - c) * (convex ? 1.0 : -1.0), 0.99 * d);
    }
  }
}

}  // namespace
}  // namespace lv::fillet
