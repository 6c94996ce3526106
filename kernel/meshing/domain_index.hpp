#pragma once
// The inside test of a trimmed domain for the many queries of one face
// triangulation (grid points, refinement centroids, read-out centroids).
//
// loops_contain_point tests the hashed ray of a query against the box of
// every 32-point chunk of every loop, so a face with hundreds of holes pays
// for every hole at every query. This index buckets the chunks into a
// uniform grid over the domain and walks the ray through the grid cells, so
// a query looks only at the chunks near its ray. The answer is the same as
// loops_contain_point's for every query: the walk only meets candidates
// (every chunk whose grown box the ray can meet, and possibly more), and each
// candidate is then put through the same per-chunk step (ray_may_meet_chunk
// and count_chunk_crossings of boundary_loops.hpp).

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"

namespace lv::meshing {

class DomainIndex {
 public:
  // The domain must outlive the index and stay unchanged.
  explicit DomainIndex(const BoundaryLoops& domain);

  // Working lists of one query at a time: each thread asking at once needs
  // its own.
  struct Scratch {
    // Per chunk, the query that last met it.
    std::vector<std::uint32_t> seen;
    std::uint32_t query = 0;
  };

  // loops_contain_point(domain, u, v), answered through the grid. The first
  // form uses the index's own scratch (one thread at a time); the second may
  // run on several threads at once, each with its own scratch.
  bool contains(double u, double v) { return contains(u, v, own_); }
  bool contains(double u, double v, Scratch& scratch) const;
  // contains(u, v, scratch) for a caller that holds the ray hashes of u and
  // v (lv::mesh::hashed_ray_coordinate of each): the queries of a grid share
  // them along its rows and columns, and the ray's direction is formed from
  // them as hashed_ray_direction forms it, so the answer is the same.
  bool contains_hashed(double u, double v, double hu, double hv, Scratch& scratch) const;

  // Grid cells per side, for the tests: (1, 1) means every query scans all
  // chunks.
  std::uint32_t cells_u() const { return nu_; }
  std::uint32_t cells_v() const { return nv_; }

 private:
  bool scan_all(double u, double v) const;
  // The query's grid coordinates ((u - u0) / cu and (v - v0) / cv) when the
  // grid walk answers it; none when the full scan does.
  struct GridPlace {
    double du, dv;
  };
  std::optional<GridPlace> grid_place(double u, double v) const;
  bool walk(const InsideRay& ray, GridPlace place, Scratch& scratch) const;

  const BoundaryLoops& domain_;
  const std::vector<LoopChunk>& chunks_;
  const BoundaryLoops::ChunkPointTable points_;
  std::uint32_t nu_ = 1, nv_ = 1;
  double u0_ = 0.0, v0_ = 0.0, cu_ = 0.0, cv_ = 0.0;
  // Chunks of each cell (cells row-major in v), as offsets into cell_chunks_.
  std::vector<std::uint32_t> cell_start_;
  std::vector<std::uint32_t> cell_chunks_;
  // Chunks whose grown box is not finite: the box test never culls them.
  std::vector<std::uint32_t> unboxed_;
  Scratch own_;
};

}  // namespace lv::meshing
