#include "kernel/meshing/mesh_stray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/surface_point_search.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

using core::Point3;

// The farthest point of a lattice over every triangle of the mesh from the
// surface, by the distance `off` (a closed form where the kind has one).
double lattice_stray(const mesh::IndexedMesh& m, const std::function<double(Point3)>& off) {
  constexpr int kSteps = 4;
  double worst = 0.0;
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    const Point3 p[3] = {mesh::corner_position(m, t[0]), mesh::corner_position(m, t[1]), mesh::corner_position(m, t[2])};
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; i + j <= kSteps; ++j) {
        const double a = double(i) / kSteps;
        const double b = double(j) / kSteps;
        const double c = 1.0 - a - b;
        worst = std::max(worst, off(core::to_point(core::to_vector(p[0]) * a + core::to_vector(p[1]) * b +
                                                   core::to_vector(p[2]) * c)));
      }
    }
  }
  return worst;
}

TEST(FaceMeshStray, HoldsEveryPointOfTheMeasuringMesh) {
  const double r = 5.0;
  const double h = 4.0;
  const auto radial = [](Point3 p) { return std::hypot(p.x, p.y); };
  const struct {
    const char* name;
    topology::Shell shell;
    std::function<double(Point3)> off;
  } cases[] = {
      {"sphere", testing::sphere_shell(r), [&](Point3 p) { return std::abs(core::magnitude(core::to_vector(p)) - r); }},
      {"tilted cap", testing::tilted_sphere_cap_shell(r, core::normalize(core::Vector3{1, 2, 3}), 1.3),
       [&](Point3 p) { return std::abs(core::magnitude(core::to_vector(p)) - r); }},
      {"cylinder", testing::cylinder_shell(r, h), [&](Point3 p) { return std::abs(radial(p) - r); }},
      {"half cylinder", testing::half_cylinder_shell(r, h), [&](Point3 p) { return std::abs(radial(p) - r); }},
      // Apex (0, 0, h), base circle of radius r at z = 0: the line
      // h rho + r z = r h in the meridian plane.
      {"cone", testing::cone_shell(r, h),
       [&](Point3 p) { return std::abs(h * radial(p) + r * p.z - r * h) / std::hypot(h, r); }},
      {"torus", testing::torus_shell(r, 1.5), [&](Point3 p) { return std::abs(std::hypot(radial(p) - r, p.z) - 1.5); }},
  };
  for (const auto& c : cases) {
    for (const double tol : {0.01, 0.05, 0.2}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << tol);
      const MeshedShell meshed = sample_faces(c.shell.faces, tol);
      ASSERT_EQ(meshed.faces.size(), c.shell.faces.size());
      for (std::size_t f = 0; f < c.shell.faces.size(); ++f) {
        const geometry::Surface s = c.shell.faces[f].surface();
        ASSERT_TRUE(meshed.faces[f].mesh);
        const auto m = meshed.faces[f].mesh->copy();
        ASSERT_TRUE(m);
        const double reach = face_mesh_stray(s, *m, tol);
        if (std::holds_alternative<geometry::Plane>(s)) {
          EXPECT_EQ(reach, 0.0);
          continue;
        }
        EXPECT_GE(reach, kMeshStrayFloor * tol);
        EXPECT_LE(lattice_stray(*m, c.off), reach) << "face " << f;
      }
    }
  }
}

// Spheres, tori and cylinders measure each sample's distance in closed
// form: the bound must be the one the foot-point search gives, whole faces
// and cut ones alike (the cone has no closed form: the same path twice),
// and never more.
TEST(FaceMeshStray, ClosedFormsGiveTheSearchedBound) {
  const struct {
    const char* name;
    topology::Shell shell;
  } cases[] = {
      {"sphere", testing::sphere_shell(5.0)},
      {"tilted cap", testing::tilted_sphere_cap_shell(5.0, core::normalize(core::Vector3{1, 2, 3}), 1.3)},
      {"cylinder", testing::cylinder_shell(5.0, 4.0)},
      {"half cylinder", testing::half_cylinder_shell(5.0, 4.0)},
      {"cone", testing::cone_shell(5.0, 4.0)},
      {"torus", testing::torus_shell(5.0, 1.5)},
  };
  for (const auto& c : cases) {
    for (const double tol : {0.01, 0.05, 0.2}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << tol);
      const MeshedShell meshed = sample_faces(c.shell.faces, tol);
      ASSERT_EQ(meshed.faces.size(), c.shell.faces.size());
      for (std::size_t f = 0; f < c.shell.faces.size(); ++f) {
        const geometry::Surface s = c.shell.faces[f].surface();
        ASSERT_TRUE(meshed.faces[f].mesh);
        const auto m = meshed.faces[f].mesh->copy();
        ASSERT_TRUE(m);
        const double searched = face_mesh_stray_searched(s, *m, tol);
        const double closed = face_mesh_stray(s, *m, tol);
        // The search's foot is a local one: on the coarse torus it lands
        // on the tube's far side for some samples and overstates the
        // reach; the closed form never does.
        EXPECT_LE(closed, searched * (1.0 + 1e-9)) << "face " << f;
        if (tol <= 0.05) EXPECT_NEAR(closed, searched, 1e-9 * searched) << "face " << f;
      }
    }
  }
}

// A B-spline top (the pillow's) against its sampled nearest points.
TEST(FaceMeshStray, HoldsABsplineFace) {
  const topology::Shell shell = testing::pillow_shell(10.0, 2.0, 6.0);
  for (const double tol : {0.01, 0.1}) {
    SCOPED_TRACE(::testing::Message() << "at " << tol);
    const MeshedShell meshed = sample_faces(shell.faces, tol);
    const geometry::Surface top = shell.faces[1].surface();
    const auto m = meshed.faces[1].mesh->copy();
    ASSERT_TRUE(m);
    const double reach = face_mesh_stray(top, *m, tol);
    const double measured = lattice_stray(*m, [&](Point3 p) { return grid_presearch(top, p, 32, 0, 1, 0, 1).distance; });
    EXPECT_LE(measured, reach);
    EXPECT_GE(reach, kMeshStrayFloor * tol);
  }
}

}  // namespace
}  // namespace lv::meshing
