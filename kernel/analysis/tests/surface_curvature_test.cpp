#include "kernel/analysis/surface_curvature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "kernel/adapter/listings.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/tessellate.hpp"

namespace lv::analysis {
namespace {

using core::Point3;

constexpr double kTol = 1e-6;

api::MeshBuffers display_mesh(const api::BodyHandle& body, double chord = 0.05) {
  auto mesh = meshing::tessellate_body(body, chord);
  EXPECT_TRUE(mesh.has_value()) << (mesh ? "" : mesh.error().message);
  return mesh ? std::move(*mesh) : api::MeshBuffers{};
}

Point3 position(const api::MeshBuffers& mesh, std::size_t v) {
  return {mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
}

// The expected pair of a vertex of a curved face from its position, or
// none to skip it.
using Expectation = std::function<std::optional<CurvaturePair>(const Point3&)>;

struct Counts {
  std::size_t curved = 0;  // curved-face vertices that matched
  std::size_t planar = 0;  // planar-face vertices, all exactly (0, 0)
  // Curved-face vertices without a value, by position.
  std::vector<Point3> undefined;
};

// Checks every vertex of the body's display mesh: vertices of planar faces
// (by the face listing) exactly (0, 0), those of curved faces as expected.
Counts check_vertices(const api::BodyHandle& body, const Expectation& expected) {
  const api::MeshBuffers mesh = display_mesh(body);
  const auto listed = adapter::list_faces(body);
  const auto pairs = surface_curvature(body, mesh);
  EXPECT_TRUE(pairs.has_value()) << (pairs ? "" : pairs.error().message);
  if (!pairs || !listed) return {};
  EXPECT_EQ(pairs->size(), mesh.vertex_count());
  const auto faces = vertex_faces(mesh);
  Counts counts;
  for (std::size_t v = 0; v < pairs->size(); ++v) {
    const Point3 p = position(mesh, v);
    SCOPED_TRACE(::testing::Message() << "vertex " << v << " at " << p.x << ", " << p.y << ", " << p.z);
    const auto [k_max, k_min] = (*pairs)[v];
    if (listed->at(faces.at(v).value()).planar) {
      EXPECT_EQ((*pairs)[v], (CurvaturePair{0.0, 0.0}));
      ++counts.planar;
      continue;
    }
    if (std::isnan(k_max)) {
      counts.undefined.push_back(p);
      continue;
    }
    const auto want = expected(p);
    if (!want) continue;
    EXPECT_NEAR(k_max, want->first, kTol);
    EXPECT_NEAR(k_min, want->second, kTol);
    ++counts.curved;
  }
  return counts;
}

// The vertices without a value all lie on two antipodal points of a
// sphere about the origin: its poles.
void expect_only_poles(const std::vector<Point3>& undefined) {
  ASSERT_FALSE(undefined.empty());
  const Point3 pole = undefined.front();
  for (const Point3& p : undefined) {
    const bool same = core::distance(p, pole) < 1e-5;
    const bool opposite = core::distance(p, Point3{-pole.x, -pole.y, -pole.z}) < 1e-5;
    EXPECT_TRUE(same || opposite) << p.x << " " << p.y << " " << p.z;
  }
}

TEST(SurfaceCurvature, SphereAndSphericalCavity) {
  const auto sphere = [](double k) { return [k](const Point3&) { return std::optional<CurvaturePair>({k, k}); }; };
  // A ball of radius 10: 0.1 both ways wherever the parametrisation is
  // regular; its poles have no value.
  const Counts ball = check_vertices(testing::sphere(10), sphere(0.1));
  EXPECT_GT(ball.curved, 100u);
  expect_only_poles(ball.undefined);
  // The same sphere as a cavity in a cube: its face looks into the centre.
  const Counts cavity = check_vertices(testing::box_with_cavity(10), sphere(-0.1));
  EXPECT_GT(cavity.curved, 100u);
  EXPECT_GT(cavity.planar, 0u);
  expect_only_poles(cavity.undefined);
}

TEST(SurfaceCurvature, CylinderAndDrilledHole) {
  const Counts outside =
      check_vertices(testing::cylinder(5, 12), [](const Point3&) { return std::optional<CurvaturePair>({0.2, 0.0}); });
  EXPECT_GT(outside.curved, 50u);
  EXPECT_GT(outside.planar, 0u);
  EXPECT_TRUE(outside.undefined.empty());
  const Counts hole = check_vertices(testing::drilled_block(5),
                                     [](const Point3&) { return std::optional<CurvaturePair>({0.0, -0.2}); });
  EXPECT_GT(hole.curved, 20u);
  EXPECT_TRUE(hole.undefined.empty());
}

// A torus revolved with ring radius 20 and tube radius 5: 1/5 across the
// tube everywhere, cos v / (20 + 5 cos v) along the ring (v the tube angle),
// 0.04 on the outer equator, -1/15 on the inner, 0 on top.
TEST(SurfaceCurvature, RevolvedTorus) {
  std::size_t outer = 0, inner = 0, top = 0;
  const Counts torus = check_vertices(testing::revolved_torus(20, 5), [&](const Point3& p) {
    const double rho = std::hypot(p.x, p.y);
    const double cos_v = (rho - 20) / 5;
    if (std::abs(rho - 25) < 1e-5) ++outer;
    if (std::abs(rho - 15) < 1e-5) ++inner;
    if (std::abs(p.z - 5) < 1e-5) ++top;
    return std::optional<CurvaturePair>({0.2, cos_v / (20 + 5 * cos_v)});
  });
  EXPECT_TRUE(torus.undefined.empty());
  EXPECT_GT(torus.curved, 200u);
  EXPECT_GT(outer, 0u);
  EXPECT_GT(inner, 0u);
  EXPECT_GT(top, 0u);
}

TEST(SurfaceCurvature, PlanarFacesExactlyZero) {
  const api::BodyHandle body = testing::box({0, 0, 0}, {3, 4, 5});
  const api::MeshBuffers mesh = display_mesh(body);
  const auto pairs = surface_curvature(body, mesh);
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), mesh.vertex_count());
  for (const CurvaturePair& k : *pairs) EXPECT_EQ(k, (CurvaturePair{0.0, 0.0}));
}

// Mesh entries that do not fit are skipped: vertices of no range, of a
// face the body lacks, of empty or oversized ranges stay NaN or keep the
// face another range gave them.
TEST(SurfaceCurvature, MeshEntriesThatDoNotFit) {
  const api::BodyHandle body = testing::sphere(10);
  const api::MeshBuffers shown = display_mesh(body);
  ASSERT_GE(shown.face_ranges.size(), 2u);
  const auto base = surface_curvature(body, shown);
  ASSERT_TRUE(base.has_value());

  api::MeshBuffers m = shown;
  m.positions.insert(m.positions.end(), {10, 0, 0});  // named by no range
  m.face_ids[0] = 4000;                               // a face the body lacks
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  m.face_ranges.push_back({m.face_ranges[1].start, 0});
  m.face_ids.push_back(0);
  m.face_ranges.push_back({m.face_ranges[1].start, static_cast<std::uint32_t>(m.indices.size())});
  m.face_ids.push_back(0);
  m.face_ranges.push_back({max, 2});
  m.face_ids.push_back(0);
  m.face_ranges.push_back({m.face_ranges[1].start, 3});  // no face id: ignored
  const auto pairs = surface_curvature(body, m);
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), shown.vertex_count() + 1);
  EXPECT_TRUE(std::isnan(pairs->back().first) && std::isnan(pairs->back().second));
  const api::IndexRange first = shown.face_ranges[0];
  for (std::uint32_t k = first.start; k < first.start + first.count; ++k) {
    EXPECT_TRUE(std::isnan((*pairs)[shown.indices[k]].first));
  }
  const api::IndexRange second = shown.face_ranges[1];
  for (std::uint32_t k = second.start; k < second.start + second.count; ++k) {
    const std::uint32_t v = shown.indices[k];
    // NaN (a pole) stays NaN.
    EXPECT_EQ(std::isnan((*pairs)[v].first), std::isnan((*base)[v].first));
    if (!std::isnan((*base)[v].first)) {
      EXPECT_EQ((*pairs)[v], (*base)[v]);
    }
  }

  // Fewer than three position values: no vertex at all.
  api::MeshBuffers tiny;
  tiny.positions = {1, 2};
  const auto empty = surface_curvature(body, tiny);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Each vertex is projected onto the face its range names, so a mesh of the
