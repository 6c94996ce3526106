#include "kernel/boolean/cylinder_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

// Its own namespace: the module's tests may be compiled as one unit.
namespace lv::boolean::cylinder_lines_test {

using core::Point3;
using core::Vector3;

constexpr double kTol = 5e-4;
constexpr double kRadius = 3.0;
constexpr double kHeight = 10.0;

// The side faces (those off every plane) of a body, meshed at kTol.
std::vector<test::ReadFace> sides_of(const api::BodyHandle& body) {
  std::vector<test::ReadFace> out;
  for (test::ReadFace& f : test::read_faces(body, kTol)) {
    if (!geometry::surface_plane(f.surface)) out.push_back(std::move(f));
  }
  return out;
}

// How far p lies from the line through c along z.
double from_axis(Point3 p, Point3 c) { return std::hypot(p.x - c.x, p.y - c.y); }

// Rods of radius 3 from z = 0 to 10 whose axes lie 1e-4 to 0.15 apart (the
// second turned about its axis, its seams elsewhere) cross along two lines
// at a grazing angle. The pieces of every pair of their side faces lie on
// both cylinders, end on a boundary polyline of one of the two faces
// (where the insertion finds the loop edge), and together run the rods'
// whole height once along each line.
TEST(CylinderLines, RodsOffAxisShareTwoLinesOnce) {
  for (const double gap : {1e-4, 1e-3, 0.15}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    const Point3 c{0.6 * gap, -0.8 * gap, 0};
    const auto first = sides_of(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius, kHeight).value());
    const auto second = sides_of(
        modeling::transform_body(modeling::make_cylinder(c, {0, 0, 1}, kRadius, kHeight).value(),
                                 modeling::rotation_about_axis(c, {0, 0, 1}, 0.7))
            .value());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    double length = 0.0;
    for (const test::ReadFace& a : first) {
      for (const test::ReadFace& b : second) {
        const auto lines = parallel_cylinders(a.surface, b.surface);
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->count, 2u);
        const double half = std::sqrt(kRadius * kRadius - gap * gap / 4);
        EXPECT_NEAR(lines->crossing_sine, half * gap / (kRadius * kRadius), 1e-9 * lines->crossing_sine);
        EXPECT_NEAR(std::abs(lines->direction.z), 1.0, 1e-15);
        for (const Point3& p : lines->points) {
          EXPECT_NEAR(from_axis(p, {0, 0, 0}), kRadius, 1e-12);
          EXPECT_NEAR(from_axis(p, c), kRadius, 1e-12);
        }
        for (const auto& piece : cylinder_line_pieces(*lines, a.circle_face(), b.circle_face())) {
          ASSERT_GE(piece.size(), 3u);
          for (std::size_t i = 1; i + 1 < piece.size(); ++i) {
            EXPECT_NEAR(from_axis(piece[i], {0, 0, 0}), kRadius, 1e-12);
            EXPECT_NEAR(from_axis(piece[i], c), kRadius, 1e-12);
          }
          for (const Point3& end : {piece.front(), piece.back()}) {
            EXPECT_TRUE(test::on_boundary_polyline(a.boundary, end, 1e-12) ||
                        test::on_boundary_polyline(b.boundary, end, 1e-12))
                << end.x << " " << end.y << " " << end.z;
          }
          length += std::abs(piece.back().z - piece.front().z);
        }
      }
    }
    EXPECT_NEAR(length, 2 * kHeight, 1e-9);
  }
}

// Cylinders that share no line: none.
TEST(CylinderLines, NoLinesWhereTheCylindersDoNotCross) {
  const struct {
    const char* name;
    Point3 base;
    Vector3 axis;
    double radius;
  } cases[] = {
      {"coaxial", {0, 0, 2}, {0, 0, 1}, 2},
      {"apart", {7, 0, 0}, {0, 0, 1}, 3},
      {"one inside the other", {0.5, 0, 0}, {0, 0, 1}, 1},
      {"axes a microradian apart", {0.1, 0, 0}, core::normalize(Vector3{1e-6, 0, 1}), 3},
  };
  const auto first = sides_of(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius, kHeight).value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto second = sides_of(modeling::make_cylinder(c.base, c.axis, c.radius, kHeight).value());
    EXPECT_FALSE(parallel_cylinders(first.front().surface, second.front().surface));
  }
}

}  // namespace lv::boolean::cylinder_lines_test
