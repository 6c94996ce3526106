// Tessellation of hand-built bodies with curved faces, seams, poles and
// holes, checked by properties: closed meshes, centroids on the surface,
// volumes against closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

#include "kernel/geometry/processor.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

using Key = std::tuple<float, float, float>;

Key key_of(const api::MeshBuffers& m, std::uint32_t v) {
  return {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
}

core::Point3 point_of(const Key& k) { return {std::get<0>(k), std::get<1>(k), std::get<2>(k)}; }

// Number of directed edges (after welding vertices at equal positions) that
// are not matched by exactly one edge running the other way.
std::size_t unmatched_edges(const api::MeshBuffers& m) {
  std::map<std::pair<Key, Key>, int> count;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const Key a = key_of(m, m.indices[t + k]);
      const Key b = key_of(m, m.indices[t + (k + 1) % 3]);
      ++count[{a, b}];
    }
  }
  std::size_t unmatched = 0;
  for (const auto& [edge, n] : count) {
    const auto back = count.find({edge.second, edge.first});
    if (n != 1 || back == count.end() || back->second != 1) ++unmatched;
  }
  return unmatched;
}

double mesh_volume(const api::MeshBuffers& m) {
  double v = 0.0;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const auto p = [&](int k) { return core::to_vector(point_of(key_of(m, m.indices[t + k]))); };
    v += core::dot(p(0), core::cross(p(1), p(2))) / 6.0;
  }
  return v;
}

struct BodyCase {
  std::string name;
  topology::Shell shell;
  double tolerance;
  double volume;
  // Distance of a point from the body's surface (0 on it).
  std::function<double(const core::Point3&)> surface_distance;
};

double box_distance(const core::Point3& p, core::Point3 lo, core::Point3 hi) {
  const double dx = std::min(std::fabs(p.x - lo.x), std::fabs(p.x - hi.x));
  const double dy = std::min(std::fabs(p.y - lo.y), std::fabs(p.y - hi.y));
  const double dz = std::min(std::fabs(p.z - lo.z), std::fabs(p.z - hi.z));
  return std::min({dx, dy, dz});
}

TEST(CurvedBodies, ClosedMeshesOnTheSurfaceWithTheRightVolume) {
  const double pi = std::numbers::pi;
  const BodyCase cases[] = {
      {"cylinder", testing::cylinder_shell(10, 20), 0.01, pi * 100 * 20,
       [](const core::Point3& p) {
         return std::min({std::fabs(std::hypot(p.x, p.y) - 10), std::fabs(p.z), std::fabs(p.z - 20)});
       }},
      {"half cylinder across the seam", testing::half_cylinder_shell(10, 20), 0.01, pi * 100 * 10,
       [](const core::Point3& p) {
         return std::min({std::fabs(std::hypot(p.x, p.y) - 10), std::fabs(p.x), std::fabs(p.z), std::fabs(p.z - 20)});
       }},
      // A long thin side: triangulated with v stretched by the anisotropy.
      {"thin cylinder", testing::cylinder_shell(5, 50), 0.006, pi * 25 * 50,
       [](const core::Point3& p) {
         return std::min({std::fabs(std::hypot(p.x, p.y) - 5), std::fabs(p.z), std::fabs(p.z - 50)});
       }},
      {"sphere", testing::sphere_shell(10), 0.01, 4.0 / 3.0 * pi * 1000,
       [](const core::Point3& p) { return std::fabs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 10); }},
      {"sphere cap", testing::sphere_cap_shell(10, 5), 0.01, pi * 25 * 25 / 3,
       [](const core::Point3& p) {
         return std::min(std::fabs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 10), std::fabs(p.z - 5));
       }},
      // Closed through its apex, where the generators meet.
      {"cone", testing::cone_shell(10, 15), 0.01, pi * 100 * 15 / 3,
       [](const core::Point3& p) {
         // The generator's unit normal in the (radius, height) plane.
         const double side = std::fabs((std::hypot(p.x, p.y) * 15 + p.z * 10 - 150) / std::hypot(15.0, 10.0));
         return std::min(side, std::fabs(p.z));
       }},
      // At the finest tolerance the torus's box allows (1e-4 of its diagonal,
      // 37.3): a face without edges has the box of its surface.
      {"torus", testing::torus_shell(10, 3), 0.004, 2 * pi * pi * 10 * 9,
       [](const core::Point3& p) { return std::fabs(std::hypot(std::hypot(p.x, p.y) - 10, p.z) - 3); }},
      {"pillow", testing::pillow_shell(10, 5, 3), 0.01, 100 * (5 + 3.0 / 9.0),
       [](const core::Point3& p) {
         const double u = p.x / 10, v = p.y / 10;
         const double top = 5 + 3 * (2 * u * (1 - u)) * (2 * v * (1 - v));
         return std::min(box_distance(p, {0, 0, 0}, {10, 10, 1e9}), std::fabs(p.z - top));
       }},
      {"perforated plate", testing::perforated_plate_shell(40, 20, 3, 4, 2, 2), 0.01, (800 - 8 * pi * 4) * 3,
       [](const core::Point3& p) {
         double best = box_distance(p, {0, 0, 0}, {40, 20, 3});
         for (int i = 0; i < 4; ++i) {
           for (int j = 0; j < 2; ++j) best = std::min(best, std::fabs(std::hypot(p.x - (i + 0.5) * 10, p.y - (j + 0.5) * 10) - 2));
         }
         return best;
       }},
      {"holed plate", testing::holed_plate_shell(10, 2, 4), 0.01, (100 - 16) * 2,
       [](const core::Point3& p) {
         return std::min(box_distance(p, {0, 0, 0}, {10, 10, 2}), box_distance(p, {3, 3, -1e9}, {7, 7, 1e9}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t faces = c.shell.faces.size();
    const auto mesh = tessellate_body(testing::solid_body({c.shell}), c.tolerance);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
    ASSERT_EQ(mesh->face_ranges.size(), faces);
    for (std::size_t f = 0; f < faces; ++f) EXPECT_GT(mesh->face_ranges[f].count, 0u) << "face " << f;
    EXPECT_EQ(unmatched_edges(*mesh), 0u);
    // Closed without triangles of no area (they would carry no normal).
    std::size_t flat = 0;
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
      const auto a = point_of(key_of(*mesh, mesh->indices[t]));
      const auto n = core::cross(point_of(key_of(*mesh, mesh->indices[t + 1])) - a,
                                 point_of(key_of(*mesh, mesh->indices[t + 2])) - a);
      if (!(core::magnitude(n) > 0.0)) ++flat;
    }
    EXPECT_EQ(flat, 0u);
    EXPECT_NEAR(mesh_volume(*mesh), c.volume, 0.005 * c.volume);
    double worst = 0.0;
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
      const auto a = core::to_vector(point_of(key_of(*mesh, mesh->indices[t])));
      const auto b = core::to_vector(point_of(key_of(*mesh, mesh->indices[t + 1])));
      const auto d = core::to_vector(point_of(key_of(*mesh, mesh->indices[t + 2])));
      const auto g = (a + b + d) / 3.0;
      worst = std::max(worst, c.surface_distance(core::Point3{g.x, g.y, g.z}));
    }
    // Refinement stops once a triangle's centroid lies within twice the
    // chord tolerance of the surface point at its parameter centre.
    EXPECT_LE(worst, 2 * c.tolerance) << "farthest triangle centroid";
  }
}

