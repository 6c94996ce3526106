// How far the measuring meshes of curved faces stray from their surfaces,
// against the reach meshing::face_mesh_stray reads off them: faces of
// spheres, cylinders, cones, tori, surfaces of revolution and B-spline
// extrusions, whole, turned and cut by boxes, at two tolerances.
// Each mesh is measured independently of the reach's own samples: at a
// lattice of points over every triangle, from the mesh point to the
// surface's nearest point and from the surface point under it to the
// nearest triangle of the face's mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/split_mix.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/mesh_stray.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/surface_point_search.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

enum class StrayKind { Sphere, Cylinder, Cone, Torus, Revolution, Extrusion };

sections::PlaneFrame stray_frame(Point3 o, Vector3 x, Vector3 y) { return {o, x, y, core::cross(x, y)}; }

// A body of the kind about the origin, about r across.
api::BodyHandle stray_whole(StrayKind kind, double r, core::SplitMix64& rng) {
  namespace profile = sections::profile;
  switch (kind) {
    case StrayKind::Sphere: return modeling::make_sphere({0, 0, 0}, r).value();
    case StrayKind::Cylinder: return modeling::make_cylinder({0, 0, -r}, {0, 0, 1}, r * rng.uniform(0.2, 1), 2 * r).value();
    case StrayKind::Cone: {
      const auto face = modeling::face_from_profile(stray_frame({0, 0, -r}, {1, 0, 0}, {0, 0, 1}),
                                                    profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, 2 * r}}}}, {})
                            .value();
      return modeling::revolve(face, {0, 0, -r}, {0, 0, 1}, 360).value();
    }
    case StrayKind::Torus: {
      const double a = r * rng.uniform(0.15, 0.45);
      const auto face =
          modeling::face_from_profile(stray_frame({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), profile::Circle{{r - a, 0}, a}, {})
              .value();
      return modeling::revolve(face, {0, 0, 0}, {0, 0, 1}, 360).value();
    }
    case StrayKind::Revolution: {
      const auto face =
          modeling::face_from_profile(
              stray_frame({0, 0, -r}, {1, 0, 0}, {0, 0, 1}),
              profile::Segments{{0, 0},
                                {profile::Line{{0.5 * r, 0}},
                                 profile::Cubic{{1.2 * r, 0.5 * r}, {0.2 * r, 1.2 * r}, {0.6 * r, 2 * r}},
                                 profile::Line{{0, 2 * r}}}},
              {})
              .value();
      return modeling::revolve(face, {0, 0, -r}, {0, 0, 1}, 360).value();
    }
    case StrayKind::Extrusion: {
      const auto f = stray_frame({-r, -r, -r}, {1, 0, 0}, {0, 1, 0});
      const auto face =
          modeling::face_from_profile(
              f,
              profile::Segments{{0, 0},
                                {profile::Line{{2 * r, 0}},
                                 profile::Cubic{{2.5 * r, 0.6 * r}, {1.0 * r, 1.4 * r}, {2 * r, 2 * r}},
                                 profile::Line{{0, 2 * r}}}},
              {})
              .value();
      return modeling::extrude(face, f.normal * 2 * r).value();
    }
  }
  return modeling::make_sphere({0, 0, 0}, r).value();
}

// The farthest a point of the face's mesh lies from the surface, or a
// point of the surface under a triangle from the mesh, over a lattice of
// kStrayLattice steps a side on every triangle.
constexpr int kStrayLattice = 4;
double measured_stray(const geometry::Surface& s, const mesh::IndexedMesh& m) {
  const auto& pos = m.positions;
  const auto corner = [&](const mesh::StandardVertex& v) { return pos.at(v.pos); };
  std::vector<mesh::MeshTriangle> triangles;
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) triangles.push_back(t);
  // The triangles by the x of their first corner, to find those near a
  // point.
  double widest = 0.0;
  for (const auto& t : triangles) {
    widest = std::max({widest, core::distance(corner(t[0]), corner(t[1])), core::distance(corner(t[1]), corner(t[2])),
                       core::distance(corner(t[2]), corner(t[0]))});
  }
  std::sort(triangles.begin(), triangles.end(),
            [&](const auto& a, const auto& b) { return corner(a[0]).x < corner(b[0]).x; });
  const auto to_mesh = [&](Point3 q, double reach) {
    double best = reach;
    auto it = std::lower_bound(triangles.begin(), triangles.end(), q.x - best - widest,
                               [&](const mesh::MeshTriangle& t, double x) { return corner(t[0]).x < x; });
    for (; it != triangles.end() && corner((*it)[0]).x <= q.x + best + widest; ++it) {
      const auto& t = *it;
      best = std::min(best, core::distance(q, adapter::closest_point_on_triangle(q, corner(t[0]), corner(t[1]), corner(t[2]))));
    }
    return best;
  };
  double worst = 0.0;
  for (const auto& t : triangles) {
    const Point3 p[3] = {corner(t[0]), corner(t[1]), corner(t[2])};
    const core::Point2 uv[3] = {m.uvs.at(*t[0].uv), m.uvs.at(*t[1].uv), m.uvs.at(*t[2].uv)};
    // A triangle with two corners in one point lies along a line of the
    // surface (a pole's or an apex's fan).
    const double sides[3] = {core::distance(p[0], p[1]), core::distance(p[1], p[2]), core::distance(p[2], p[0])};
    const bool degenerate = *std::min_element(sides, sides + 3) < 1e-9 * *std::max_element(sides, sides + 3);
    for (int i = 0; i <= kStrayLattice; ++i) {
      for (int j = 0; i + j <= kStrayLattice; ++j) {
        const double w[3] = {double(i) / kStrayLattice, double(j) / kStrayLattice,
                             double(kStrayLattice - i - j) / kStrayLattice};
        const Point3 at = core::to_point(core::to_vector(p[0]) * w[0] + core::to_vector(p[1]) * w[1] +
                                         core::to_vector(p[2]) * w[2]);
        const core::Point2 start{uv[0].x * w[0] + uv[1].x * w[1] + uv[2].x * w[2],
                                 uv[0].y * w[0] + uv[1].y * w[1] + uv[2].y * w[2]};
        const Point3 under = geometry::surface_subs(s, start.x, start.y);
        double off = core::distance(at, under);
        if (const auto foot = meshing::newton_foot_point(s, at, start, 16)) {
          off = std::min(off, core::distance(at, geometry::surface_subs(s, foot->u, foot->v)));
        }
        if (!degenerate) worst = std::max(worst, off);
        worst = std::max(worst, to_mesh(under, core::distance(under, adapter::closest_point_on_triangle(under, p[0], p[1], p[2]))));
      }
    }
  }
  return worst;
}

