#include "kernel/modeling/transform_body.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/api/mesh_check.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::modeling {
namespace {

using core::Matrix4;
using core::Point3;
using core::Vector3;

using lv::core::kNaN;

// A box whose vertices, edges and faces carry stable ids (vertex ids from
// their positions, so that every use of a vertex agrees) and whose solid
// carries attributes and a used id allocator.
api::BodyHandle box_with_ids() {
  topology::Solid s = *topology::solid_of(make_box({0, 0, 0}, {1, 2, 3}).value()).value();
  std::uint64_t face_id = 100;
  for (auto& shell : s.boundaries) {
    for (auto& f : shell.faces) {
      f.id = face_id++;
      for (auto& w : f.boundaries) {
        for (auto& e : w.edges) {
          e.id = 7;
          for (auto& v : e.vertices) {
            const Point3 p = v.point();
            v.id = static_cast<std::uint64_t>(1 + p.x + 2 * p.y + 6 * p.z);
          }
        }
      }
    }
  }
  s.id_allocator.next = 200;
  s.attributes.faces.attrs["colour"].values[100] = std::string("red");
  return solid_handle(std::move(s));
}

api::BodyHandle mesh_only_box(bool closed) {
  const auto mesh = meshing::tessellate_body(make_box({0, 0, 0}, {1, 2, 3}).value(), 0.01).value();
  const api::MeshBuffers one[] = {mesh};
  const auto p = api::mesh_mass_properties(one);
  return api::BodyHandle::make<api::MeshOnlyBody>(mesh, api::MassProperties{p.min, p.max, p.volume, p.area, p.centroid},
                                                  closed, "could not sew");
}

const topology::Solid& moved_solid(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *topology::solid_of(*body).value();
}

TEST(TransformBody, MovedSolidKeepsFaceOrderFaceAndVertexIdsAndAttributes) {
  const auto source = box_with_ids();
  const auto moved = transform_body(source, Matrix4::from_translation({10, 0, 0}));
  const auto& before = *topology::solid_of(source).value();
  const auto& after = moved_solid(moved);
  // What was stored on a face moves with it.
  EXPECT_EQ(after.id_allocator.next, 200u);
  EXPECT_EQ(after.attributes, before.attributes);
  ASSERT_EQ(after.boundaries.size(), 1u);
  const auto& faces = after.boundaries[0].faces;
  ASSERT_EQ(faces.size(), 6u);
  EXPECT_EQ(topology::shell_condition(faces), topology::ShellCondition::Closed);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto& f = faces[i];
    const auto& g = before.boundaries[0].faces[i];
    EXPECT_EQ(f.id, g.id);
    EXPECT_EQ(f.orientation, g.orientation);
    testing::expect_near(*face_plane_normal(f), *face_plane_normal(g), 0.0);
    for (std::size_t k = 0; k < f.boundaries[0].edges.size(); ++k) {
      const auto& e = f.boundaries[0].edges[k];
      const auto& d = g.boundaries[0].edges[k];
      EXPECT_EQ(e.id, 0u);
      EXPECT_EQ(e.front().id, d.front().id);
      EXPECT_EQ(e.front().point(), (d.front().point() + Vector3{10, 0, 0}));
    }
  }
  testing::expect_valid(*moved);
  testing::expect_mass(*moved, 6.0, {10.5, 1, 1.5}, 1e-9);
  // The input is untouched.
  EXPECT_EQ(before.boundaries[0].faces[0].id, 100u);
  EXPECT_EQ(before.boundaries[0].faces[0].boundaries[0].edges[0].front().point().x, 0.0);
}

TEST(TransformBody, MirrorFlipsEveryFace) {
  const auto source = make_box({0, 0, 0}, {1, 2, 3}).value();
  const auto mirrored = transform_body(source, Matrix4::from_diagonal(-1, 1, 1, 1));
  const auto& faces = moved_solid(mirrored).boundaries[0].faces;
  const auto& before = topology::solid_of(source).value()->boundaries[0].faces;
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_NE(faces[i].orientation, before[i].orientation) << i;
  testing::expect_valid(*mirrored);
  testing::expect_watertight(*mirrored);
  testing::expect_mass(*mirrored, 6.0, {-0.5, 1, 1.5}, 1e-9);

  // A face body keeps facing the mirrored way.
  const PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto profile = face_from_profile(xy, profile::Circle{{3, 0}, 1}, {}).value();
  for (const double sx : {1.0, -1.0}) {
    const auto moved = transform_body(profile, Matrix4::from_diagonal(sx, 1, 1, 1));
    ASSERT_TRUE(moved.has_value());
    const auto* face = *topology::face_of(*moved);
    testing::expect_near(*face_plane_normal(*face), {0, 0, 1}, 1e-15);
    testing::expect_near(face->boundaries[0].edges[0].front().point(), {4 * sx, 0, 0}, 1e-15);
  }
}

