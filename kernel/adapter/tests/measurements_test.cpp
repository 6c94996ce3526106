#include "kernel/adapter/measurements.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

TEST(BodyMeasurements, BoxFacesArePlanesWithExactAreas) {
  const auto m = body_measurements(testing::solid_body({testing::cuboid_shell(10, 20, 30)}));
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->tolerance, 2e-5 * std::sqrt(1400.0));
  struct Want {
    double area;
    Point3 centroid;
    Vector3 normal;
  };
  const Want want[] = {
      {200, {5, 10, 0}, {0, 0, -1}},  {200, {5, 10, 30}, {0, 0, 1}}, {300, {5, 0, 15}, {0, -1, 0}},
      {300, {5, 20, 15}, {0, 1, 0}},  {600, {0, 10, 15}, {-1, 0, 0}}, {600, {10, 10, 15}, {1, 0, 0}},
  };
  ASSERT_EQ(m->faces.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const FaceMeasurement& f = m->faces[i];
    EXPECT_EQ(f.face_id, i);
    EXPECT_EQ(f.kind, SurfaceFitKind::Plane);
    ASSERT_TRUE(f.normal && f.point);
    EXPECT_FALSE(f.axis || f.radius);
    EXPECT_NEAR(core::distance(core::to_point(*f.normal), core::to_point(want[i].normal)), 0, 1e-12);
    EXPECT_NEAR(f.area, want[i].area, 1e-10);
    EXPECT_NEAR(core::distance(f.centroid, want[i].centroid), 0, 1e-10);
    EXPECT_FALSE(f.triangles.empty());
    // The triangles follow the face: their normals point out.
    for (const auto& t : f.triangles) {
      const Vector3 n = core::cross(f.positions[t[1]] - f.positions[t[0]], f.positions[t[2]] - f.positions[t[0]]);
      EXPECT_GT(core::dot(n, want[i].normal), 0);
    }
  }
  ASSERT_EQ(m->edges.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(m->edges[i].shape, EdgeShape::Line);
    EXPECT_EQ(m->edges[i].edge_id, i);
    EXPECT_EQ(m->edges[i].points.size(), 257u);
    EXPECT_EQ(m->edges[i].smooth, 0);
  }
}

TEST(BodyMeasurements, CylinderSideUnrollsAndCapsCountTheirSegments) {
  const auto m = body_measurements(testing::solid_body({testing::cylinder_shell(5, 10)}));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->faces.size(), 3u);
  const FaceMeasurement& side = m->faces[0];
  EXPECT_EQ(side.kind, SurfaceFitKind::Cylinder);
  ASSERT_TRUE(side.axis && side.point && side.radius);
  EXPECT_NEAR(*side.radius, 5, 1e-9);
  EXPECT_NEAR(std::abs(side.axis->z), 1, 1e-12);
  EXPECT_NEAR(side.area, 2 * kPi * 5 * 10, 2 * kPi * 5 * 10 * 1e-6);
  for (std::size_t cap : {1u, 2u}) {
    const FaceMeasurement& f = m->faces[cap];
    EXPECT_EQ(f.kind, SurfaceFitKind::Plane);
    EXPECT_NEAR(f.area, 25 * kPi, 25 * kPi * 1e-12);
    EXPECT_NEAR(std::abs(f.normal->z), 1, 1e-12);
  }
  ASSERT_EQ(m->edges.size(), 4u);
  double rim = 0;
  for (const EdgeDescription& e : m->edges) {
    EXPECT_EQ(e.shape, EdgeShape::Circle);
    EXPECT_NEAR(*e.radius, 5, 1e-9);
    rim += e.length;
  }
  EXPECT_NEAR(rim, 2 * 10 * kPi, 1e-9);
}

