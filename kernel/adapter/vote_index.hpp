#pragma once
// Point-in-solid votes for many points against one triangle list.
//
// point_in_solid_votes tests every triangle for every ray; a caller that
// classifies thousands of points against the same surface (a probe of one
// closed surface against another) pays points x rays x triangles. The index
// sorts the triangles, once per table direction, into a grid of the plane
// across that direction, so that a ray meets only the triangles of its cell.
// Its answers are those of the plain loop, to the count: each triangle takes
// the same test (ray_crosses), and a triangle is left out of a cell only
// where that test cannot pass there, with room for its rounding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/core/vector.hpp"

namespace lv::adapter {

// Whether the ray from p along d crosses the triangle: the one test that
// ray_crossings counts (Moller-Trumbore; a determinant below 1e-14 is no
// hit; barycentric u in [0, 1], v >= 0, u + v <= 1 and a positive ray
// distance).
[[nodiscard]] inline bool ray_crosses(const BoundaryTriangle& tri, const core::Point3& p,
                                      const core::Vector3& d) noexcept {
  const core::Vector3 e1 = tri[1] - tri[0];
  const core::Vector3 e2 = tri[2] - tri[0];
  const core::Vector3 h = core::cross(d, e2);
  const double det = core::dot(e1, h);
  if (std::fabs(det) < kVoteDeterminant) return false;
  const core::Vector3 s = p - tri[0];
  const double alpha = core::dot(s, h) / det;
  const core::Vector3 q = core::cross(s, e1);
  const double beta = core::dot(d, q) / det;
  const double lambda = core::dot(e2, q) / det;
  return alpha >= 0.0 && alpha <= 1.0 && beta >= 0.0 && alpha + beta <= 1.0 && lambda > 0.0;
}

class VoteIndex {
 public:
  // Indexes a copy of `triangles` for the first `rays` table directions (at
  // most the table); a query along a direction not indexed, or from a point
  // outside the region the index answers for (the triangles' box grown by
  // its diagonal on every side), tests every triangle.
  VoteIndex(std::span<const BoundaryTriangle> triangles, std::size_t rays);

  // ray_crossings(triangles, p, kVoteDirections[ray]); ray < kMaxVoteRays.
  [[nodiscard]] std::size_t crossings(const core::Point3& p, std::size_t ray) const;
  // point_in_solid_votes(triangles, p, rays).
  [[nodiscard]] bool inside(const core::Point3& p, std::size_t rays) const;

  [[nodiscard]] std::size_t size() const noexcept { return triangles_.size(); }

 private:
  // One direction's grid over the plane across it: cell (i, j) holds the
  // triangles listed in members[starts[k]..starts[k + 1]), k = j * columns
  // + i, in ascending order; `everywhere` the triangles whose rounding room
  // spans much of the grid, tested from every cell.
  struct Grid {
    core::Vector3 across_u{};
    core::Vector3 across_v{};
    double u0 = 0.0;
    double v0 = 0.0;
    double cell = 0.0;
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> members;
    std::vector<std::uint32_t> everywhere;
  };

  [[nodiscard]] std::size_t all_crossings(const core::Point3& p, std::size_t ray) const;
  [[nodiscard]] bool answers_for(const core::Point3& p) const;

  std::vector<BoundaryTriangle> triangles_;
  // Indexed directions, in table order; empty where the plain loop answers.
  std::vector<Grid> grids_;
  core::Point3 region_min_{};
  core::Point3 region_max_{};
};

}  // namespace lv::adapter