// same body from another tessellation serves as well.
TEST(SurfaceCurvature, AnotherTessellationOfTheBody) {
  const api::BodyHandle body = testing::cylinder(5, 12);
  const api::MeshBuffers coarse = display_mesh(body, 0.5);
  const auto pairs = surface_curvature(body, coarse);
  ASSERT_TRUE(pairs.has_value());
  for (std::size_t v = 0; v < pairs->size(); ++v) {
    const Point3 p = position(coarse, v);
    const auto [k_max, k_min] = (*pairs)[v];
    EXPECT_TRUE(k_max == 0.0 || std::abs(k_max - 0.2) < kTol) << k_max;
    EXPECT_EQ(k_min, 0.0) << p.z;
  }
}

TEST(SurfaceCurvature, Refusals) {
  const auto mesh_only = surface_curvature(adapter::testing::mesh_only_body(), api::MeshBuffers{});
  ASSERT_FALSE(mesh_only.has_value());
  EXPECT_EQ(mesh_only.error().kind, api::KernelErrorKind::MeshOnlyBody);
  const auto empty = surface_curvature(api::BodyHandle::make<topology::SolidBody>(topology::Solid{}), {});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "empty solid");

  const api::ScopedGuardProbe probe([](std::string_view label) {
    if (label == kSurfaceCurvatureLabel) throw core::KernelFault("probe");
  });
  const auto crashed = surface_curvature(testing::sphere(1), {});
  ASSERT_FALSE(crashed.has_value());
  EXPECT_EQ(crashed.error().message, "kernel crashed during surface curvature: probe");
}

}  // namespace
}  // namespace lv::analysis