// The wall of an extrusion is flat between any two of its rulings, so its
// mesh needs no rows along them: a tall pin's side is meshed by its two rims
// and still lies within the chord tolerance of the cylinder.
TEST(BodyMeasurements, ExtrudedWallsAreMeshedByTheirEnds) {
  const auto m = body_measurements(testing::extruded(testing::profile::Circle{{0, 0}, 5}, {}, 30));
  ASSERT_TRUE(m);
  std::size_t walls = 0;
  double area = 0.0;
  for (const FaceMeasurement& f : m->faces) {
    if (f.kind != SurfaceFitKind::Cylinder) continue;
    ++walls;
    ASSERT_TRUE(f.radius && f.point);
    EXPECT_NEAR(*f.radius, 5, 1e-9);
    ASSERT_FALSE(f.positions.empty());
    for (const Point3& p : f.positions) EXPECT_TRUE(std::abs(p.z) < 1e-9 || std::abs(p.z - 30) < 1e-9) << p.z;
    for (const auto& t : f.triangles) {
      const Vector3 sum = core::to_vector(f.positions[t[0]]) + core::to_vector(f.positions[t[1]]) +
                          core::to_vector(f.positions[t[2]]);
      const double off = 5 - std::hypot(sum.x / 3, sum.y / 3);
      EXPECT_GE(off, -1e-9);
      EXPECT_LE(off, m->tolerance);
    }
    area += f.area;
  }
  EXPECT_EQ(walls, 4u);  // the circle's four quarters
  EXPECT_NEAR(area, 2 * kPi * 5 * 30, 2 * kPi * 5 * 30 * 1e-6);
}

