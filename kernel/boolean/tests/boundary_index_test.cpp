#include "kernel/boolean/boundary_index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/modeling/primitives.hpp"

// Its own namespace: the module's tests may be compiled as one unit.
namespace lv::boolean::boundary_index_test {

using core::Point3;
using core::Vector3;

// The face of a body whose plane is z = height.
const test::ReadFace* planar_face_at(const std::vector<test::ReadFace>& faces, double height) {
  for (const test::ReadFace& f : faces) {
    const auto plane = geometry::surface_plane(f.surface);
    if (plane && std::abs(plane->o.z - height) < 1e-12 && std::abs(plane->p.z - height) < 1e-12 &&
        std::abs(plane->q.z - height) < 1e-12) {
      return &f;
    }
  }
  return nullptr;
}

// The top of a cylinder of radius 40 (1 high, so that its side meshes at
// that tolerance too) meshed at 2e-6, as the finest rungs
// mesh a cylinder's cap against a copy turned a hair: beside its rim the
// mesh is slivers thinner than a ray can meet (the mesh held no point 1.5e-5
// inside the rim over it), while the rim's chords stand 7.5e-7 inside it at
// most. Points 1.5e-5 inside and outside the rim all round, and the axis.
TEST(PlanarBoundaryHolds, PointsBesideALongRim) {
  const double r = 40;
  const auto cylinder = modeling::make_cylinder({0, 0, 39}, {0, 0, 1}, r, 1).value();
  const auto faces = test::read_faces(cylinder, 2e-6);
  const test::ReadFace* top = planar_face_at(faces, 40);
  ASSERT_NE(top, nullptr);
  const Vector3 up{0, 0, 1};
  EXPECT_EQ(planar_boundary_holds(top->boundary, up, {0, 0, 40}), std::optional<bool>(true));
  int missed_by_mesh = 0;
  for (int k = 0; k < 64; ++k) {
    const double angle = (k + 0.3) * 2.0 * std::numbers::pi / 64.0;
    const Vector3 radial{std::cos(angle), std::sin(angle), 0};
    SCOPED_TRACE(testing::Message() << "at angle " << angle);
    const Point3 in = Point3{0, 0, 40} + radial * (r - 1.5e-5);
    const Point3 out = Point3{0, 0, 40} + radial * (r + 1.5e-5);
    EXPECT_EQ(planar_boundary_holds(top->boundary, up, in), std::optional<bool>(true));
    EXPECT_EQ(planar_boundary_holds(top->boundary, up, out), std::optional<bool>(false));
    if (!segment_crosses_mesh(top->mesh, in - up, in + up)) ++missed_by_mesh;
  }
  // What the count is for: the mesh misses some of the inside points.
  EXPECT_GT(missed_by_mesh, 0);
}

// A box's top with a round hole through it (the box less a cylinder): a
// point in the hole, in the face between the hole and the sides, beyond
// the sides, and on the chords' lines beside a corner of the square (the
// ray along the frame's axis passes a vertex that two edges share).
TEST(PlanarBoundaryHolds, FaceWithAHole) {
  const auto box = test::box({-20, -20, 0}, {20, 20, 10});
  const auto drilled =
      boolean(box, modeling::make_cylinder({0, 0, -1}, {0, 0, 1}, 8, 12).value(), BooleanOp::Cut).value();
  const auto faces = test::read_faces(drilled, 1e-3);
  const test::ReadFace* top = planar_face_at(faces, 10);
  ASSERT_NE(top, nullptr);
  struct Case {
    Point3 p;
    bool holds;
  };
  const Case cases[] = {
      {{0, 0, 10}, false},     {{3, -2, 10}, false},  {{12, 0, 10}, true},   {{-15, 17, 10}, true},
      {{8.001, 0, 10}, true},  {{7.999, 0, 10}, false}, {{25, 0, 10}, false}, {{19.999, 19.999, 10}, true},
      {{20.001, 19.999, 10}, false}, {{0, 20.001, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at (" << c.p.x << ", " << c.p.y << ")");
    EXPECT_EQ(planar_boundary_holds(top->boundary, {0, 0, 1}, c.p), std::optional<bool>(c.holds));
    EXPECT_EQ(planar_boundary_holds(top->boundary, {0, 0, -1}, c.p), std::optional<bool>(c.holds));
  }
}

}  // namespace lv::boolean::boundary_index_test