struct StrayCase {
  StrayKind kind;
  std::uint64_t seed;
};

// The case's body whole, turned, and the turned one in and less a random
// box, with the tessellation tolerance of `share` of its size.
struct StrayBodies {
  std::vector<std::pair<const char*, api::BodyHandle>> bodies;
  double tol = 0.0;
};
StrayBodies stray_bodies(const StrayCase& c, double share) {
  core::SplitMix64 rng(c.seed);
  const double r = rng.uniform(1, 10);
  const api::BodyHandle whole = stray_whole(c.kind, r, rng);
  const api::BodyHandle turned = modeling::transform_body(whole, bench::random_turn(rng, {0, 0, 0})).value();
  const Point3 mid = Point3{0, 0, 0} + rng.direction() * rng.uniform(0, 0.8 * r);
  const Vector3 h{rng.uniform(0.3, 1.5) * r, rng.uniform(0.3, 1.5) * r, rng.uniform(0.3, 1.5) * r};
  const api::BodyHandle cutter = modeling::make_box(mid - h, mid + h).value();
  StrayBodies out;
  out.bodies = {{"whole", whole}, {"turned", turned}};
  for (const BooleanOp op : {BooleanOp::Intersect, BooleanOp::Cut}) {
    const auto piece = boolean(turned, cutter, op);
    if (piece && !test::solid(*piece).boundaries.empty()) {
      out.bodies.emplace_back(op == BooleanOp::Cut ? "less a box" : "in a box", *piece);
    }
  }
  out.tol = meshing::model_tessellation_tolerance(share / meshing::kModelTessellationShare * r);
  return out;
}

// Calls `check` with every curved face's surface, measuring mesh and
// tolerance of every case's bodies at both shares, under a trace naming it.
template <class Check>
void for_each_curved_mesh(std::span<const StrayCase> cases, const Check& check) {
  for (const double share : {0.002, 0.005}) {
    for (const StrayCase& c : cases) {
      const auto [bodies, tol] = stray_bodies(c, share);
      for (const auto& [how, body] : bodies) {
        for (const topology::Shell& shell : test::solid(body).boundaries) {
          const meshing::MeshedShell meshed = meshing::sample_faces(shell.faces, tol);
          for (std::size_t f = 0; f < shell.faces.size(); ++f) {
            const geometry::Surface s = shell.faces[f].surface();
            if (std::holds_alternative<geometry::Plane>(s) || !meshed.faces[f].mesh) continue;
            const auto m = meshed.faces[f].mesh->copy();
            if (!m) continue;
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " seed " << c.seed << " " << how
                                            << " face " << f << " share " << share);
            check(s, *m, tol);
          }
        }
      }
    }
  }
}

TEST(CurvedPieceMeshes, StrayWithinTheirMeasuredReach) {
  // Seed 6's ball in a box and seed 21's extrusion less a box stray
  // farthest of 24 seeds of their kinds (1.99 and 1.25 tolerances at 0.002).
  const StrayCase cases[] = {
      {StrayKind::Sphere, 6},  {StrayKind::Cylinder, 1},   {StrayKind::Cone, 1},
      {StrayKind::Torus, 1},   {StrayKind::Revolution, 1}, {StrayKind::Extrusion, 21},
  };
  for_each_curved_mesh(cases, [](const geometry::Surface& s, const mesh::IndexedMesh& m, double tol) {
    EXPECT_LE(measured_stray(s, m), meshing::face_mesh_stray(s, m, tol));
  });
}

// The reach read in closed form (spheres, tori, cylinders, turned lines and
// circles) is the one the foot-point search reads, on whole, turned and cut
// faces of every kind.
TEST(CurvedPieceMeshes, ClosedFormReachIsTheSearchedOne) {
  const StrayCase cases[] = {
      {StrayKind::Sphere, 6},  {StrayKind::Cylinder, 1},   {StrayKind::Cone, 1},
      {StrayKind::Torus, 1},   {StrayKind::Revolution, 1}, {StrayKind::Sphere, 2},
      {StrayKind::Torus, 3},   {StrayKind::Cone, 4},
  };
  for_each_curved_mesh(cases, [](const geometry::Surface& s, const mesh::IndexedMesh& m, double tol) {
    const double searched = meshing::face_mesh_stray_searched(s, m, tol);
    EXPECT_NEAR(meshing::face_mesh_stray(s, m, tol), searched, 1e-9 * searched);
  });
}

}  // namespace
}  // namespace lv::boolean