// Every face's area is integrated exactly, whatever its surface: the faces
// of a body add up to the area its mass properties give, and a sphere, a
// torus and a countersink's cone give their closed forms (a torus face's
// mesh area was 2e-4 small, and it was still called exact).
TEST(BodyMeasurements, FaceAreasAreExactOnEverySurface) {
  const auto torus_face = modeling::face_from_profile(testing::kXZ, testing::profile::Circle{{20, 0}, 5}, {}).value();
  const api::BodyHandle torus = modeling::revolve(torus_face, {0, 0, 0}, {0, 0, 1}, 360.0).value();
  struct Case {
    const char* name;
    api::BodyHandle body;
    SurfaceFitKind kind;  // the faces whose areas add up to `area`
    double area;
  };
  const Case cases[] = {
      {"sphere", testing::solid_body({testing::sphere_shell(10)}), SurfaceFitKind::Sphere, 400 * kPi},
      {"torus", torus, SurfaceFitKind::Other, 4 * kPi * kPi * 20 * 5},
      {"countersink", testing::countersunk_block(), SurfaceFitKind::Other, kPi * 5 * 5 * std::sqrt(2.0)},
      {"pillow", testing::solid_body({testing::pillow_shell(10, 5, 2)}), SurfaceFitKind::Other, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = body_measurements(c.body);
    ASSERT_TRUE(m);
    const auto mass = body_mass_properties(c.body);
    ASSERT_TRUE(mass);
    double total = 0;
    double of_kind = 0;
    for (const FaceMeasurement& f : m->faces) {
      EXPECT_TRUE(f.exact_area) << f.face_id;
      total += f.area;
      if (f.kind == c.kind) of_kind += f.area;
    }
    EXPECT_NEAR(total, mass->area, mass->area * 1e-12);
    if (c.area > 0) { EXPECT_NEAR(of_kind, c.area, c.area * 1e-12); }
  }
}

TEST(BodyMeasurements, FreeFormFacesAgreeWithTheirMesh) {
  const auto m = body_measurements(testing::solid_body({testing::pillow_shell(10, 5, 2)}));
  ASSERT_TRUE(m);
  const FaceMeasurement& top = m->faces[1];
  EXPECT_EQ(top.kind, SurfaceFitKind::Other);
  EXPECT_FALSE(top.normal || top.axis || top.point || top.radius);
  double mesh_area = 0;
  for (const auto& t : top.triangles) {
    mesh_area += core::magnitude(core::cross(top.positions[t[1]] - top.positions[t[0]],
                                             top.positions[t[2]] - top.positions[t[0]])) /
                 2;
  }
  // The exact area, within the chord tolerance's reach of the mesh's.
  EXPECT_TRUE(top.exact_area);
  EXPECT_NE(top.area, mesh_area);
  EXPECT_NEAR(top.area, mesh_area, mesh_area * 1e-3);
  EXPECT_GT(top.area, 100);
}

TEST(MeasureFace, MissingMeshesAndDisagreeingNormals) {
  const topology::Face face = testing::box_shell(1).faces[0];
  const FaceMeasurement empty = measure_face(face, std::nullopt, true, 4);
  EXPECT_EQ(empty.face_id, 4u);
  EXPECT_EQ(empty.kind, SurfaceFitKind::Other);
  EXPECT_EQ(empty.area, 0);
  EXPECT_EQ(empty.centroid, (Point3{0, 0, 0}));
  EXPECT_TRUE(empty.positions.empty() && empty.triangles.empty());

  // A unit square in z = 0 as two triangles; normals given per corner.
  const auto square = [](Vector3 n) {
    mesh::IndexedMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals = {n};
    const auto corner = [](std::uint32_t p) { return mesh::StandardVertex{p, std::nullopt, 0}; };
    m.triangles = {{corner(0), corner(1), corner(2)}, {corner(0), corner(2), corner(3)}};
    return m;
  };
  const FaceMeasurement flat = measure_face(face, square({0, 0, 1}), true, 0);
  EXPECT_EQ(flat.kind, SurfaceFitKind::Plane);
  EXPECT_NEAR(flat.centroid.x, 0.5, 1e-15);
  // Sideways normals disagree with the triangles and are dropped: no fit.
  const FaceMeasurement sideways = measure_face(face, square({1, 0, 0.5}), true, 0);
  EXPECT_EQ(sideways.kind, SurfaceFitKind::Other);
  EXPECT_EQ(sideways.area, 1);
  // Short normals are not taken either.
  EXPECT_EQ(measure_face(face, square({0, 0, 0.4}), true, 0).kind, SurfaceFitKind::Other);
  // A reversed face turns its triangles and normals.
  const FaceMeasurement reversed = measure_face(face, square({0, 0, 1}), false, 0);
  EXPECT_EQ(reversed.triangles[0], (std::array<std::uint32_t, 3>{0, 2, 1}));
  EXPECT_NEAR(reversed.normal->z, -1, 1e-15);
}

TEST(PlaneBoundaryArea, CircleEdgesAddTheirSegments) {
  // The cylinder's cap: two half circles, exact to rounding whichever way
  // the normal is given.
  const topology::Face cap = testing::cylinder_shell(5, 10).faces[2];
  EXPECT_NEAR(plane_boundary_area(cap, {0, 0, 1}), 25 * kPi, 1e-12);
  EXPECT_NEAR(plane_boundary_area(cap, {0, 0, -1}), 25 * kPi, 1e-12);
  // The holed plate's bottom: the hole's loop subtracts.
  const topology::Face plate = testing::holed_plate_shell(10, 2, 4).faces[0];
  EXPECT_NEAR(plane_boundary_area(plate, {0, 0, -1}), 84, 1e-12);
}

TEST(BodyMeasurements, RefusalsAndGuard) {
  EXPECT_EQ(body_measurements(testing::mesh_only_body()).error().kind, api::KernelErrorKind::MeshOnlyBody);
  const auto empty = body_measurements(testing::unchecked_body({}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), api::KernelError::invalid("empty solid"));
  const auto broken = body_measurements(testing::broken_edge_body());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, api::KernelErrorKind::KernelCrashed);
  EXPECT_TRUE(broken.error().message.starts_with("kernel crashed during measurement: ")) << broken.error().message;

  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  EXPECT_EQ(body_measurements(testing::solid_body({testing::box_shell(1)})),
            std::unexpected(api::KernelError::cancelled()));
}

}  // namespace
}  // namespace lv::adapter