TEST(TransformBody, MeshOnlyBodies) {
  const auto closed = mesh_only_box(true);
  const auto& source = *closed.as<api::MeshOnlyBody>();
  const double volume = source.mass_properties.volume;
  const double area = source.mass_properties.area;
  EXPECT_NEAR(volume, 6.0, 1e-5);

  const auto scaled = transform_body(closed, Matrix4::from_scale(2.0));
  ASSERT_TRUE(scaled.has_value());
  const auto& big = *scaled->as<api::MeshOnlyBody>();
  EXPECT_NEAR(big.mass_properties.volume, 8 * volume, 1e-4);
  EXPECT_NEAR(big.mass_properties.area, 4 * area, 1e-4);
  testing::expect_near(big.mass_properties.bbox_max, {2, 4, 6}, 1e-6);
  EXPECT_TRUE(big.closed);
  EXPECT_EQ(big.reason, "could not sew");
  for (std::size_t i = 0; i + 2 < big.mesh.normals.size(); i += 3) {
    const double n = std::hypot(big.mesh.normals[i], big.mesh.normals[i + 1], big.mesh.normals[i + 2]);
    EXPECT_NEAR(n, 1.0, 1e-6);
  }

  // A mirror reverses every triangle, so that the volume stays positive.
  const auto mirrored = transform_body(closed, Matrix4::from_diagonal(1, -1, 1, 1));
  const auto& m = *mirrored->as<api::MeshOnlyBody>();
  for (std::size_t t = 0; t + 2 < m.mesh.indices.size(); t += 3) {
    EXPECT_EQ(m.mesh.indices[t + 1], source.mesh.indices[t + 2]);
    EXPECT_EQ(m.mesh.indices[t + 2], source.mesh.indices[t + 1]);
  }
  EXPECT_NEAR(m.mass_properties.volume, volume, 1e-5);
  EXPECT_NEAR(m.mass_properties.centroid.y, -1.0, 1e-5);

  // An open mesh keeps no volume after any transform.
  const auto open = transform_body(mesh_only_box(false), Matrix4::from_translation({1, 0, 0}));
  EXPECT_EQ(open->as<api::MeshOnlyBody>()->mass_properties.volume, 0.0);
  EXPECT_FALSE(open->as<api::MeshOnlyBody>()->closed);

  // Positions beyond what floats can hold are refused.
  const auto huge = transform_body(closed, Matrix4::from_scale(1e300));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "transform produced coordinates that are not finite (the model is too large)");
}

TEST(TransformBody, Refusals) {
  struct Other : api::Body {};
  const auto box = make_box({0, 0, 0}, {1, 1, 1}).value();
  const auto foreign = api::BodyHandle::make<Other>();
  Matrix4 zero_column = Matrix4::identity();
  zero_column.y = {0, 0, 0, 0};
  Matrix4 nan = Matrix4::identity();
  nan.w.x = kNaN;
  struct Case { const char* name; api::BodyHandle body; Matrix4 m; const char* message; api::KernelErrorKind kind; };
  const std::vector<Case> cases = {
      {"zero column", box, zero_column, "transform matrix is singular", api::KernelErrorKind::InvalidArgument},
      {"flat scale", box, Matrix4::from_diagonal(1, 1, 1e-13, 1), "transform matrix is singular",
       api::KernelErrorKind::InvalidArgument},
      {"NaN entry", box, nan, "transform matrix is not finite", api::KernelErrorKind::InvalidArgument},
      {"foreign, singular", foreign, zero_column, "transform matrix is singular", api::KernelErrorKind::InvalidArgument},
      {"foreign, NaN", foreign, nan, "transform matrix is not finite", api::KernelErrorKind::InvalidArgument},
      {"foreign", foreign, Matrix4::identity(), "shape belongs to another kernel", api::KernelErrorKind::WrongBodyKind},
      {"empty handle", api::BodyHandle{}, Matrix4::identity(), "shape belongs to another kernel",
       api::KernelErrorKind::WrongBodyKind},
      {"too large", box, Matrix4::from_scale(1e308) * Matrix4::from_scale(1e10), "transform matrix is not finite",
       api::KernelErrorKind::InvalidArgument},
      {"overflowing", box, Matrix4::from_translation({1.7e308, 0, 0}) * Matrix4::from_scale(1e308),
       "transform produced coordinates that are not finite (the model is too large)",
       api::KernelErrorKind::InvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = transform_body(c.body, c.m);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, c.kind);
  }
  EXPECT_TRUE(transform_body(box, Matrix4::from_diagonal(1, 1, 1e-12, 1)).has_value());
}

}  // namespace
}  // namespace lv::modeling
