#include "kernel/modeling/transform_body.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/adapter/step_export.hpp"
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

// The box around a solid's vertices, each first moved by m.
api::BoundingBox vertex_box(const api::BodyHandle& body, const Matrix4& m = Matrix4::identity()) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const auto& shell : topology::solid_of(body).value()->boundaries) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          for (const auto& v : edge.vertices) {
            const Point3 p = core::transform_point(m, v.point());
            box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
            box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
          }
        }
      }
    }
  }
  return box;
}

// A STEP placed copy (a box turned a quarter about x) moved again: a rigid
// move keeps it a copy of the same source, placed by the move after its own
// placement (a turn then a shift, which do not commute, so the order shows
// in where the source lands); a matrix that scales, mirrors or shears, even
// by a part in a billion, leaves a solid of its own. A body that was no
// copy stays none.
TEST(TransformBody, RigidMoveOfAPlacedCopyKeepsItACopyOfItsSource) {
  const auto source = make_box({0, 0, 0}, {1, 2, 3}).value();
  Matrix4 about_x = Matrix4::identity();
  about_x.y = {0, 0, 1, 0};
  about_x.z = {0, -1, 0, 0};
  Matrix4 about_z = Matrix4::identity();
  about_z.x = {0, 1, 0, 0};
  about_z.y = {-1, 0, 0, 0};
  const auto copy = transform_body(source, about_x).value();
  ASSERT_EQ(adapter::step_copy_of(copy), nullptr);
  adapter::mark_step_copy(copy, source, about_x);
  ASSERT_NE(adapter::step_copy_of(copy), nullptr);

  const Matrix4 turn_then_shift = Matrix4::from_translation({5, 0, 0}) * about_z;
  Matrix4 shear = Matrix4::identity();
  shear.y.x = 0.5;
  struct Case { const char* name; Matrix4 m; bool kept; };
  const Case cases[] = {
      {"identity", Matrix4::identity(), true},
      {"shifted", Matrix4::from_translation({-3, 4, 7}), true},
      {"turned then shifted", turn_then_shift, true},
      {"scaled", Matrix4::from_scale(2.0), false},
      {"scaled a part in a billion", Matrix4::from_scale(1.0 + 1e-9), false},
      {"mirrored", Matrix4::from_diagonal(-1, 1, 1, 1), false},
      {"sheared", shear, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto moved = transform_body(copy, c.m).value();
    const adapter::StepCopyOf* kept = adapter::step_copy_of(moved);
    if (!c.kept) {
      EXPECT_EQ(kept, nullptr);
      continue;
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->source.same_body(source));
    const Matrix4 composed = c.m * about_x;
    for (std::size_t j = 0; j < 4; ++j) {
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(kept->placement(i, j), composed(i, j)) << i << "," << j;
    }
    // The source placed by the kept placement is where the moved body is.
    const api::BoundingBox at = vertex_box(moved);
    const api::BoundingBox placed = vertex_box(source, kept->placement);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(at.min[k], placed.min[k], 1e-12);
      EXPECT_NEAR(at.max[k], placed.max[k], 1e-12);
    }
  }
  // The closed form: the box [0, 1] x [0, 2] x [0, 3] turned about x lies
  // in [0, 1] x [-3, 0] x [0, 2], then turned about z and shifted in
  // [5, 8] x [0, 1] x [0, 2]; the placements composed the other way round
  // would put the source in [3, 5] x [-3, 0] x [0, 1].
  const api::BoundingBox turned = vertex_box(source, adapter::step_copy_of(transform_body(copy, turn_then_shift).value())->placement);
  const Point3 lo{5, 0, 0};
  const Point3 hi{8, 1, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(turned.min[k], lo[k], 1e-12);
    EXPECT_NEAR(turned.max[k], hi[k], 1e-12);
  }

  // Moved twice, it is still the source's copy, placed by both moves.
  const auto twice = transform_body(transform_body(copy, turn_then_shift).value(),
                                    Matrix4::from_translation({0, 0, 10})).value();
  ASSERT_NE(adapter::step_copy_of(twice), nullptr);
  EXPECT_TRUE(adapter::step_copy_of(twice)->source.same_body(source));
  EXPECT_EQ(adapter::step_copy_of(twice)->placement.w.z, 10.0);
  EXPECT_EQ(adapter::step_copy_of(transform_body(source, turn_then_shift).value()), nullptr);
}

}  // namespace
}  // namespace lv::modeling
