#include "core/part/values/planar_faces.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "kernel/core/vector.hpp"

namespace lv::part {
namespace {

using core::Point3;
using core::Vector3;

struct Outline {
  std::uint32_t id = 0;
  bool planar = true;
  std::optional<Vector3> normal;
  std::optional<Point3> point;
  std::vector<std::vector<Point3>> loops;
};

// An axis-aligned rectangle in the plane z = h (normal +Z or -Z).
Outline rect(std::uint32_t id, double x0, double y0, double x1, double y1, double h = 0, double nz = 1) {
  return Outline{id, true, Vector3{0, 0, nz}, Point3{x0, y0, h},
                 {{{x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}}}};
}

bool one_region(const std::vector<Outline>& faces) {
  std::vector<const Outline*> refs;
  for (const auto& f : faces) refs.push_back(&f);
  return is_one_planar_region<Outline>(refs);
}

TEST(PlanarFaces, PicksPlanarFacesInIdOrder) {
  std::vector<Outline> faces{rect(3, 0, 0, 1, 1), rect(7, 1, 0, 2, 1), rect(9, 0, 0, 1, 1)};
  faces[2].planar = false;
  const std::vector<std::uint32_t> ids{7, 3, 9, 42, 7};
  const auto kept = planar_faces_by_id<Outline>(ids, faces);
  EXPECT_EQ(face_ids_of<Outline>(kept), (std::vector<std::uint32_t>{7, 3, 7}));
  const std::vector<std::uint32_t> none{9, 42};
  EXPECT_TRUE((planar_faces_by_id<Outline>(none, faces)).empty());
}

TEST(PlanarFaces, OneRegion) {
  EXPECT_TRUE(one_region({rect(1, 0, 0, 1, 1)}));
  EXPECT_TRUE(one_region({rect(1, 0, 0, 1, 1), rect(2, 1, 0, 2, 1)}));          // shared edge
  EXPECT_TRUE(one_region({rect(1, 0, 0, 1, 1), rect(3, 2, 0, 3, 1), rect(2, 1, 0, 2, 1)}));  // a chain
  EXPECT_FALSE(one_region({rect(1, 0, 0, 1, 1), rect(2, 1, 1, 2, 2)}));         // one corner only
  EXPECT_FALSE(one_region({rect(1, 0, 0, 1, 1), rect(2, 3, 0, 4, 1)}));         // apart
  EXPECT_FALSE(one_region({rect(1, 0, 0, 1, 1), rect(2, 1, 0, 2, 1, 0.5)}));    // parallel, other height
  EXPECT_FALSE(one_region({rect(1, 0, 0, 1, 1), rect(2, 1, 0, 2, 1, 0, -1)}));  // opposite normals
  EXPECT_FALSE(one_region({}));
  Outline no_normal = rect(1, 0, 0, 1, 1);
  no_normal.normal.reset();
  EXPECT_FALSE(one_region({no_normal}));

  // Tolerances scale with the farthest boundary point: at distance 1000 a
  // gap of 0.005 still joins (b = 0.01), near the origin it does not.
  EXPECT_TRUE(one_region({rect(1, 999, 0, 1000, 1), rect(2, 1000.005, 0, 1001, 1)}));
  EXPECT_FALSE(one_region({rect(1, 0, 0, 0.5, 0.5), rect(2, 0.5001, 0, 0.9, 0.5)}));
  EXPECT_TRUE(one_region({rect(1, 0, 0, 0.5, 0.5), rect(2, 0.500005, 0, 0.9, 0.5)}));
}

}  // namespace
}  // namespace lv::part
