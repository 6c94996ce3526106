#include "kernel/meshing/mesh_stray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>
#include <vector>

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

struct StrayShell {
  const char* name;
  topology::Shell shell;
  std::function<double(Point3)> off;  // the distance from the surface, in closed form
};

// The closed-form shells both measures are held to: a ball, a tilted cap,
// whole and half cylinders, a cone (apex (0, 0, h), base circle of radius r
// at z = 0: the line h rho + r z = r h in the meridian plane) and a torus.
std::vector<StrayShell> stray_shells() {
  constexpr double r = 5.0;
  constexpr double h = 4.0;
  const auto radial = [](Point3 p) { return std::hypot(p.x, p.y); };
  const auto ball = [](Point3 p) { return std::abs(core::magnitude(core::to_vector(p)) - r); };
  std::vector<StrayShell> out;
  out.push_back({"sphere", testing::sphere_shell(r), ball});
  out.push_back(
      {"tilted cap", testing::tilted_sphere_cap_shell(r, core::normalize(core::Vector3{1, 2, 3}), 1.3), ball});
  out.push_back({"cylinder", testing::cylinder_shell(r, h), [=](Point3 p) { return std::abs(radial(p) - r); }});
  out.push_back(
      {"half cylinder", testing::half_cylinder_shell(r, h), [=](Point3 p) { return std::abs(radial(p) - r); }});
  out.push_back({"cone", testing::cone_shell(r, h),
                 [=](Point3 p) { return std::abs(h * radial(p) + r * p.z - r * h) / std::hypot(h, r); }});
  out.push_back({"torus", testing::torus_shell(r, 1.5),
                 [=](Point3 p) { return std::abs(std::hypot(radial(p) - r, p.z) - 1.5); }});
  return out;
}

// Calls `check` with every face's surface and measuring mesh of every
// shell at three tolerances, under a trace naming it.
template <class Check>
void for_each_stray_mesh(const Check& check) {
  for (const StrayShell& c : stray_shells()) {
    for (const double tol : {0.01, 0.05, 0.2}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << tol);
      const MeshedShell meshed = sample_faces(c.shell.faces, tol);
      ASSERT_EQ(meshed.faces.size(), c.shell.faces.size());
      for (std::size_t f = 0; f < c.shell.faces.size(); ++f) {
        SCOPED_TRACE(::testing::Message() << "face " << f);
        ASSERT_TRUE(meshed.faces[f].mesh);
        const auto m = meshed.faces[f].mesh->copy();
        ASSERT_TRUE(m);
        check(c, c.shell.faces[f].surface(), *m, tol);
      }
    }
  }
}

TEST(FaceMeshStray, HoldsEveryPointOfTheMeasuringMesh) {
  for_each_stray_mesh([](const StrayShell& c, const geometry::Surface& s, const mesh::IndexedMesh& m, double tol) {
    const double reach = face_mesh_stray(s, m, tol);
    if (std::holds_alternative<geometry::Plane>(s)) {
      EXPECT_EQ(reach, 0.0);
      return;
    }
    EXPECT_GE(reach, kMeshStrayFloor * tol);
    EXPECT_LE(lattice_stray(m, c.off), reach);
  });
}

// Spheres, tori and cylinders measure each sample's distance in closed
// form: the bound must be the one the foot-point search gives, whole faces
// and cut ones alike (the cone has no closed form: the same path twice),
// and never more.
TEST(FaceMeshStray, ClosedFormsGiveTheSearchedBound) {
  for_each_stray_mesh([](const StrayShell&, const geometry::Surface& s, const mesh::IndexedMesh& m, double tol) {
    const double searched = face_mesh_stray_searched(s, m, tol);
    const double closed = face_mesh_stray(s, m, tol);
    // The search's foot is a local one: on the coarse torus it lands on
    // the tube's far side for some samples and overstates the reach; the
    // closed form never does.
    EXPECT_LE(closed, searched * (1.0 + 1e-9));
    if (tol <= 0.05) EXPECT_NEAR(closed, searched, 1e-9 * searched);
  });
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
