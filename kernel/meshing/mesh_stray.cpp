#include "kernel/meshing/mesh_stray.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <variant>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/surface_point_search.hpp"

namespace lv::meshing {

namespace {

// Newton steps of a sample's foot point: it starts within a triangle's
// width of it.
constexpr std::size_t kFootSteps = 16;
// Steps along each side of the finer lattice of a far-straying triangle.
constexpr int kLatticeSteps = 8;

// The mesh point at barycentric weights w of the corners, and the distance
// from it to the surface's nearest point by Newton from the weighted (u, v);
// none when the search finds none.
std::optional<double> sample_stray(const geometry::Surface& surface, const core::Point3 (&p)[3],
                                   const core::Point2 (&uv)[3], const double (&w)[3]) {
  const core::Point3 at = core::to_point(core::to_vector(p[0]) * w[0] + core::to_vector(p[1]) * w[1] +
                                         core::to_vector(p[2]) * w[2]);
  const core::Point2 start{uv[0].x * w[0] + uv[1].x * w[1] + uv[2].x * w[2],
                           uv[0].y * w[0] + uv[1].y * w[1] + uv[2].y * w[2]};
  const auto foot = newton_foot_point(surface, at, start, kFootSteps);
  if (!foot) return std::nullopt;
  const double d = core::distance(at, geometry::surface_subs(surface, foot->u, foot->v));
  // A foot farther than the triangle's corners is one of the surface's
  // other sheets (the far side of a closed one): the corners lie on the
  // surface, so the nearest point is no farther than they are.
  const double reach = std::max({core::distance(at, p[0]), core::distance(at, p[1]), core::distance(at, p[2])});
  if (!std::isfinite(d) || d > reach) return std::nullopt;
  return d;
}

// The barycentric weights of the triangle's circumcentre when it lies
// inside the triangle: there a triangle whose corners lie on a sphere sinks
// deepest below it (an obtuse one, at its longest side's midpoint).
std::optional<std::array<double, 3>> inner_circumcentre(const core::Point3 (&p)[3]) {
  const double a2 = core::magnitude2(p[1] - p[2]);
  const double b2 = core::magnitude2(p[2] - p[0]);
  const double c2 = core::magnitude2(p[0] - p[1]);
  const std::array<double, 3> w{a2 * (b2 + c2 - a2), b2 * (c2 + a2 - b2), c2 * (a2 + b2 - c2)};
  const double sum = w[0] + w[1] + w[2];
  if (!(w[0] > 0.0 && w[1] > 0.0 && w[2] > 0.0 && sum > 0.0 && std::isfinite(sum))) return std::nullopt;
  return std::array<double, 3>{w[0] / sum, w[1] / sum, w[2] / sum};
}

}  // namespace

double face_mesh_stray(const geometry::Surface& surface, const mesh::IndexedMesh& mesh, double chord_tolerance) {
  if (std::holds_alternative<geometry::Plane>(surface)) return 0.0;
  constexpr double kThird = 1.0 / 3.0;
  // The centroid, the sides' midpoints and the points halfway from the
  // centroid to those midpoints' opposite corners.
  static constexpr double kSamples[7][3] = {{kThird, kThird, kThird}, {0.5, 0.5, 0.0},   {0.0, 0.5, 0.5},
                                            {0.5, 0.0, 0.5},          {0.5, 0.25, 0.25}, {0.25, 0.5, 0.25},
                                            {0.25, 0.25, 0.5}};
  double stray = 0.0;
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(mesh)) {
    if (!t[0].uv || !t[1].uv || !t[2].uv) continue;
    if (*t[0].uv >= mesh.uvs.size() || *t[1].uv >= mesh.uvs.size() || *t[2].uv >= mesh.uvs.size()) continue;
    const core::Point3 p[3] = {mesh::corner_position(mesh, t[0]), mesh::corner_position(mesh, t[1]),
                               mesh::corner_position(mesh, t[2])};
    const core::Point2 uv[3] = {mesh.uvs[*t[0].uv], mesh.uvs[*t[1].uv], mesh.uvs[*t[2].uv]};
    double own = 0.0;
    for (const auto& w : kSamples) {
      if (const auto d = sample_stray(surface, p, uv, w)) own = std::max(own, *d);
    }
    if (const auto w = inner_circumcentre(p)) {
      const double weights[3] = {(*w)[0], (*w)[1], (*w)[2]};
      if (const auto d = sample_stray(surface, p, uv, weights)) own = std::max(own, *d);
    }
    // A triangle that strays as far as the tolerance spans much of the
    // surface's bending, whose deepest point may lie anywhere in it: it is
    // sampled over a finer lattice too.
    if (own > chord_tolerance) {
      for (int i = 0; i <= kLatticeSteps; ++i) {
        for (int j = 0; i + j <= kLatticeSteps; ++j) {
          const double weights[3] = {static_cast<double>(i) / kLatticeSteps, static_cast<double>(j) / kLatticeSteps,
                                     static_cast<double>(kLatticeSteps - i - j) / kLatticeSteps};
          if (const auto d = sample_stray(surface, p, uv, weights)) own = std::max(own, *d);
        }
      }
    }
    stray = std::max(stray, own);
  }
  cancel::check_cancelled();
  return std::max(kMeshStrayMargin * stray, kMeshStrayFloor * chord_tolerance);
}

}  // namespace lv::meshing