// A turn about (1, 2, 3) whose matrix reads as scaling by a hair over 1:
// the finest chord over that scale fell under the floor.
core::Matrix4 turn_read_over_unit() {
  const core::Vector3 axis = core::normalize(core::Vector3{1, 2, 3});
  for (int i = 1; i < 64; ++i) {
    const core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(axis, 0.1 * i));
    if (geometry::transform_scale(m).value_or(1.0) > 1.0) return m;
  }
  ADD_FAILURE() << "no turn reads over 1";
  return core::Matrix4::identity();
}

// Balls and tori a thousandth of a millimetre across and more, meshed at the
// finest chord, and small entities placed a ten-thousand times as large: the
// chord is met in the model's units, whatever the entity's own size.
TEST(CurvedBodies, PlacedBallsAndToriMeshAtTheFinestChord) {
  const double pi = std::numbers::pi;
  const core::Matrix4 turn = turn_read_over_unit();
  const core::Matrix4 identity = core::Matrix4::identity();
  const struct {
    const char* name;
    topology::Shell shell;
    double chord;
    double volume;
  } cases[] = {
      {"turned ball r 0.001", testing::sphere_shell(1e-3, turn), 1e-6, 4.0 / 3.0 * pi * 1e-9},
      {"turned torus 0.002 x 0.0005", testing::torus_shell(2e-3, 5e-4, turn), 1e-6, 2 * pi * pi * 2e-3 * 25e-8},
      {"ball r 3 of an entity 1e4 times as small", testing::sphere_shell(3, identity, 1e4), 0.005, 36 * pi},
      {"torus 2 x 1 of an entity 1e4 times as small", testing::torus_shell(2, 1, turn, 1e4), 0.005, 4 * pi * pi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = tessellate_body(testing::solid_body({c.shell}), c.chord);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
    EXPECT_EQ(unmatched_edges(*mesh), 0u);
    // A chord of 0.005 on a tube of radius 1 leaves the torus 1% short.
    EXPECT_NEAR(mesh_volume(*mesh), c.volume, 0.02 * c.volume);
  }
}

}  // namespace
}  // namespace lv::meshing
