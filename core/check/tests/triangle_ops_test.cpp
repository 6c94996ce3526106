#include "core/check/triangle_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

// A model holding only the lists the operations read.
CheckModel model_of(std::vector<Point3> vertices, std::vector<Vector3> normals,
                    std::vector<std::array<std::uint32_t, 3>> triangles) {
  CheckModel m;
  m.vertices = std::move(vertices);
  m.normals = std::move(normals);
  m.triangles = std::move(triangles);
  return m;
}

TEST(TriangleOps, AreaCentroidAndNormal) {
  const CheckModel m = model_of(
      {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
      {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}},
      {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}, {0, 1, 4}});
  EXPECT_EQ(triangle_area(m, 0), 6.0);
  EXPECT_EQ(triangle_centroid(m, 0), (Point3{4.0 / 3.0, 1.0, 0.0}));
  // The vertex normals decide, whatever the winding.
  EXPECT_EQ(triangle_normal(m, 1), (Vector3{0, 0, 1}));
  // Collinear corners, vertex normals summing to zero: (0, 0, 1).
  EXPECT_EQ(triangle_area(m, 2), 0.0);
  EXPECT_EQ(triangle_normal(m, 2), (Vector3{0, 0, 1}));
  // Two opposite normals and a zero one sum to zero: the geometric normal.
  const CheckModel opposite = model_of({{0, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0}},
                                       {{0, 1, 2}});
  EXPECT_EQ(triangle_normal(opposite, 0), (Vector3{1, 0, 0}));
  EXPECT_THROW((void)triangle_area(m, 4), std::out_of_range);
}

TEST(TriangleOps, AreaOrder) {
  // Areas 2, 1, 2, 0.5 for triangles 0 to 3.
  const CheckModel m = model_of({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}},
                                {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                                {{0, 1, 2}, {0, 1, 4}, {0, 2, 1}, {0, 3, 4}});
  EXPECT_TRUE(triangle_area_order(m, 0, 1));   // area 2 before area 1
  EXPECT_FALSE(triangle_area_order(m, 1, 0));
  EXPECT_TRUE(triangle_area_order(m, 0, 2));   // equal areas: lower index first
  EXPECT_FALSE(triangle_area_order(m, 2, 0));
  EXPECT_FALSE(triangle_area_order(m, 0, 0));
  std::vector<std::uint32_t> order = {3, 2, 1, 0};
  sort_triangles_by_area(m, order);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 1, 3}));
  // Long lists sort the same way.
  std::vector<std::uint32_t> many;
  for (int i = 0; i < 30; ++i) many.push_back(static_cast<std::uint32_t>(3 - i % 4));
  sort_triangles_by_area(m, many);
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_FALSE(triangle_area_order(m, many[i], many[i - 1]));
}

}  // namespace
}  // namespace lv::check
